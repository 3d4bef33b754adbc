/*
 * Lays out finished check lines as a text report and reduces them to an exit code. The closing
 * sentence and the code both count outcomes with CountOf and look at failures before warnings, so
 * they agree.
 */
#include "workstation_check/check_report.h"

#include <algorithm>

namespace marvessa {

namespace {

std::size_t CountOf(const std::vector<CheckLine>& lines, CheckOutcome outcome) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [outcome](const CheckLine& line) { return line.outcome == outcome; }));
}

std::wstring Counted(std::size_t count, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

}  // namespace

std::wstring OutcomeText(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::Ok: return L"OK";
        case CheckOutcome::Info: return L"INFO";
        case CheckOutcome::Warn: return L"WARN";
        case CheckOutcome::Fail: return L"FAIL";
    }
    // Reached only by a value outside the enumeration.
    return L"?";
}

std::wstring FormatReport(const std::wstring& title, const std::vector<CheckLine>& lines) {
    // The longest name sets the column: with names of 7 and 14 characters both are padded to 16,
    // and after the 6 of the outcome each detail starts 22 characters in.
    std::size_t nameWidth = 0;
    for (const CheckLine& line : lines) nameWidth = std::max(nameWidth, line.name.size());
    std::wstring report = title + L"\r\n\r\n";
    for (const CheckLine& line : lines) {
        std::wstring outcome = OutcomeText(line.outcome);
        outcome.resize(6, L' ');
        std::wstring name = line.name;
        name.resize(nameWidth + 2, L' ');
        report += outcome + name + line.detail + L"\r\n";
    }
    const std::size_t failures = CountOf(lines, CheckOutcome::Fail), warnings = CountOf(lines, CheckOutcome::Warn);
    // INFO lines are left out of the sum, so the three counts can add up to less than the number
    // of lines.
    report += L"\r\n" + Counted(CountOf(lines, CheckOutcome::Ok), L"OK", L"OK") + L", " +
              Counted(warnings, L"warning", L"warnings") + L", " + Counted(failures, L"failure", L"failures") + L": ";
    if (failures > 0) {
        report += L"imaging will not work on this workstation until every FAIL is mended.";
    } else if (warnings > 0) {
        report += L"imaging can work; look at every WARN.";
    } else {
        report += L"imaging can work on this workstation.";
    }
    return report + L"\r\n";
}

int CheckExitCode(const std::vector<CheckLine>& lines) {
    // Failures are tested first, so a run with both kinds gives 2.
    if (CountOf(lines, CheckOutcome::Fail) > 0) return 2;
    if (CountOf(lines, CheckOutcome::Warn) > 0) return 1;
    return 0;
}

}  // namespace marvessa
