#pragma once
// Building command lines for CreateProcessW.
#include <string>
#include <vector>

namespace marvessa::test {

// One argument quoted the usual Windows way (CommandLineToArgvW and the C runtimes read it back
// exactly): wrapped in double quotes when it is empty or holds a blank, tab, line break or
// double quote; a double quote becomes \" and the backslashes before a double quote, or
// before the closing quote, are doubled. Under Wine, Unix programs get their argv split by
// these rules too.
std::wstring QuoteArgument(const std::wstring& argument);

// The program (quoted as above) and the arguments, joined by spaces.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace marvessa::test
