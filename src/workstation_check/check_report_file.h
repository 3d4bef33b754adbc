#pragma once
// Where the check's reports are kept: appended to a daily file in the support log's folder,
// "MarvessaSironaSensorCheck-<yyyy-mm-dd>.log", under the support log's rules. A report names
// patient folders, so its files are deleted after kLogKeepDays days like the support log's,
// and a day's file stops at kLogFileLimit bytes with one last line that says so.
#include <string>

#include "platform/support_log_output.h"

namespace marvessa {

constexpr std::wstring_view kCheckReportFilePrefix = L"MarvessaSironaSensorCheck-";
constexpr std::wstring_view kCheckReportFilePattern = L"MarvessaSironaSensorCheck-*.log";

// Deletes the check's daily files past keeping, then appends the report (and a blank line) to
// today's. The path of the file the report went to; empty when it went nowhere (no folder, the
// day's file full, or the write failed).
std::wstring SaveCheckReport(ISupportLogOutput& output, const std::wstring& report);

}  // namespace marvessa
