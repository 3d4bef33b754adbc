#pragma once
// The command line host-sim starts the program with.
#include <string>
#include <vector>

namespace marvessa::host_sim {

// The program splits its command line at blanks (codes up to 32) and drops every double quote,
// with no escape character. So an argument that holds a blank, or an empty one, is wrapped in
// double quotes as it is; a backslash before the closing quote stays an ordinary character.
std::wstring QuoteForProgram(const std::wstring& argument);

// The program's path and its arguments, every "{HWND}" in an argument replaced by hostWindow;
// when no argument holds "{HWND}", "HWND=" + hostWindow goes before the others.
std::wstring ProgramCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                const std::wstring& hostWindow);

}  // namespace marvessa::host_sim
