#pragma once
#include <windows.h>

#include <string>

namespace marvessa::win32 {

// The system's text for an error code or HRESULT: FormatMessageW from the system, language
// chosen by the system, 1024 units with the terminating zero, inserts left unfilled. Empty
// when the system has no text. The text is returned whole, line breaks included.
std::wstring SystemMessage(DWORD code);

}  // namespace marvessa::win32
