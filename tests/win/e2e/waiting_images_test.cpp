// Images that wait for their patient's folder are filed by the program itself once the folder
// can be written (store and forward), without a click: local folders stand in for the practice's
// server, a missing one for a server that is away, an immutable one for a share that refuses
// writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"
#include "support/unix_program.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;
using win32::kLabel1Id;

// The retry comes every 30 s from the first show; a little more for the start and the filing.
constexpr auto kRetryWait = 45s;

// Tests match this against the end of the warning with ends_with, so the box may carry any text
// before it but none after. The leading \r\r is part of the match: it sets the sentence off as its
// own paragraph.
const std::wstring kFiledByItself =
    L"\r\rIt will be filed into the patient folder by itself as soon as the folder can be reached and written.";

// Polls every 50 ms. The condition is tested before the clock, so it runs at least once even with
// a zero timeout, and once more after the last sleep. A false result can therefore come a little
// later than the timeout.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Keeps the order in which the host recorded the messages, which the tests compare as a sequence.
// An announcement without text becomes an empty path rather than being dropped, so the number of
// entries still equals the number of announcements.
std::vector<std::wstring> Announced(const ProgramRun& run) {
    std::vector<std::wstring> paths;
    for (const HostRecordEntry& entry : run.Record())
        if (entry.name == "XRAY_NEW_IMAGE") paths.push_back(entry.text.value_or(L""));
    return paths;
}

void MakeUnfiledFolder(const ProgramRun& run) {
    std::wstring path;
    const std::wstring folder = run.UnfiledDir();
    for (std::size_t i = 0; i < folder.size(); ++i) {
        path += folder[i];
        if (folder[i] == L'\\' && i > 2) CreateDirectoryW(path.c_str(), nullptr);
    }
}

TEST(WaitingImages, AnImageKeptBackWhileTheFolderCannotBeWrittenIsFiledAndAnnouncedByItselfOnceItCan) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    const std::wstring folder = run.OutDir() + L"12\\";
    // Made before the start so that there is a folder to lock below, and the refusal comes from
    // writing into it rather than from a missing destination.
    CreateDirectoryW(folder.c_str(), nullptr);
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    {
        // Holds only to the end of this block. The warning and the silence towards the host must
        // be checked inside it, because once the folder is writable again a retry may file the
        // image at any moment.
        ImmutablePath refusing(run.OutDir() + L"12");
        run.Click(kButton2Id);
        const auto warning = run.AnswerNextMessageBox();
        ASSERT_TRUE(warning.has_value());
        EXPECT_TRUE(warning->ends_with(kFiledByItself)) << testing::PrintToString(*warning);
        // The system's text ends its paragraph without a line break of its own.
        EXPECT_EQ(warning->find(L"\r\n\r\rThe image is kept as "), std::wstring::npos);
        EXPECT_NE(warning->find(L"\r\rThe image is kept as " + run.UnfiledDir() + L"RTG_IO_unfiled_12_"), std::wstring::npos);
        EXPECT_TRUE(Announced(run).empty());  // the host hears nothing until it is filed
    }
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, kRetryWait));
    EXPECT_EQ(Announced(run), std::vector<std::wstring>{folder + L"Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_TRUE(NamesInFolder(run.UnfiledDir()).empty());
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());  // no box for the filing by itself
    // Polled, since the log line need not be there yet when the host has recorded the
    // announcement.
    EXPECT_TRUE(WaitFor([&] { return SupportLogHas(run, folder + L"Rtg12_1.dcm"); }, 5s));
}

TEST(WaitingImages, AnOutDirMissingAtStartUpAndMadeLaterGetsTheImagesDuringTheSessionNothingGoesToTemp) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    // Only the parent exists, so the program starts with a destination that is missing rather than
    // one that refuses writes.
    const std::wstring outDir = run.OutDir() + L"Server\\";  // the server is away
    run.Start({L"PNR=12", L"OUTDIR=" + outDir});
    const auto invalid = run.AnswerNextMessageBox();
    ASSERT_TRUE(invalid.has_value());
    EXPECT_EQ(invalid->rfind(L"The destination directory is invalid!", 0), 0u);
    ASSERT_NE(run.Window(), nullptr);

    run.Click(kButton2Id);
    // No box stands before the next exposure: the window shows that the image waits, and where for.
    EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id),
                                  L"Outdir: " + outDir + L"   (1 image waits for " + outDir + L"12\\)", 20s))
        << testing::PrintToString(WindowText(run.Control(kLabel1Id)));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
    EXPECT_TRUE(WaitFor([&] { return SupportLogHas(run, L"cannot be reached!"); }, 5s));
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"Server"));  // the program never makes it

    // Only the destination itself is made here. The patient's folder 12 below it is left to the
    // program, as the path announced next shows.
    CreateDirectoryW(outDir.c_str(), nullptr);  // the server is back
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, kRetryWait));
    EXPECT_EQ(Announced(run), std::vector<std::wstring>{outDir + L"12\\Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(outDir + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    // The whole label is compared, so this also proves that the note about the waiting image has
    // gone.
    EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id), L"Outdir: " + outDir, 5s));
    EXPECT_TRUE(NamesInFolder(run.UnfiledDir()).empty());
    EXPECT_FALSE(DirectoryExists(run.TempDir() + L"12"));
    // Other names may lie in the temporary directory; only an image there would be a failure.
    for (const std::wstring& name : NamesInFolder(run.TempDir()))
        EXPECT_EQ(name.find(L".dcm"), std::wstring::npos) << testing::PrintToString(name);
}

