// The support log of real runs: what a run leaves in the daily file under the user's local
// application data, the deletion of old files, and a log folder that cannot be written.
#include <gtest/gtest.h>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/unix_program.h"
#include "support/utf8.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;
using win32::kLabel1Id;

// The user's local application data for one run: LOCALAPPDATA points the program at a folder
// of the test's own while the object lives.
class OwnLocalAppData {
public:
    OwnLocalAppData() : folder_(L"appdata") {
        wchar_t previous[32768];
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", previous, 32768);
        previous_ = length > 0 && length < 32768 ? std::wstring(previous, length) : std::wstring();
        SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.Path().c_str());
    }
    ~OwnLocalAppData() { SetEnvironmentVariableW(L"LOCALAPPDATA", previous_.empty() ? nullptr : previous_.c_str()); }

    std::wstring Path() const { return folder_.Path(); }
    std::wstring LogFolder() const { return folder_.File(L"Marvessa\\Marvessa Sirona Sensorkoppling\\Logs"); }
    std::wstring TodaysLog() const {
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t name[64];
        swprintf(name, 64, L"\\MarvessaSironaSensor-%04u-%02u-%02u.log", now.wYear, now.wMonth, now.wDay);
        return LogFolder() + name;
    }
    void MakeLogFolder() const {
        for (const std::wstring& level :
             {folder_.File(L"Marvessa"), folder_.File(L"Marvessa\\Marvessa Sirona Sensorkoppling"), LogFolder()})
            CreateDirectoryW(level.c_str(), nullptr);
    }

private:
    TempFolder folder_;
    std::wstring previous_;
};

std::size_t FileSize(const std::wstring& path) { return ReadFileBytes(path).size(); }

TEST(SupportLog, RecordsStartWarningFiledImageAndCloseOfARealRun) {
    OwnLocalAppData appData;
    appData.MakeLogFolder();
    const std::wstring old = appData.LogFolder() + L"\\MarvessaSironaSensor-2001-01-01.log";
    const std::wstring notOurs = appData.LogFolder() + L"\\notes.txt";
    WriteFileBytes(old, "an old day\r\n");
    WriteFileBytes(notOurs, "kept\r\n");

    ProgramRun run;
    const std::wstring missing = run.OutDir() + L"missing\\";
    run.Start({L"PNR=12", L"OUTDIR=" + missing}, {L"--close-after-images", L"1"});
    const auto warning = run.AnswerNextMessageBox();
    ASSERT_TRUE(warning.has_value());
    const DWORD pid = run.ProgramProcessId();
    run.Click(kButton2Id);
    // Kept back, the destination away: the window says so, no box stands before the next exposure.
    ASSERT_TRUE(WaitForWindowText(run.Control(kLabel1Id),
                                  L"Outdir: " + missing + L"   (1 image waits for " + missing + L"12\\)", 20s))
        << testing::PrintToString(WindowText(run.Control(kLabel1Id)));
    // The destination comes back: the image is filed into it by itself, never into %TEMP%.
    CreateDirectoryW(missing.c_str(), nullptr);
    ASSERT_EQ(run.WaitForHostExit(45s), 0u);

    const std::wstring filed = missing + L"12\\Rtg12_1.dcm";
    ASSERT_TRUE(FileExists(filed));
    EXPECT_FALSE(DirectoryExists(run.TempDir() + L"12"));
    const std::vector<std::wstring> lines = ReadUtf8Lines(appData.TodaysLog());
    ASSERT_FALSE(lines.empty());
    const std::wstring pidText = L" pid=" + std::to_wstring(pid) + L" ";
    for (const std::wstring& line : lines) {
        // "YYYY-MM-DD HH:MM:SS.mmm pid=N kind: text"
        ASSERT_GT(line.size(), 24u) << ToUtf8(line);
        EXPECT_EQ(line.substr(23, pidText.size()), pidText) << ToUtf8(line);
        EXPECT_TRUE(line[4] == L'-' && line[7] == L'-' && line[10] == L' ' && line[13] == L':' && line[19] == L'.')
            << ToUtf8(line);
    }
    auto body = [&](std::size_t i) { return lines[i].substr(23 + pidText.size()); };
    EXPECT_EQ(body(0).rfind(L"start: version ", 0), 0u);
    EXPECT_NE(body(0).find(L"MarvessaSironaSensor.exe"), std::wstring::npos);
    EXPECT_NE(body(0).find(L"PNR=12 OUTDIR=" + missing), std::wstring::npos);
    EXPECT_EQ(body(1), L"warning box: " + [&] {
        std::wstring escaped;
        for (wchar_t c : *warning) escaped += c == L'\r' ? std::wstring(L"\\r") : std::wstring(1, c);
        return escaped;
    }());
    EXPECT_EQ(LinesWith(lines, L" settings: PatientNr=12 ").size(), 1u);
    EXPECT_EQ(LinesWith(lines, L" kept back: ").size(), 1u);
    EXPECT_EQ(LinesWith(lines, L" filed: " + filed + L" (" + std::to_wstring(FileSize(filed)) + L" bytes)").size(), 1u);
    EXPECT_EQ(body(lines.size() - 1), L"close: the main window closed");

    EXPECT_FALSE(FileExists(old));  // past keeping: deleted at start
    EXPECT_TRUE(FileExists(notOurs));
}

