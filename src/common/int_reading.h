#pragma once
// Reading integers the way the command line and the image file names need.
#include <cstdint>
#include <string_view>

namespace marvessa {

// Lenient 32-bit reading: leading spaces (code 32 only), an optional "+" or "-", then decimal
// digits in -2147483648..2147483647, or "$", "x", "X", "0x", "0X" and hexadecimal digits of
// at most 32 bits (the bit pattern taken as signed, negated after "-"). Nothing may follow.
// Any other text, the empty one included, gives 0.
std::int32_t LenientInt32(std::wstring_view text);

}  // namespace marvessa
