// Images that wait for the share across a session and between sessions: the share gone when the
// program starts and back a little later, an image kept in one session and filed first at the
// next start for its patient, and another patient's waiting image left for its own session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/program_run.h"
#include "platform/win32/main_window.h"
#include "share/share_environment.h"
#include "support/files.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;
using win32::kLabel1Id;

constexpr auto kRetryWait = 45s;  // the filing queue tries waiting images again 30 s after its last try

std::vector<std::wstring> NewImagePaths(const ProgramRun& run) {
    std::vector<std::wstring> paths;
    for (const HostRecordEntry& entry : run.Record())
        if (entry.name == "XRAY_NEW_IMAGE") paths.push_back(entry.text.value_or(L""));
    return paths;
}

// Answers the program's boxes, the first within `first`, until none comes for 2 s; their texts.
std::vector<std::wstring> AnswerBoxes(ProgramRun& run, std::chrono::milliseconds first) {
    std::vector<std::wstring> texts;
    while (const std::optional<std::wstring> text = run.AnswerNextMessageBox(texts.empty() ? first : 2s))
        texts.push_back(*text);
    return texts;
}

// The filed images of patient 12 in a patient folder: Rtg12_<n>.dcm.
// Polls until exactly these images wait for the share (filed ones go just after their telling).
bool WaitForNames(const ProgramRun& run, const ShareFolder& share, const std::vector<std::wstring>& names) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (run.WaitingNames(share.Unc()) != names) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<std::wstring> FiledImages(const std::wstring& folder) {
    std::vector<std::wstring> filed;
    for (const std::wstring& name : NamesInFolder(folder))
        if (name.rfind(L"Rtg12_", 0) == 0 && name.ends_with(L".dcm")) filed.push_back(name);
    return filed;
}

// The number of Rtg12_<n>.dcm.
int EntryNumber(const std::wstring& name) { return std::stoi(name.substr(6)); }

TEST(ShareSessions, TheShareGoneAtStartUpAndBackALittleLaterGetsTheImageFiledDuringTheSession) {
    ShareFolder share;
    ShareFaults faults;
    faults.Set("fail all ENOTCONN");  // the server unreachable, as a mount whose server went away
    ProgramRun run;
    run.UseOwnLocalAppData();
    run.Start({L"PNR=12", L"OUTDIR=" + share.Unc()});
    ASSERT_NE(run.Window(), nullptr);
    AnswerBoxes(run, 3s);  // the warning at start-up, if the program can tell yet

    run.Click(kButton2Id);
    // Told by the window, never by a box before the next exposure.
    EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id),
                                  L"Outdir: " + share.Unc() + L"   (1 image waits for " + share.Unc() + L"12\\)", 30s))
        << testing::PrintToString(WindowText(run.Control(kLabel1Id)));
    EXPECT_TRUE(AnswerBoxes(run, 0ms).empty()) << "a box before the next exposure";
    EXPECT_FALSE(faults.Injected().empty());
    const std::vector<std::wstring> waiting = run.WaitingNames(share.Unc());
    ASSERT_EQ(waiting.size(), 1u) << testing::PrintToString(waiting);
    EXPECT_EQ(waiting[0].rfind(L"RTG_IO_unfiled_12_", 0), 0u) << testing::PrintToString(waiting[0]);
    EXPECT_TRUE(NewImagePaths(run).empty());

    faults.Clear();  // the server is back
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, kRetryWait)) << "not filed once the share was back";
    const std::vector<std::wstring> filed = FiledImages(share.OnServer() + L"12\\");
    ASSERT_EQ(filed.size(), 1u) << testing::PrintToString(NamesInFolder(share.OnServer() + L"12\\"));
    EXPECT_EQ(NewImagePaths(run), std::vector<std::wstring>{share.Unc() + L"12\\" + filed[0]});
    EXPECT_EQ(ReadFileBytes(share.OnServer() + L"12\\" + filed[0]), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_TRUE(run.WaitForNoneWaiting(share.Unc())) << testing::PrintToString(run.WaitingNames(share.Unc()));
    // No X-ray in the temporary directory (the test's own helpers keep folders there).
    for (const std::wstring& name : NamesInFolder(run.TempDir()))
        EXPECT_FALSE(name == L"12" || name.ends_with(L".dcm")) << testing::PrintToString(name);
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

TEST(ShareSessions, AnImageKeptInOneSessionIsFiledFirstAtTheNextStartAndAnotherPatientsIsLeftAlone) {
    ShareFolder share;
    ShareFaults faults;
    ProgramRun first;
    first.UseOwnLocalAppData();
    // Patient 13's image, kept back in an earlier session of its own.
    const std::wstring otherPatients = L"RTG_IO_unfiled_13_20260101-101010.dcm";
    const std::wstring waiting = first.MakeWaitingDir(share.Unc());
    WriteFileBytes(waiting + otherPatients, "patient 13's image");

    first.Start({L"PNR=12", L"OUTDIR=" + share.Unc()});
    ASSERT_NE(first.Window(), nullptr);
    faults.Set("fail write ENOSPC");
    first.Click(kButton2Id);
    ASSERT_TRUE(first.AnswerNextMessageBox(30s).has_value());
    PostMessageW(first.Window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(first.WaitForHostExit(30s), 0u) << first.HostStdErr();
    EXPECT_TRUE(NewImagePaths(first).empty());
    ASSERT_EQ(first.WaitingNames(share.Unc()).size(), 2u) << testing::PrintToString(first.WaitingNames(share.Unc()));

    faults.Clear();
    ProgramRun next;
    next.ShareLocalAppDataOf(first);
    next.Start({L"PNR=12", L"OUTDIR=" + share.Unc()});
    ASSERT_NE(next.Window(), nullptr);
    // Filed at start-up, before anything is taken.
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 1, 30s)) << "the waiting image was not filed at start-up";
    next.Click(kButton2Id);
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 2));
    // The kept image first, under the lower number; then the new one.
    const std::vector<std::wstring> filed = FiledImages(share.OnServer() + L"12\\");
    ASSERT_EQ(filed.size(), 2u) << testing::PrintToString(NamesInFolder(share.OnServer() + L"12\\"));
    const std::vector<std::wstring> told = NewImagePaths(next);
    ASSERT_EQ(told.size(), 2u);
    const std::wstring keptImage = told[0].substr(told[0].rfind(L'\\') + 1);
    const std::wstring newImage = told[1].substr(told[1].rfind(L'\\') + 1);
    EXPECT_EQ(told[0], share.Unc() + L"12\\" + keptImage);
    EXPECT_EQ(told[1], share.Unc() + L"12\\" + newImage);
    EXPECT_LT(EntryNumber(keptImage), EntryNumber(newImage));
    EXPECT_EQ(ReadFileBytes(share.OnServer() + L"12\\" + keptImage), ReadFileBytes(first.ExportCopy(1)));
    EXPECT_EQ(ReadFileBytes(share.OnServer() + L"12\\" + newImage), ReadFileBytes(next.ExportCopy(1)));
    // Patient 13's image waits, untouched, for a session of its own.
    EXPECT_TRUE(WaitForNames(next, share, {otherPatients})) << testing::PrintToString(next.WaitingNames(share.Unc()));
    EXPECT_EQ(ReadFileBytes(waiting + otherPatients), "patient 13's image");
    EXPECT_FALSE(DirectoryExists(share.OnServer() + L"13"));
    EXPECT_FALSE(next.AnswerNextMessageBox(0ms).has_value());
}

}  // namespace
}  // namespace marvessa::test
