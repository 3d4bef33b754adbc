// Filing on a busy clinic workstation: a virus scanner holding every new file for a moment, a
// leftover of an earlier version held open, the program killed on its way, and the temporary
// directory emptied by Windows' clean-up. Every image that was exported is filed once or kept
// under its patient in the program's own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"
#include "support/scanner_stand_in.h"
#include "support/unix_program.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;

// Every file of a folder with its bytes.
std::map<std::wstring, std::string> FilesIn(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    for (const std::wstring& name : NamesInFolder(folder))
        if (FileExists(folder + name)) files[name] = ReadFileBytes(folder + name);
    return files;
}

// The images that wait for the run's OutDir, its destination's record aside.
std::map<std::wstring, std::string> WaitingFiles(const ProgramRun& run) {
    std::map<std::wstring, std::string> files = FilesIn(run.WaitingDir());
    files.erase(L"destination.txt");
    return files;
}

void KillProgram(ProgramRun& run) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, run.ProgramProcessId());
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

// Makes the file look last written this many seconds ago.
void SetWrittenSecondsAgo(const std::wstring& path, std::int64_t seconds) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
    ticks.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;
    const FILETIME then{ticks.LowPart, ticks.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
    CloseHandle(file);
}

// Every level of the folder, outermost first.
void CreateFolders(const std::wstring& folder) {
    for (std::size_t slash = folder.find(L'\\', 3); slash != std::wstring::npos; slash = folder.find(L'\\', slash + 1))
        CreateDirectoryW(folder.substr(0, slash).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(Filing, EveryImageIsFiledWhileAScannerHoldsEveryNewFileOfThePatientFolder) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    CreateDirectoryW((run.OutDir() + L"12").c_str(), nullptr);
    ScannerStandIn scanner(run.OutDir() + L"12\\", 300ms);
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);

    constexpr int kImages = 4;
    for (int n = 1; n <= kImages; ++n) {
        run.Click(kButton2Id);
        ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", static_cast<std::size_t>(n))) << "image " << n;
    }

    EXPECT_GE(scanner.FilesHeld(), kImages);
    for (int n = 1; n <= kImages; ++n)
        EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_" + std::to_wstring(n) + L".dcm"),
                  ReadFileBytes(run.ExportCopy(n)));
    EXPECT_EQ(NamesInFolder(run.OutDir() + L"12\\").size(), static_cast<std::size_t>(kImages));
    EXPECT_TRUE(WaitFor([&] { return WaitingFiles(run).empty(); }));
    EXPECT_TRUE(FilesIn(run.UnfiledDir()).empty());
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

TEST(Filing, ALeftoverOfAnEarlierVersionHeldOpenStopsNothingAndIsPutAsideOnceFree) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    const std::wstring leftover = run.TempDir() + L"RTG_IO_tmp.dcm";
    WriteFileBytes(leftover, "an image an earlier version could not file");
    SetWrittenSecondsAgo(leftover, 3600);  // a younger one may still be in use in another session
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    {
        // Held without delete sharing, as a scanner or a backup agent holds it; and since Wine
        // lets such a file be renamed all the same, made immutable too, so it surely cannot move.
        const HANDLE held = CreateFileW(leftover.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        ImmutablePath stuck(leftover);
        run.Click(kButton2Id);
        const bool filed = run.WaitForRecord("XRAY_NEW_IMAGE");
        // After the image the run tries to put the leftover aside, and leaves it.
        const bool leftAlone = WaitFor([&] { return SupportLogHas(run, L"is left for later"); });
        CloseHandle(held);
        ASSERT_TRUE(filed);
        ASSERT_TRUE(leftAlone);
    }
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_TRUE(FileExists(leftover));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());

    run.Click(kButton2Id);  // free now: put aside after the next image, under an unknown patient
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 2));
    ASSERT_TRUE(WaitFor([&] { return !FileExists(leftover); }));
    const auto kept = FilesIn(run.UnfiledDir());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->first.rfind(L"RTG_IO_unfiled_unknown_", 0), 0u);
    EXPECT_EQ(kept.begin()->second, "an image an earlier version could not file");
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_2.dcm"), ReadFileBytes(run.ExportCopy(2)));
}

