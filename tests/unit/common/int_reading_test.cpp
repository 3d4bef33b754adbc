/*
 * Checks LenientInt32 against one table of texts and expected numbers, where each row runs as its
 * own test. A text that is not wholly an integer, or that does not fit, is expected to give 0, so
 * a row expecting 0 cannot tell a zero that was read from a text that was refused.
 */
#include "common/int_reading.h"

#include <gtest/gtest.h>

#include <string>

namespace marvessa {
namespace {

struct LenientCase {
    std::wstring text;
    std::int32_t expected;
    // GoogleTest finds this friend by the argument's type and uses it to show the row's text.
    friend void PrintTo(const LenientCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }
};

class LenientInt32Test : public testing::TestWithParam<LenientCase> {};

TEST_P(LenientInt32Test, ReadsOrGivesZero) {
    EXPECT_EQ(LenientInt32(GetParam().text), GetParam().expected);
}

// Decimal rows end at the signed 32-bit limits, while a hexadecimal row may fill all 32 bits:
// $FFFFFFFF reads as -1, $100000000 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, LenientInt32Test,
    testing::Values(
        // decimal
        LenientCase{L"0", 0}, LenientCase{L"12", 12}, LenientCase{L"007", 7}, LenientCase{L"+5", 5},
        LenientCase{L"-1", -1}, LenientCase{L"   9", 9}, LenientCase{L"2147483647", 2147483647},
        LenientCase{L"-2147483648", -2147483647 - 1}, LenientCase{L"2147483648", 0},
        LenientCase{L"+2147483648", 0}, LenientCase{L"-2147483649", 0}, LenientCase{L"99999999999", 0},
        LenientCase{L"99999999999999999999999", 0},
        // hexadecimal marks
        LenientCase{L"$1F", 31}, LenientCase{L"x1F", 31}, LenientCase{L"X1f", 31}, LenientCase{L"0x1F", 31},
        LenientCase{L"0X1f", 31}, LenientCase{L"$FFFFFFFF", -1}, LenientCase{L"$000000000FF", 255},
        LenientCase{L"$100000000", 0}, LenientCase{L"-$1", -1}, LenientCase{L"-$80000000", -2147483647 - 1},
        LenientCase{L"-0x10", -16}, LenientCase{L" $a", 10},
        // not integers
        LenientCase{L"", 0}, LenientCase{L"-", 0}, LenientCase{L"+", 0}, LenientCase{L"$", 0},
        LenientCase{L"0x", 0}, LenientCase{L"x", 0}, LenientCase{L"12ab", 0}, LenientCase{L"9 ", 0},
        LenientCase{L"\t9", 0}, LenientCase{L"- 9", 0}, LenientCase{L"$1G", 0}, LenientCase{L"1.5", 0},
        LenientCase{L"00x1F", 0}, LenientCase{L"+-1", 0}, LenientCase{L"\u0661", 0}));

}  // namespace
}  // namespace marvessa
