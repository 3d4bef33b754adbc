/*
 * Small stateless conversions between the simulation's wide text and the bytes of a narrow stream,
 * plus a fixed format for clock values.
 */
#pragma once
// Text for the simulation's reports: wide paths in UTF-8, numbers, ASCII names widened.
#include <cstdint>
#include <string>
#include <string_view>

namespace marvessa::sim {

// Takes each wchar_t as a whole code point: 0xE9 becomes the bytes C3 A9. The four-byte branch is
// reached only where wchar_t is wider than 16 bits.
inline std::string Utf8(std::wstring_view text) {
    std::string out;
    for (const wchar_t wide : text) {
        const auto c = static_cast<std::uint32_t>(wide);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Widens char by char without decoding, hence ASCII only.
inline std::wstring Wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// "12.345 s" for a clock in milliseconds.
inline std::wstring Seconds(std::uint64_t ms) {
    // The remainder has at most three digits, so the padding count can't wrap: 12005 ms gives "5",
    // then "005", then "12.005 s".
    std::wstring fraction = std::to_wstring(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), L'0');
    return std::to_wstring(ms / 1000) + L"." + fraction + L" s";
}

}  // namespace marvessa::sim