// Where the program is killed.
struct KillPoint {
    const char* what;
    std::string script;   // the simulator's, for the run that is killed
    const wchar_t* traced;  // the simulator's trace line that shows the program got there
    bool scannerHolds;    // every new file of the patient folder held far beyond the wait
    bool exportedBefore;  // the image reached the export before the kill
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.what; }

class KilledTest : public testing::TestWithParam<KillPoint> {};

TEST_P(KilledTest, AndStartedAgainEveryExportedImageIsFiledOnceOrKeptUnderItsPatient) {
    ProgramRun killed(GetParam().script);
    killed.UseOwnLocalAppData();
    const std::wstring patientFolder = killed.OutDir() + L"12\\";
    CreateDirectoryW(patientFolder.c_str(), nullptr);
    killed.Start({L"PNR=12", L"OUTDIR=" + killed.OutDir()});
    ASSERT_NE(killed.Window(), nullptr);
    {
        std::unique_ptr<ScannerStandIn> scanner;
        if (GetParam().scannerHolds) scanner = std::make_unique<ScannerStandIn>(patientFolder, 60s);
        killed.Click(kButton2Id);
        ASSERT_TRUE(WaitFor([&] {
            const auto trace = killed.Trace();
            return !LinesWith(trace, GetParam().traced).empty();
        }));
        if (GetParam().scannerHolds) {
            ASSERT_TRUE(WaitFor([&] { return scanner->FilesHeld() > 0; }));
        }
        KillProgram(killed);
    }

    ProgramRun again;
    again.ShareTempDirectoryOf(killed);
    again.ShareLocalAppDataOf(killed);
    again.Start({L"PNR=12", L"OUTDIR=" + killed.OutDir()});
    ASSERT_NE(again.Window(), nullptr);
    again.Click(kButton2Id);
    ASSERT_TRUE(again.WaitForRecord("XRAY_NEW_IMAGE"));
    // An image the killed run exported and did not file waits under its patient, and this run
    // files it too, without a click.
    // The first announcement may be that earlier image, filed at start-up while the simulator
    // still writes this run's copy: a copy held open is not there yet.
    ASSERT_TRUE(WaitFor([&] {
        std::optional<std::string> taken;
        try {
            taken = ReadFileBytesIfPresent(again.ExportCopy(1));
        } catch (const std::runtime_error&) {
            return false;
        }
        bool takenFiled = false;
        for (const auto& [name, bytes] : FilesIn(patientFolder))
            if (name.rfind(L"Rtg12_", 0) == 0 && bytes == taken) takenFiled = true;
        return takenFiled && WaitingFiles(again).empty();
    }));
    ASSERT_FALSE(again.AnswerNextMessageBox(0ms).has_value());

    // Each image made appears exactly once among the filed and the kept-back ones, and every
    // kept-back one carries its patient.
    std::vector<std::string> made{ReadFileBytes(again.ExportCopy(1))};
    if (GetParam().exportedBefore) made.push_back(ReadFileBytes(killed.ExportCopy(1)));
    if (made.size() == 2) {
        ASSERT_NE(made.front(), made.back()) << "the simulator made the same image twice";
    }
    std::vector<std::string> found;
    for (const auto& [name, bytes] : FilesIn(patientFolder))
        if (name.rfind(L"Rtg12_", 0) == 0) found.push_back(bytes);
    for (const auto& [name, bytes] : WaitingFiles(again)) {
        EXPECT_EQ(name.rfind(L"RTG_IO_12_", 0) == 0 || name.rfind(L"RTG_IO_unfiled_12_", 0) == 0, true)
            << testing::PrintToString(name);
        found.push_back(bytes);
    }
    for (const std::string& image : made) EXPECT_EQ(std::count(found.begin(), found.end(), image), 1);
    EXPECT_EQ(found.size(), made.size());
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledTest,
    testing::Values(KillPoint{"inside_AcquireImage", "pump AcquireImage 60000\n", L"AcquireImage waits", false, false},
                    KillPoint{"inside_the_export", "pause-after-export 60000\n", L"Slot83", false, true},
                    KillPoint{"right_after_the_export", "", L"Slot83", true, true}),
    [](const testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.what); });

