#pragma once
// The workstation check's report: one line per check with its outcome and what a person needs
// to act, a summary, and the exit code (0 all OK, 1 warnings only, 2 any failure).
#include <string>
#include <vector>

namespace marvessa {

enum class CheckOutcome { Ok, Info, Warn, Fail };

struct CheckLine {
    CheckOutcome outcome;
    std::wstring name;    // what was checked, a few words
    std::wstring detail;  // what was found and, for WARN and FAIL, what to do
    bool operator==(const CheckLine&) const = default;
};

// "OK  ", "INFO", "WARN", "FAIL"
std::wstring OutcomeText(CheckOutcome outcome);

// The report's lines, each ending in CR LF: the title, one line per check
// ("FAIL  OUTDIR writable       a folder cannot be made in ..."), then the summary.
std::wstring FormatReport(const std::wstring& title, const std::vector<CheckLine>& lines);

// 2 when any check failed, 1 when any warned, else 0 (INFO never counts).
int CheckExitCode(const std::vector<CheckLine>& lines);

}  // namespace marvessa
