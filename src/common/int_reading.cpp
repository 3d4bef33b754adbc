/*
 * Parses with one index that only moves forward: spaces, sign, hexadecimal mark, then digits to
 * the end of the text. A failure returns 0, so callers cannot tell it from a text that reads as
 * zero.
 */
#include "common/int_reading.h"

namespace marvessa {

namespace {

int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

std::int32_t LenientInt32(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == L' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == L'$' || text[i] == L'x' || text[i] == L'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
        hex = true;
        i += 2;
    }

    if (i == text.size()) return 0;  // empty, or a lone sign or mark

    if (hex) {
        std::uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) return 0;
            value = value * 16 + static_cast<unsigned>(digit);
            // Tested after each digit, so value stays below 2^36 and cannot wrap in 64 bits,
            // however long the text.
            if (value > 0xFFFFFFFFu) return 0;
        }
        auto bits = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps modulo 2^32: "-$1" becomes 0xFFFFFFFF, returned as -1.
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }

    // The negative side reaches one further: "-2147483648" is read, "2147483648" gives 0.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return 0;
        value = value * 10 + static_cast<unsigned>(text[i] - L'0');
        if (value > limit) return 0;
    }
    // Negated in 64 bits, because 2147483648 does not fit a positive 32-bit integer.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value)) : static_cast<std::int32_t>(value);
}

}  // namespace marvessa
