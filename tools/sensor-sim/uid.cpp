/*
 * Builds a UID by reading a new GUID as one 128-bit number and writing it in decimal.
 */
#include "uid.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace marvessa::sensorsim {
namespace {

// The decimal digits of a 128-bit big-endian number held as four 32-bit words.
std::string Decimal(std::array<std::uint32_t, 4> words) {
    std::string digits;
    auto isZero = [&] { return std::all_of(words.begin(), words.end(), [](std::uint32_t w) { return w == 0; }); };
    // Each pass divides the whole number by 10 and yields its lowest digit. For {0, 0, 1, 0},
    // which is 4294967296, the first digit is 6. Testing at the end gives "0" for zero.
    do {
        std::uint64_t remainder = 0;
        for (std::uint32_t& word : words) {
            const std::uint64_t current = (remainder << 32) | word;
            // Fits 32 bits because the remainder carried in is below 10.
            word = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits.push_back(static_cast<char>('0' + remainder));
    } while (!isZero());
    // The digits were produced lowest first.
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

std::string NewUid() {
    GUID guid{};
    CoCreateGuid(&guid);
    const std::array<std::uint32_t, 4> words = {
        static_cast<std::uint32_t>(guid.Data1),
        (static_cast<std::uint32_t>(guid.Data2) << 16) | guid.Data3,
        (static_cast<std::uint32_t>(guid.Data4[0]) << 24) | (guid.Data4[1] << 16) | (guid.Data4[2] << 8) | guid.Data4[3],
        (static_cast<std::uint32_t>(guid.Data4[4]) << 24) | (guid.Data4[5] << 16) | (guid.Data4[6] << 8) | guid.Data4[7],
    };
    return "2.25." + Decimal(words);
}

}  // namespace marvessa::sensorsim
