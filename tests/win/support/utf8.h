#pragma once
#include <string>

namespace marvessa::test {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);  // invalid sequences become U+FFFD

}  // namespace marvessa::test