TEST(SupportLog, AFolderThatCannotBeWrittenLeavesTheJobUntouched) {
    OwnLocalAppData appData;
    appData.MakeLogFolder();
    ProgramRun run;
    {
        ImmutablePath locked(appData.LogFolder());
        run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()}, {L"--close-after-images", L"1"});
        ASSERT_NE(run.Window(), nullptr);
        run.Click(kButton2Id);
        ASSERT_EQ(run.WaitForHostExit(), 0u);
    }
    const auto record = run.Record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].name, "XRAY_NEW_IMAGE");
    EXPECT_EQ(record[0].text, run.OutDir() + L"12\\Rtg12_1.dcm");
    EXPECT_EQ(record[1].name, "XRAY_TRANSFERRED");
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_FALSE(FileExists(appData.TodaysLog()));
}

TEST(SupportLog, APatientFolderThatStartUpCannotMakeIsWrittenWithTheSystemsText) {
    OwnLocalAppData appData;
    ProgramRun run;
    {
        ImmutablePath locked(run.OutDir());
        run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
        ASSERT_NE(run.Window(), nullptr);
        PostMessageW(run.Window(), WM_CLOSE, 0, 0);
        ASSERT_EQ(run.WaitForHostExit(), 0u);
    }
    const std::vector<std::wstring> lines = ReadUtf8Lines(appData.TodaysLog());
    const std::wstring entry = L" patient folder not created: " + run.OutDir() + L"12\\: ";
    const std::vector<std::wstring> found = LinesWith(lines, entry);
    ASSERT_EQ(found.size(), 1u) << [&] {
        std::string all;
        for (const std::wstring& line : lines) all += ToUtf8(line) + "\n";
        return all;
    }();
    const std::wstring reason = found[0].substr(found[0].find(entry) + entry.size());
    EXPECT_FALSE(reason.empty());  // the system's words, whatever its language
    EXPECT_EQ(LinesWith(lines, L" warning box: ").size(), 0u);  // nothing shown to the operator
}

// A host that passes a personal identity number as PNR= gets "Invalid parameter!"; the log keeps
// that a value was rejected and its length, never a digit of it.
TEST(SupportLog, ARejectedIdentityNumberIsWrittenOnlyByItsShape) {
    OwnLocalAppData appData;
    ProgramRun run;
    run.Start({L"PNR=19121212-1212", L"OUTDIR=" + run.OutDir()});
    const auto warning = run.AnswerNextMessageBox();
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->rfind(L"Invalid parameter!", 0), 0u);
    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitForHostExit().has_value());  // the program ended (without a patient the host hears nothing)

    const std::string log = ReadFileBytes(appData.TodaysLog());
    EXPECT_NE(log.find(" start: version "), std::string::npos) << log;
    EXPECT_NE(log.find(" PNR=(rejected, 13 characters) OUTDIR="), std::string::npos) << log;
    for (const char* part : {"19121212", "1212-1212", "121212"}) EXPECT_EQ(log.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace marvessa::test
