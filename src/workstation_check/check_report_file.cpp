/*
 * Deletes the check's expired daily files, then appends a report to the current day's, and hands
 * back a path only when the whole report was appended.
 */
#include "workstation_check/check_report_file.h"

#include "support_log/log_format.h"
#include "workstation_check/workstation_checks.h"

namespace marvessa {

std::wstring SaveCheckReport(ISupportLogOutput& output, const std::wstring& report) {
    const std::wstring folder = output.Folder();
    if (folder.empty()) return {};
    // One clock reading decides both which files have expired and which file is written.
    const LocalDateTime now = output.Now();
    const CalendarDate today{now.year, now.month, now.day};
    for (const std::wstring& name : output.FileNames(folder, std::wstring(kCheckReportFilePattern))) {
        const std::optional<CalendarDate> date = DateOfDailyFileName(name, kCheckReportFilePrefix);
        if (date && IsPastKeeping(*date, today)) output.Remove(folder + name);
    }

    const std::wstring path = folder + CheckReportFileName(now);
    // Converted before the size test, because the limit counts UTF-8 bytes and not characters.
    const std::string bytes = Utf8FromWide(report + L"\r\n");
    if (output.FileSize(path).value_or(0) + bytes.size() <= kLogFileLimit) return output.Append(path, bytes) ? path : L"";
    // Full: one line says so, once, and nothing more is written to it today.
    const std::string ending = Utf8FromWide(kLogFileFullText) + "\r\n";
    if (output.LastBytes(path, ending.size()) != ending) output.Append(path, ending);
    return {};
}

}  // namespace marvessa
