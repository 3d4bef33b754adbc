/*
 * Turns a command line into the text that may be logged. Words after the first go through the
 * program's own argument recognition; what is recognised is rebuilt from key and value, the rest
 * is only counted. A PNR= value is first put through the program's own conversion, and the outcome
 * decides whether the value or just its length is written.
 */
#include "support_log/logged_command_line.h"

#include <vector>

#include "app/command_line.h"
#include "common/general_error.h"

namespace marvessa {

namespace {

std::wstring Quoted(const std::wstring& word) {
    // Characters up to code 32 include tabs and line breaks as well as the space. An empty word
    // comes back without quotes.
    for (const wchar_t c : word)
        if (static_cast<std::uint32_t>(c) <= 32) return L"\"" + word + L"\"";
    return word;
}

// Whether the program takes the value as a patient number (see ReadArguments).
bool IsPatientNumber(std::wstring_view value) {
    try {
        StrictDecimalInt32(DigitsOnly(value));
        return true;
    } catch (const GeneralError&) {
        return false;
    }
}

}  // namespace

std::wstring RejectedPnrText(std::wstring_view value) {
    return L"PNR=(rejected, " + std::to_wstring(value.size()) + (value.size() == 1 ? L" character)" : L" characters)");
}

std::wstring LoggedCommandLine(std::wstring_view commandLine) {
    const std::vector<std::wstring> words = SplitCommandLineWords(commandLine);
    std::wstring logged;
    std::size_t others = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::wstring kept;
        if (i == 0) {
            kept = words[i];  // the program's own name
        } else {
            const RecognisedArgument argument = RecogniseArgument(words[i]);
            if (argument.key == ArgumentKey::None) {
                ++others;
                continue;
            }
            if (argument.key == ArgumentKey::Pnr && !IsPatientNumber(argument.value)) {
                // A value the program rejects is often a personal identity number: its shape only.
                if (!logged.empty()) logged += L' ';
                logged += RejectedPnrText(argument.value);
                continue;
            }
            // Rebuilt from the recognised key instead of copied from the word, so the log shows
            // what was understood and not how it was typed.
            kept = std::wstring(ArgumentKeyText(argument.key));
            if (ArgumentKeyHasValue(argument.key)) kept += argument.value;
        }
        if (!logged.empty()) logged += L' ';
        logged += Quoted(kept);
    }
    if (others > 0) {
        if (!logged.empty()) logged += L' ';
        logged += L"(" + std::to_wstring(others) + (others == 1 ? L" other argument" : L" other arguments") +
                  L", not logged)";
    }
    return logged;
}

}  // namespace marvessa