TEST(WaitingImages, AnImageKeptInOneSessionIsFiledFirstAtTheNextStartForThatPatient) {
    ProgramRun first;
    first.UseOwnLocalAppData();
    const std::wstring folder = first.OutDir() + L"12\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    first.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(first.Window(), nullptr);
    {
        // The first session is closed while the folder still refuses writes, so none of its own
        // retries can file the image before the next session starts.
        ImmutablePath refusing(first.OutDir() + L"12");
        first.Click(kButton2Id);
        ASSERT_TRUE(first.AnswerNextMessageBox().has_value());
        PostMessageW(first.Window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(first.WaitForHostExit().has_value());
    }
    EXPECT_EQ(NamesInFolder(first.UnfiledDir()).size(), 1u);

    ProgramRun next;
    // Sharing the application data lets this run find the image left by the first one. It is also
    // given the first run's output directory, so both sessions file into the same patient folder.
    next.ShareLocalAppDataOf(first);
    next.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(next.Window(), nullptr);
    // The limit of 15 s is shorter than the 30 s between retries, so a filing that came only with
    // a later retry would fail here. Waiting before the click also fixes the numbering: the kept
    // image takes Rtg12_1 and the new one Rtg12_2.
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 1, 15s));  // at start-up, without a click
    next.Click(kButton2Id);
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 2));
    EXPECT_EQ(Announced(next), (std::vector<std::wstring>{folder + L"Rtg12_1.dcm", folder + L"Rtg12_2.dcm"}));
    EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_1.dcm"), ReadFileBytes(first.ExportCopy(1)));
    // Export copies are counted per run: the second image in the folder is this run's first
    // export.
    EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_2.dcm"), ReadFileBytes(next.ExportCopy(1)));
    EXPECT_TRUE(NamesInFolder(first.UnfiledDir()).empty());
    EXPECT_FALSE(next.AnswerNextMessageBox(0ms).has_value());
}

TEST(WaitingImages, AnotherPatientsImagesAndAWorkingImageOfARunningProcessAreLeftAlone) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    MakeUnfiledFolder(run);
    const std::wstring unfiled = run.UnfiledDir();
    // Patient 123 is here because its number begins with 12: a search by bare prefix would take
    // its image too.
    const std::map<std::wstring, std::string> leftAlone = {
        {L"RTG_IO_unfiled_13_20261214-100000.dcm", "patient 13's image"},
        {L"RTG_IO_unfiled_123_20261214-100000.dcm", "patient 123's image"},
        {L"RTG_IO_unfiled_unknown_20261214-100000.dcm", "an image of an unknown patient"},
        // This test's own process is running: its working image is never touched.
        {L"RTG_IO_12_" + std::to_wstring(GetCurrentProcessId()) + L".dcm", "an image still being filed"},
    };
    for (const auto& [name, bytes] : leftAlone) WriteFileBytes(unfiled + name, bytes);
    // These two are the only files the run may take: one already marked as kept, and one under a
    // working name whose process number, 4000000000, fits a DWORD but stands for a process no
    // longer running.
    WriteFileBytes(unfiled + L"RTG_IO_unfiled_12_20261214-100000.dcm", "patient 12's kept image");
    WriteFileBytes(unfiled + L"RTG_IO_12_4000000000.dcm", "patient 12's image of a process that has ended");

    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 2, 15s));
    std::this_thread::sleep_for(500ms);  // nothing more comes

    const std::wstring folder = run.OutDir() + L"12\\";
    EXPECT_EQ(Announced(run), (std::vector<std::wstring>{folder + L"Rtg12_1.dcm", folder + L"Rtg12_2.dcm"}));
    std::vector<std::string> filed{ReadFileBytes(folder + L"Rtg12_1.dcm"), ReadFileBytes(folder + L"Rtg12_2.dcm")};
    // Which of the two is filed first is left open, so the contents are compared sorted; "image"
    // comes before "kept".
    std::sort(filed.begin(), filed.end());
    EXPECT_EQ(filed, (std::vector<std::string>{"patient 12's image of a process that has ended", "patient 12's kept image"}));
    for (const auto& [name, bytes] : leftAlone) EXPECT_EQ(ReadFileBytes(unfiled + name), bytes) << testing::PrintToString(name);
    // With the contents checked above, an equal count shows that both of patient 12's files have
    // left the folder and nothing was added.
    EXPECT_EQ(NamesInFolder(unfiled).size(), leftAlone.size());
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"13"));
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"123"));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

}  // namespace
}  // namespace marvessa::test
