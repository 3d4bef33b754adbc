#pragma once
// The support log's rules as pure functions: the line format, the daily file name and how
// long a file is kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/support_log_output.h"

namespace marvessa {

constexpr int kLogKeepDays = 30;
constexpr std::uint64_t kLogFileLimit = 10 * 1024 * 1024;  // bytes a daily file may reach
// The text of the last line of a daily file that reached kLogFileLimit.
constexpr std::wstring_view kLogFileFullText = L"this file has reached 10 MB; nothing more is written to it today";
constexpr std::wstring_view kLogFilePattern = L"MarvessaSironaSensor-*.log";

struct CalendarDate {
    int year;
    int month;
    int day;
    bool operator==(const CalendarDate&) const = default;
};

// One line of the log in UTF-8, ending in CR LF:
//   "2026-12-15 16:04:05.123 pid=1234 filed: C:\Xray\12\Rtg12_1.dcm (3145728 bytes)"
// Control characters of the text are written as escapes ("\r", "\n", "\t", "\x01"), so every
// entry stays on one line; a backslash stays as it is.
std::string FormatLogLine(const LocalDateTime& time, std::uint32_t processId, std::wstring_view kind,
                          std::wstring_view text);

// UTF-8 of a wide text: UTF-16 with surrogate pairs on Windows, code points on Linux; a lone
// surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// "MarvessaSironaSensor-2026-12-15.log": one file a day, named after its local date.
std::wstring DailyLogFileName(const CalendarDate& date);

// The date in a daily file's name; none for any other name.
std::optional<CalendarDate> DateOfLogFileName(std::wstring_view name);

// The date in the name of a daily file "<prefix>yyyy-mm-dd.log"; none for any other name.
std::optional<CalendarDate> DateOfDailyFileName(std::wstring_view name, std::wstring_view prefix);

// Whether a daily file of fileDate is past keeping on today: more than kLogKeepDays days old.
bool IsPastKeeping(const CalendarDate& fileDate, const CalendarDate& today);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t DayNumber(const CalendarDate& date);

}  // namespace marvessa
