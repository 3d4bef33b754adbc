/*
 * Turns log entries and dates into the text of the log, and reads dates back out of file names.
 * Wide text passes through ForEachCodePoint, which repairs broken surrogates before FormatLogLine
 * or Utf8FromWide appends the bytes. A date read from a name is checked against the calendar, so
 * it can go on to IsPastKeeping, which compares day numbers. No state is kept between calls.
 */
#include "support_log/log_format.h"

#include "common/utf8.h"

namespace marvessa {

namespace {

// Calls onCode with each code point of the text.
template <typename OnCode>
void ForEachCodePoint(std::wstring_view text, OnCode onCode) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = static_cast<char32_t>(text[i]);
        if (IsHighSurrogate(code) && i + 1 < text.size() && IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            code = CodePointOfPair(code, static_cast<char32_t>(text[i + 1]));
            // The low half is used up here; otherwise the next round would see it as a lone
            // surrogate and add a U+FFFD.
            ++i;
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code) || code > 0x10FFFF) {
            code = 0xFFFD;
        }
        onCode(code);
    }
}

// The number in decimal, with leading zeros to at least width digits.
std::string Digits(int value, int width) {
    std::string digits = std::to_string(value);
    // The size test also keeps the unsigned subtraction from wrapping round when the number is
    // longer than width.
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// The caller must make sure that at + count lies within text. On false, value may hold the digits
// read so far.
bool ReadDigits(std::wstring_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        value = value * 10 + (text[i] - L'0');
    }
    return true;
}

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::string Utf8FromWide(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t code) { AppendUtf8(out, code); });
    return out;
}

std::string FormatLogLine(const LocalDateTime& time, std::uint32_t processId, std::wstring_view kind,
                          std::wstring_view text) {
    std::string line = Digits(time.year, 4) + "-" + Digits(time.month, 2) + "-" + Digits(time.day, 2) + " " +
                       Digits(time.hour, 2) + ":" + Digits(time.minute, 2) + ":" + Digits(time.second, 2) + "." +
                       Digits(time.millisecond, 3) + " pid=" + std::to_string(processId) + " " + Utf8FromWide(kind) +
                       ": ";
    line.reserve(line.size() + text.size() + 2);
    ForEachCodePoint(text, [&line](char32_t code) {
        switch (code) {
            case U'\r': line += "\\r"; break;
            case U'\n': line += "\\n"; break;
            case U'\t': line += "\\t"; break;
            default:
                if (code < 0x20 || code == 0x7F) {
                    constexpr char hex[] = "0123456789ABCDEF";
                    line += "\\x";
                    // Codes here are below 0x80, so two hex digits suffice: 0x7F becomes "\x7F".
                    line += hex[code >> 4];
                    line += hex[code & 0xF];
                } else {
                    AppendUtf8(line, code);
                }
        }
    });
    line += "\r\n";
    return line;
}

std::wstring DailyLogFileName(const CalendarDate& date) {
    const std::string digits = Digits(date.year, 4) + "-" + Digits(date.month, 2) + "-" + Digits(date.day, 2);
    return L"MarvessaSironaSensor-" + std::wstring(digits.begin(), digits.end()) + L".log";
}

std::optional<CalendarDate> DateOfLogFileName(std::wstring_view name) {
    return DateOfDailyFileName(name, L"MarvessaSironaSensor-");
}

std::optional<CalendarDate> DateOfDailyFileName(std::wstring_view name, std::wstring_view prefix) {
    constexpr std::wstring_view suffix = L".log";
    constexpr std::size_t dateLength = 10;  // YYYY-MM-DD
    // The exact length comes first: it makes the cuts below and the fixed positions within the ten
    // date characters valid.
    if (name.size() != prefix.size() + dateLength + suffix.size()) return std::nullopt;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
    const std::wstring_view date = name.substr(prefix.size(), dateLength);
    CalendarDate result{};
    if (date[4] != L'-' || date[7] != L'-' || !ReadDigits(date, 0, 4, result.year) ||
        !ReadDigits(date, 5, 2, result.month) || !ReadDigits(date, 8, 2, result.day))
        return std::nullopt;
    // The month is tested before DaysInMonth uses it. 2026-02-29 is refused, as 2026 has 28 days
    // in February.
    if (result.month < 1 || result.month > 12 || result.day < 1 || result.day > DaysInMonth(result.year, result.month))
        return std::nullopt;
    return result;
}

std::int64_t DayNumber(const CalendarDate& date) {
    // Days from the civil date (H. Hinnant's algorithm): years begin in March, so the leap day
    // falls at the end of each.
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down,
    // which keeps yearOfEra within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    // Counted from 1 March as day 0: 1 January gives (153 * 10 + 2) / 5 = 306.
    const std::int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01, era 4 gives 584388 and dayOfEra is 135080; their sum is 719468, so the
    // result is 0.
    return era * 146097 + dayOfEra - 719468;
}

bool IsPastKeeping(const CalendarDate& fileDate, const CalendarDate& today) {
    // A file of 2026-12-15 is still kept on 2027-01-14, 30 days on, and is past keeping the day
    // after. A file dated in the future gives a negative difference and is kept.
    return DayNumber(today) - DayNumber(fileDate) > kLogKeepDays;
}

}  // namespace marvessa
