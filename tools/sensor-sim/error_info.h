#pragma once
#include <windows.h>

#include <string>

namespace marvessa::sensorsim {

inline constexpr wchar_t kErrorSource[] = L"SensorSim";

// Sets the calling thread's error info (what GetErrorInfo gives the client) to description.
void SetErrorDescription(const std::wstring& description, const IID& iid);

// The system's text for an error code, without the trailing line break.
std::wstring SystemText(DWORD code);

}  // namespace marvessa::sensorsim
