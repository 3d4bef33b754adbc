// Arguments quoted for CreateProcessW come back exactly, both through the Windows splitter and
// through Wine's splitting of a Unix program's argv.
#include <windows.h>
#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/command_line_quoting.h"
#include "support/unix_program.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

// CommandLineToArgvW hands back one block holding both the pointers and the text, so the words are
// copied before the single LocalFree.
std::vector<std::wstring> SplitByWindows(const std::wstring& commandLine) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> split(words, words + count);
    LocalFree(words);
    return split;
}

class QuotedArgument : public ::testing::TestWithParam<std::wstring> {};

TEST_P(QuotedArgument, ComesBackWholeFromTheWindowsSplitter) {
    EXPECT_THAT(SplitByWindows(CommandLine(L"C:\\Program Files\\x.exe", {L"first", GetParam(), L"last"})),
                ::testing::ElementsAre(L"C:\\Program Files\\x.exe", L"first", GetParam(), L"last"));
}

// printf repeats its format for each further argument, so every argument arrives in brackets on a
// line of its own. An argument split in two would add a line, and one that ran on would swallow
// last.
TEST_P(QuotedArgument, ComesBackWholeToAUnixProgram) {
    const std::string argument = ToUtf8(GetParam());
    const UnixProgramResult printed = RunUnixProgram("/usr/bin/printf", {"[%s]\\n", argument, "last"});
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_EQ(printed.stdOut, "[" + argument + "]\n[last]\n");
}

INSTANTIATE_TEST_SUITE_P(Arguments, QuotedArgument,
                         ::testing::Values(L"plain", L"", L"two words", L"C:\\my dir\\", L"C:\\no blank\\",
                                           L"say \"hi\"", L"\"", L"back\\\\\"quote", L"tab\there", L"a\\\\b c",
                                           L"\u00c5sa \u00d6berg \u20ac", L"'single' $HOME `x` ;&|"));

TEST(QuoteArgument, LeavesAPlainArgumentAsItIs) {
    EXPECT_EQ(QuoteArgument(L"PNR=12"), L"PNR=12");
    EXPECT_EQ(QuoteArgument(L"C:\\dir\\"), L"C:\\dir\\");
}

}  // namespace
}  // namespace marvessa::test
