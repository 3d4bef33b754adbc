#pragma once
// Letter case in file names as Windows compares them: every UTF-16 unit that has a simple upper
// case is folded to it, over all of Unicode's Basic Multilingual Plane (not ASCII only), so
// "D:\Röntgen\" and "D:\RÖNTGEN\" name one folder. Surrogates and units without an upper case
// stay as they are.
#include <string>
#include <string_view>

namespace marvessa {

wchar_t UpperCaseForNames(wchar_t unit);

// The text with every unit folded (UpperCaseForNames).
std::wstring FoldedForNames(std::wstring_view text);

// True when both texts name the same file or folder: equal once folded.
bool SameNameIgnoringCase(std::wstring_view first, std::wstring_view second);

}  // namespace marvessa
