#pragma once
// Small text helpers shared by every folder.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace marvessa {

// Number of UTF-16 code units the text takes on Windows (wchar_t is 32 bits on Linux).
std::size_t Utf16Length(std::wstring_view text);

// The text an error shows: a GeneralError's message, or the narrow what() of any other error.
std::wstring ErrorMessage(const std::exception& error);

// Text for the application's top-level error box: a full stop is appended when the code of
// the last character lies above that of "." (so not after "!", ")" or ".").
std::wstring TopLevelErrorText(std::wstring_view message);

// The text without the line breaks (CR, LF) at its end, as the system's error texts carry them.
std::wstring WithoutTrailingLineBreaks(std::wstring text);

}  // namespace marvessa
