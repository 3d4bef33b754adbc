/*
 * Checks the steps that turn the raw command line into usable values: splitting it into arguments,
 * finding the key and value of one argument, and reading a number strictly. Two tables drive the
 * first two steps and plain tests cover the number helpers. Each function is called on its own
 * with text and shares no state with the others, so a failing row points at one step.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "common/general_error.h"

namespace marvessa {
namespace {

using Words = std::vector<std::wstring>;

struct SplitCase {
    std::wstring commandLine;
    Words arguments;
    // GoogleTest finds this by argument-dependent lookup and prints the command line for a failing
    // row instead of raw bytes.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << testing::PrintToString(c.commandLine); }
};

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheArgumentsAfterTheProgramName) {
    EXPECT_EQ(SplitCommandLine(GetParam().commandLine), GetParam().arguments);
}

// Quotes only switch splitting off and on and are dropped, even inside a word: OUT"DIR=C:\a b"c d
// gives "OUTDIR=C:\a bc" and "d". A backslash does not escape a quote, so a quoted directory may
// end in one. An unclosed quote runs to the end, "" is an empty argument, and the control
// character \x01 separates like a blank.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    testing::Values(
        SplitCase{L"", {}}, SplitCase{L"rtg.exe", {}}, SplitCase{L"\"C:\\Program Files\\rtg.exe\"", {}},
        SplitCase{L"rtg.exe PNR=12 HWND=5", {L"PNR=12", L"HWND=5"}},
        SplitCase{L"rtg.exe \t PNR=12\r\n\x01HWND=5   ", {L"PNR=12", L"HWND=5"}},
        SplitCase{L"\"C:\\Program Files\\rtg.exe\" PNR=1", {L"PNR=1"}},
        SplitCase{L"rtg.exe \"OUTDIR=C:\\My Xrays\\\" PNR=3", {L"OUTDIR=C:\\My Xrays\\", L"PNR=3"}},
        SplitCase{L"rtg.exe OUTDIR=\"C:\\My Xrays\\\"", {L"OUTDIR=C:\\My Xrays\\"}},
        SplitCase{L"rtg.exe OUT\"DIR=C:\\a b\"c d", {L"OUTDIR=C:\\a bc", L"d"}},
        SplitCase{L"rtg.exe \"OUTDIR=C:\\never closed PNR=4", {L"OUTDIR=C:\\never closed PNR=4"}},
        SplitCase{L"rtg.exe a\\\"b c\"", {L"a\\b c"}}, SplitCase{L"rtg.exe \"\" x", {L"", L"x"}}));

struct RecogniseCase {
    std::wstring argument;
    ArgumentKey key;
    std::wstring value;
    friend void PrintTo(const RecogniseCase& c, std::ostream* os) { *os << testing::PrintToString(c.argument); }
};

class RecogniseArgumentTest : public testing::TestWithParam<RecogniseCase> {};

TEST_P(RecogniseArgumentTest, FirstKeyFoundDecidesAndValueComesFromItsPosition) {
    const RecognisedArgument recognised = RecogniseArgument(GetParam().argument);
    EXPECT_EQ(recognised.key, GetParam().key);
    EXPECT_EQ(recognised.value, GetParam().value);
}

// The key may stand anywhere, but the value is cut at the key's length from the start of the
// argument: /PNR=12 loses four characters and leaves "=12". PNR= and HWND= win over OUTDIR=, even
// inside a path. Case matters, and AUTOACQUIRE counts only with TRUE.
INSTANTIATE_TEST_SUITE_P(
    Table, RecogniseArgumentTest,
    testing::Values(
        RecogniseCase{L"PNR=00123", ArgumentKey::Pnr, L"00123"}, RecogniseCase{L"PNR=", ArgumentKey::Pnr, L""},
        RecogniseCase{L"/PNR=12", ArgumentKey::Pnr, L"=12"}, RecogniseCase{L"pnr=5", ArgumentKey::None, L""},
        RecogniseCase{L"HWND=$1F", ArgumentKey::Hwnd, L"$1F"}, RecogniseCase{L"HWND=", ArgumentKey::Hwnd, L""},
        RecogniseCase{L"xHWND=1", ArgumentKey::Hwnd, L"=1"},
        RecogniseCase{L"OUTDIR=C:\\Xray", ArgumentKey::OutDir, L"C:\\Xray"},
        RecogniseCase{L"OUTDIR=C:\\PNR=7\\", ArgumentKey::Pnr, L"IR=C:\\PNR=7\\"},
        RecogniseCase{L"OUTDIR=C:\\HWND=7\\", ArgumentKey::Hwnd, L"R=C:\\HWND=7\\"},
        RecogniseCase{L"DPI=120", ArgumentKey::Dpi, L""}, RecogniseCase{L"ZOOM=2", ArgumentKey::Zoom, L""},
        RecogniseCase{L"AUTOACQUIRE=TRUE", ArgumentKey::AutoAcquire, L""},
        RecogniseCase{L"/AUTOACQUIRE=TRUE", ArgumentKey::AutoAcquire, L""},
        RecogniseCase{L"AUTOACQUIRE=true", ArgumentKey::None, L""},
        RecogniseCase{L"AUTOACQUIRE=FALSE", ArgumentKey::None, L""}, RecogniseCase{L"", ArgumentKey::None, L""}));

// A minus sign is dropped like any other character, so "-5" becomes a positive 5.
TEST(DigitsOnly, KeepsOnlyTheAsciiDigitsInOrder) {
    EXPECT_EQ(DigitsOnly(L"12-34"), L"1234");
    EXPECT_EQ(DigitsOnly(L"-5"), L"5");
    EXPECT_EQ(DigitsOnly(L" a1b2 c3 "), L"123");
    EXPECT_EQ(DigitsOnly(L"\u0661\u0662"), L"");  // Arabic-Indic digits are dropped
    EXPECT_EQ(DigitsOnly(L""), L"");
}

TEST(StrictDecimalInt32, AcceptsDigitsUpToTheLargestInt32) {
    EXPECT_EQ(StrictDecimalInt32(L"00123"), 123);
    EXPECT_EQ(StrictDecimalInt32(L"0"), 0);
    EXPECT_EQ(StrictDecimalInt32(L"2147483647"), 2147483647);
    EXPECT_EQ(StrictDecimalInt32(L"0000000000002147483647"), 2147483647);
    // Empty text, one above the limit, a number too long for 64 bits, a letter and a sign: each
    // throws rather than being clipped or read in part.
    for (const wchar_t* bad : {L"", L"2147483648", L"99999999999999999999", L"12a", L"-1"}) {
        EXPECT_THROW(StrictDecimalInt32(bad), GeneralError) << testing::PrintToString(std::wstring(bad));
    }
}

}  // namespace
}  // namespace marvessa
