#pragma once
// What both fuzz targets share: turning the fuzzer's bytes into UTF-16 text, stopping with the
// input on a failed check, and an independent reading of "lenient" 32-bit integers to check the
// program's own reader against.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace marvessa::fuzz {

// Prints the failed property and the input's UTF-16 units, then aborts, which libFuzzer
// reports as a crash and saves the input as an artifact.
[[noreturn]] inline void Fail(const char* what, const std::wstring& input) {
    std::fprintf(stderr, "PROPERTY FAILED: %s\ninput (UTF-16 units):", what);
    for (const wchar_t c : input) std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

#define FUZZ_CHECK(condition, input)                                   \
    do {                                                               \
        if (!(condition)) ::marvessa::fuzz::Fail(#condition, input);   \
    } while (false)

// Bytes below 0x80 are ASCII characters and 0x80..0xFE the Latin-1 ones, so plain text seeds
// and dictionary words read as themselves. 0xFF escapes the next two bytes as one UTF-16 unit
// (low byte first), which reaches every other character (U+0660, U+FF10, ...). A cut-off
// escape at the end is dropped.
inline std::wstring DecodeInput(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFF) {
            text.push_back(static_cast<wchar_t>(data[i]));
            continue;
        }
        if (i + 2 >= size) break;
        text.push_back(static_cast<wchar_t>(data[i + 1] | (data[i + 2] << 8)));
        i += 2;
    }
    return text;
}

// Reference for reading an integer leniently, kept apart in form from the program's reader:
// a small state machine over the characters, exact accumulation in a wide integer.
//   spaces (code 32) *, then an optional sign, then either
//   decimal digits (at least one), value in -2^31 .. 2^31-1, or
//   a mark $ x X 0x 0X and hexadecimal digits (at least one), value below 2^32, its bit
//   pattern taken as a signed 32-bit number and negated after "-";
//   nothing after the digits. Anything else reads as 0.
inline std::int32_t ReferenceLenientInt32(std::wstring_view text) {
    enum class State { Spaces, AfterSign, AfterZero, Decimal, HexStart, Hex };
    State state = State::Spaces;
    bool minus = false;
    bool tooLarge = false;
    __int128 value = 0;
    const auto hexValue = [](wchar_t c) -> int {
        if (L'0' <= c && c <= L'9') return static_cast<int>(c) - 0x30;
        if (L'a' <= c && c <= L'f') return static_cast<int>(c) - 0x61 + 10;
        if (L'A' <= c && c <= L'F') return static_cast<int>(c) - 0x41 + 10;
        return -1;
    };
    const auto accumulate = [&](int base, int digit) {
        if (!tooLarge) value = value * base + digit;
        if (value > (static_cast<__int128>(1) << 40)) tooLarge = true;  // far beyond any valid value
    };
    for (const wchar_t c : text) {
        switch (state) {
            case State::Spaces:
                if (c == L' ') break;
                if (c == L'+' || c == L'-') {
                    minus = c == L'-';
                    state = State::AfterSign;
                    break;
                }
                [[fallthrough]];
            case State::AfterSign:
                if (c == L'$' || c == L'x' || c == L'X') {
                    state = State::HexStart;
                } else if (c == L'0') {
                    state = State::AfterZero;
                } else if (L'1' <= c && c <= L'9') {
                    accumulate(10, static_cast<int>(c) - 0x30);
                    state = State::Decimal;
                } else {
                    return 0;
                }
                break;
            case State::AfterZero:  // a lone "0" so far: either the number 0 or the start of "0x"
                if (c == L'x' || c == L'X') {
                    state = State::HexStart;
                    break;
                }
                state = State::Decimal;
                [[fallthrough]];
            case State::Decimal:
                if (c < L'0' || c > L'9') return 0;
                accumulate(10, static_cast<int>(c) - 0x30);
                break;
            case State::HexStart:
            case State::Hex:
                if (hexValue(c) < 0) return 0;
                accumulate(16, hexValue(c));
                state = State::Hex;
                break;
        }
    }
    if (tooLarge) return 0;
    switch (state) {
        case State::Spaces:
        case State::AfterSign:
        case State::HexStart:
            return 0;
        case State::AfterZero:  // "0" alone, or after spaces and a sign
            return 0;
        case State::Decimal: {
            const __int128 signedValue = minus ? -value : value;
            if (signedValue < -(static_cast<__int128>(1) << 31) || signedValue > (static_cast<__int128>(1) << 31) - 1) return 0;
            return static_cast<std::int32_t>(signedValue);
        }
        case State::Hex: {
            if (value >= (static_cast<__int128>(1) << 32)) return 0;
            __int128 pattern = value >= (static_cast<__int128>(1) << 31) ? value - (static_cast<__int128>(1) << 32) : value;
            if (minus) pattern = -pattern;
            if (pattern == (static_cast<__int128>(1) << 31)) pattern = -pattern;  // -(-2^31) wraps to itself
            return static_cast<std::int32_t>(pattern);
        }
    }
    return 0;
}

}  // namespace marvessa::fuzz
