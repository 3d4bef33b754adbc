// The support log's line format, daily file names and how long files are kept.
#include <gtest/gtest.h>

#include "support_log/log_format.h"

namespace marvessa {
namespace {

TEST(LogLine, ShowsDateTimeProcessKindAndText) {
    struct Case {
        LocalDateTime time;
        std::uint32_t pid;
        std::wstring kind, text;
        std::string line;
    };
    // Fields are padded to a fixed width, so 42 milliseconds become .042. The largest pid shows
    // that it is written unsigned, and an empty text still leaves the colon and space.
    const Case cases[] = {
        {{2026, 12, 15, 9, 5, 7, 42}, 4242, L"start", L"PNR=12", "2026-12-15 09:05:07.042 pid=4242 start: PNR=12\r\n"},
        {{2027, 1, 2, 23, 59, 59, 999}, 0, L"filed", L"C:\\Xray\\12\\Rtg12_1.dcm (10 bytes)",
         "2027-01-02 23:59:59.999 pid=0 filed: C:\\Xray\\12\\Rtg12_1.dcm (10 bytes)\r\n"},
        {{2026, 1, 1, 0, 0, 0, 0}, 4294967295u, L"close", L"", "2026-01-01 00:00:00.000 pid=4294967295 close: \r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatLogLine(c.time, c.pid, c.kind, c.text), c.line);
}

TEST(LogLine, KeepsEveryEntryOnOneLineAndWritesUtf8) {
    const LocalDateTime time{2026, 12, 15, 9, 5, 7, 42};
    const std::string head = "2026-12-15 09:05:07.042 pid=7 warning box: ";
    struct Case {
        std::wstring text;
        std::string written;
    };
    // Control characters become visible escapes: \r, \n and \t by letter, others as \x and two
    // uppercase hex digits. A raw line break would split the entry in two. Backslashes in the text
    // are not doubled, so paths stay as they are.
    const Case cases[] = {
        {L"Invalid parameter!\r\rRestart", "Invalid parameter!\\r\\rRestart"},
        {L"a\nb\tc", "a\\nb\\tc"},
        {std::wstring(L"x") + wchar_t(1) + wchar_t(0x1F) + wchar_t(0x7F), "x\\x01\\x1F\\x7F"},
        {L"D:\\Röntgen bilder\\", "D:\\R\xC3\xB6ntgen bilder\\"},
        {L"\x20AC", "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatLogLine(time, 7, L"warning box", c.text), head + c.written + "\r\n");
}

// A pair is joined as 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 - 0xDC00) = 0x1F600, which
// takes four bytes in UTF-8.
TEST(Utf8FromWide, EncodesEveryPlaneAndReplacesLoneSurrogates) {
    EXPECT_EQ(Utf8FromWide(L"A\x00E9\x4E2D"), "A\xC3\xA9\xE4\xB8\xAD");
    // U+1F600 as a surrogate pair (how Windows holds it) and, where wchar_t is 32 bits, whole.
    EXPECT_EQ(Utf8FromWide(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(Utf8FromWide(std::wstring{wchar_t(0x1F600)}), "\xF0\x9F\x98\x80");
    }
    // The lone half turns into U+FFFD, and the character after it is kept rather than swallowed as
    // the missing half.
    EXPECT_EQ(Utf8FromWide(std::wstring{wchar_t(0xD83D), L'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf8FromWide(std::wstring{wchar_t(0xDE00)}), "\xEF\xBF\xBD");
}

TEST(DailyLogFile, IsNamedAfterItsDateAndReadBack) {
    EXPECT_EQ(DailyLogFileName({2026, 12, 5}), L"MarvessaSironaSensor-2026-12-05.log");
    EXPECT_EQ(DateOfLogFileName(L"MarvessaSironaSensor-2026-12-05.log"), (CalendarDate{2026, 12, 5}));
    EXPECT_EQ(DateOfLogFileName(L"MarvessaSironaSensor-2024-02-29.log"), (CalendarDate{2024, 2, 29}));
    // A name gives a date only if it matches the written form from prefix to extension, zero
    // padding included, and the day exists in the calendar. April 31 and February 29 of 2025 fail
    // on the second point.
    for (const wchar_t* other : {L"MarvessaSironaSensor-2026-12-5.log", L"MarvessaSironaSensor-2026-13-01.log",
                                 L"MarvessaSironaSensor-2026-00-10.log", L"MarvessaSironaSensor-2026-04-31.log",
                                 L"MarvessaSironaSensor-2025-02-29.log", L"MarvessaSironaSensor-2026-12-05.txt",
                                 L"MarvessaSironaSensor-2026x12-05.log", L"Other-2026-12-05.log",
                                 L"MarvessaSironaSensor-2026-12-05.log.bak", L"MarvessaSironaSensor-20a6-12-05.log"})
        EXPECT_FALSE(DateOfLogFileName(other).has_value()) << testing::PrintToString(std::wstring(other));
}

TEST(DailyLogFile, IsKeptThirtyDays) {
    struct Case {
        CalendarDate file, today;
        bool pastKeeping;
    };
    // The limit is inclusive: a file 30 days old is kept and one 31 days old is not. From November
    // 14 to December 15 it is 16 + 15 = 31 days.
    const Case cases[] = {
        {{2026, 12, 15}, {2026, 12, 15}, false},
        {{2026, 11, 15}, {2026, 12, 15}, false},  // 30 days old
        {{2026, 11, 14}, {2026, 12, 15}, true},   // 31
        {{2026, 12, 31}, {2027, 1, 30}, false},   // across the year's end
        {{2026, 12, 30}, {2027, 1, 30}, true},
        {{2024, 1, 31}, {2024, 3, 1}, false},  // February of a leap year: 30 days
        {{2023, 1, 30}, {2023, 3, 1}, false},  // and of another year: 30 days
        {{2023, 1, 29}, {2023, 3, 1}, true},
        {{2027, 1, 1}, {2026, 12, 15}, false},  // from the future (the clock was set back): kept
        {{1999, 6, 1}, {2026, 12, 15}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPastKeeping(c.file, c.today), c.pastKeeping)
            << c.file.year << "-" << c.file.month << "-" << c.file.day << " on " << c.today.year << "-" << c.today.month
            << "-" << c.today.day;
}

TEST(DayNumber, CountsFromTheUnixEpoch) {
    EXPECT_EQ(DayNumber({1970, 1, 1}), 0);
    // 10957 days lead to January 1, 2000, and 31 + 29 more to March 1, so this row fails if 2000
    // is not treated as a leap year.
    EXPECT_EQ(DayNumber({2000, 3, 1}), 11017);
    EXPECT_EQ(DayNumber({2026, 12, 15}), 20802);
    // Days before the epoch count downwards, so differences between two dates stay right across
    // it.
    EXPECT_EQ(DayNumber({1969, 12, 31}), -1);
}

}  // namespace
}  // namespace marvessa