// The destination's folder within the unfiled folder is made at start-up; the export never goes
// to the server, whatever else cannot be written.
TEST(Filing, WithUnfiledAndTheTemporaryDirectoryUnwritableTheImageIsExportedIntoItsDestinationsFolderAndFiled) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    CreateFolders(WithoutTrailingSeparator(run.UnfiledDir()));
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    bool filed = false;
    {
        ImmutablePath unfiled(WithoutTrailingSeparator(run.UnfiledDir()));
        ImmutablePath temp(WithoutTrailingSeparator(run.TempDir()));
        run.Click(kButton2Id);
        filed = run.WaitForRecord("XRAY_NEW_IMAGE");
    }
    ASSERT_TRUE(filed) << testing::PrintToString(run.AnswerNextMessageBox(0ms));
    const std::wstring patientFolder = run.OutDir() + L"12\\";
    EXPECT_EQ(ReadFileBytes(patientFolder + L"Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_EQ(NamesInFolder(patientFolder), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    const std::vector<HostRecordEntry> record = run.Record();
    EXPECT_EQ(std::count_if(record.begin(), record.end(), [](const HostRecordEntry& e) { return e.name == "XRAY_NEW_IMAGE"; }), 1);
    EXPECT_TRUE(SupportLogHas(run, L"Image exported to " + run.UnfiledDir() + L"D"));
    EXPECT_FALSE(SupportLogHas(run, L"Image exported to " + patientFolder));
    EXPECT_TRUE(FilesIn(run.UnfiledDir()).empty());
    EXPECT_TRUE(FilesIn(run.TempDir()).empty());
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

TEST(Filing, AWorkingImageOfAnEndedProcessInTheTemporaryDirectoryIsMovedToUnfiledOnce) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    // One of a process that no longer runs (no process has so high a number), and one of a
    // process that runs (this test's own).
    const std::wstring ended = run.TempDir() + L"RTG_IO_7_4000000.dcm";
    const std::wstring running = run.TempDir() + L"RTG_IO_7_" + std::to_wstring(GetCurrentProcessId()) + L".dcm";
    WriteFileBytes(ended, "an image a killed run exported here");
    WriteFileBytes(running, "an image another run is filing");
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);

    run.Click(kButton2Id);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE"));
    ASSERT_TRUE(WaitFor([&] { return !FileExists(ended); }));
    run.Click(kButton2Id);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 2));

    const auto kept = FilesIn(run.UnfiledDir());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->first.rfind(L"RTG_IO_unfiled_7_", 0), 0u) << testing::PrintToString(kept.begin()->first);
    EXPECT_EQ(kept.begin()->second, "an image a killed run exported here");
    EXPECT_EQ(ReadFileBytes(running), "an image another run is filing");
    EXPECT_TRUE(SupportLogHas(run, L"Working image " + ended + L" of an earlier run kept as "));
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_2.dcm"), ReadFileBytes(run.ExportCopy(2)));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

TEST(Filing, KeptBackImagesOutliveTheTemporaryDirectoryBeingEmptied) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    std::optional<std::wstring> warning;
    {
        ImmutablePath locked(run.OutDir() + L"12");
        run.Click(kButton2Id);
        warning = run.AnswerNextMessageBox();
    }
    ASSERT_TRUE(warning.has_value());
    const std::wstring mark = L"\r\rThe image is kept as ";
    const std::size_t start = warning->rfind(mark) + mark.size();
    const std::wstring keptAs = warning->substr(start, warning->find(L"\r\r", start) - start);
    EXPECT_EQ(keptAs.rfind(run.WaitingDir() + L"RTG_IO_unfiled_12_", 0), 0u) << testing::PrintToString(keptAs);
    KillProgram(run);  // as at a log-off

    for (const std::wstring& name : NamesInFolder(run.TempDir())) DeleteFileW((run.TempDir() + name).c_str());
    EXPECT_EQ(ReadFileBytes(keptAs), ReadFileBytes(run.ExportCopy(1)));
}

}  // namespace
}  // namespace marvessa::test
