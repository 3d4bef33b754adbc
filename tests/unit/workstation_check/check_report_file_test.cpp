// Where the check's reports go: the day's file in the support log's folder, deleted after the
// support log's 30 days, and stopped at the support log's 10 MB a day with one line saying so.
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_support_log_output.h"
#include "support_log/log_format.h"
#include "workstation_check/check_report_file.h"

namespace marvessa {
namespace {

using fakes::FakeSupportLogOutput;

TEST(CheckReportFile, ReportsPastTheSupportLogsKeepingAreDeletedAndOthersLeftAlone) {
    FakeSupportLogOutput output;
    const std::wstring folder = output.folder;  // today is 2026-12-15
    struct Case {
        std::wstring name;
        bool deleted;
    };
    const Case cases[] = {
        {L"MarvessaSironaSensorCheck-2026-11-14.log", true},   // 31 days old
        {L"MarvessaSironaSensorCheck-2025-12-15.log", true},
        {L"MarvessaSironaSensorCheck-2026-11-15.log", false},  // 30 days old: kept, as the support log keeps it
        {L"MarvessaSironaSensorCheck-2026-12-14.log", false},
        {L"MarvessaSironaSensorCheck-notes.log", false},       // not a daily file
        {L"MarvessaSironaSensorCheck-2026-02-30.log", false},  // no date
        {L"MarvessaSironaSensor-2026-11-01.log", false},       // the program's own log: its own pruning
    };
    for (const Case& c : cases) output.files[folder + c.name] = "earlier\r\n";

    const std::wstring path = SaveCheckReport(output, L"Title\r\n\r\nOK    program  x\r\n");

    EXPECT_EQ(path, folder + L"MarvessaSironaSensorCheck-2026-12-15.log");
    EXPECT_EQ(output.files[path], "Title\r\n\r\nOK    program  x\r\n\r\n");
    for (const Case& c : cases) EXPECT_EQ(output.files.count(folder + c.name) == 0, c.deleted) << testing::PrintToString(c.name);
}

TEST(CheckReportFile, ADaysFileStopsAtTheSupportLogsLimitWithOneLineSayingSo) {
    FakeSupportLogOutput output;
    output.sizesFromFiles = true;
    const std::wstring today = output.folder + L"MarvessaSironaSensorCheck-2026-12-15.log";
    const std::wstring report = L"Title\r\n\r\nOK    program  x\r\n";
    const std::string written = Utf8FromWide(report) + "\r\n";  // with the blank line after it
    output.files[today] = std::string(kLogFileLimit - written.size() - 1, '.');

    EXPECT_EQ(SaveCheckReport(output, report), today);   // fits, with one byte to spare
    EXPECT_EQ(SaveCheckReport(output, report), L"");     // would go past the limit
    EXPECT_EQ(SaveCheckReport(output, report), L"");
    const std::string full = Utf8FromWide(kLogFileFullText) + "\r\n";
    const std::string& bytes = output.files[today];
    EXPECT_EQ(bytes.size(), kLogFileLimit - 1 + full.size());
    EXPECT_EQ(bytes.substr(bytes.size() - full.size() - written.size(), written.size()), written);
    EXPECT_EQ(bytes.substr(bytes.size() - full.size()), full);  // once

    output.now.day = 16;  // the next day starts a new file
    EXPECT_EQ(SaveCheckReport(output, report), output.folder + L"MarvessaSironaSensorCheck-2026-12-16.log");
}

TEST(CheckReportFile, NoFolderNoReport) {
    FakeSupportLogOutput output;
    output.folder.clear();
    EXPECT_EQ(SaveCheckReport(output, L"Title\r\n"), L"");
    EXPECT_TRUE(output.files.empty());
    output.folder = L"C:\\Logs\\";
    output.writesFail = true;
    EXPECT_EQ(SaveCheckReport(output, L"Title\r\n"), L"");
}

}  // namespace
}  // namespace marvessa
