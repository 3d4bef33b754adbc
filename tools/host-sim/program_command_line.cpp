/*
 * Joins the program's path, the host window's handle and the arguments into one command line.
 * Placeholders are replaced first and quotes added after, so quoting is judged on the final text.
 */
#include "program_command_line.h"

#include <algorithm>
#include <string_view>

namespace marvessa::host_sim {
namespace {

constexpr std::wstring_view handlePlaceholder = L"{HWND}";

std::wstring ReplaceAll(std::wstring text, std::wstring_view what, const std::wstring& with) {
    // The search goes on behind the inserted text, so a replacement that held the searched text
    // itself would not loop for ever. With 1234 for {HWND}, the text a{HWND} matches at 1 and is
    // searched again from 5.
    for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

std::wstring QuoteForProgram(const std::wstring& argument) {
    const bool hasBlank = std::any_of(argument.begin(), argument.end(), [](wchar_t c) { return c <= L' '; });
    return argument.empty() || hasBlank ? L"\"" + argument + L"\"" : argument;
}

std::wstring ProgramCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                const std::wstring& hostWindow) {
    const bool placeholderGiven = std::any_of(arguments.begin(), arguments.end(), [](const std::wstring& a) {
        return a.find(handlePlaceholder) != std::wstring::npos;
    });
    std::wstring commandLine = QuoteForProgram(program);
    if (!placeholderGiven) commandLine += L" HWND=" + hostWindow;
    for (const std::wstring& argument : arguments) {
        commandLine += L' ';
        commandLine += QuoteForProgram(ReplaceAll(argument, handlePlaceholder, hostWindow));
    }
    return commandLine;
}

}  // namespace marvessa::host_sim
