/*
 * Converts text between wide strings and UTF-8, both ways.
 */
#pragma once
#include <string>
#include <string_view>

namespace marvessa::sensorsim {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

}  // namespace marvessa::sensorsim
