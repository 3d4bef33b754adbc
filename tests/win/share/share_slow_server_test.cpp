// A slow server under AutoAcquire: every listing, read, write and flush on the share takes
// seconds, and the main window still answers at once while each image is filed and announced.
// (Opens and attribute reads stay quick: under Wine the wineserver makes those itself, and one
// held there would stop every process of the prefix.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "share/share_environment.h"
#include "support/files.h"
#include "support/window_answer_probe.h"

namespace marvessa::test {
namespace {

constexpr int kImages = 2;
constexpr auto kLongestUnanswered = 250ms;
// Every listing, read and flush to the disc (FlushFileBuffers, the file system's fsync) waits
// 2 s; every write 200 ms (the copy is written in 64 KB pieces, some forty an image: at 2 s each a
// test would take minutes). Not a close (the file system's "flush"): under Wine the wineserver
// closes files itself, and one held there stops every process of the prefix.
constexpr char kSlowServer[] = "delay readdir,read,fsync 2000\ndelay write 200";
constexpr auto kFilingWait = 600s;

// Two exposures 3 s apart (100 ms polls), after a second of idle.
constexpr char kTwoExposures[] = "status 7*10 5 7*30 5 7\n";

std::vector<std::wstring> NewImagePaths(const ProgramRun& run) {
    std::vector<std::wstring> paths;
    for (const HostRecordEntry& entry : run.Record())
        if (entry.name == "XRAY_NEW_IMAGE") paths.push_back(entry.text.value_or(L""));
    return paths;
}

TEST(ShareSlowServer, TheWindowAnswersAtOnceWhileEachImageIsFiledAndAnnounced) {
    ShareFolder share;
    ShareFaults faults;
    ProgramRun run(kTwoExposures);
    run.UseOwnLocalAppData();
    faults.Set(kSlowServer);
    // host-sim waits as long as the filing may take.
    run.Start({L"PNR=12", L"OUTDIR=" + share.Unc(), L"AUTOACQUIRE=TRUE"}, {L"--timeout", L"840"});
    const HWND window = run.Window(60s);
    ASSERT_NE(window, nullptr);

    WindowAnswerProbe probe(window);
    const bool allAnnounced = run.WaitForRecord("XRAY_NEW_IMAGE", kImages, kFilingWait);
    const WindowAnswerFigures answers = probe.Stop();
    faults.Clear();
    EXPECT_LE(answers.longest, kLongestUnanswered)
        << "the main window did not answer for " << answers.longest.count() << " ms, from "
        << answers.longestFrom.count() << " ms into the run (" << answers.answered << " of " << answers.probes
        << " probes answered)";
    EXPECT_FALSE(answers.windowGone);
    ASSERT_TRUE(allAnnounced) << NewImagePaths(run).size() << " of " << kImages << " images announced; box: "
                              << testing::PrintToString(run.AnswerNextMessageBox(0ms));

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(60s), 0u) << run.HostStdErr();

    // Each image announced once, in the order taken, under the next number, and whole on the server.
    const std::vector<std::wstring> announced = NewImagePaths(run);
    std::vector<std::wstring> expected;
    for (int n = 1; n <= kImages; ++n) expected.push_back(share.Unc() + L"12\\Rtg12_" + std::to_wstring(n) + L".dcm");
    EXPECT_EQ(announced, expected);
    std::vector<std::wstring> expectedOnServer;
    for (int n = 1; n <= kImages; ++n) {
        const std::wstring name = L"Rtg12_" + std::to_wstring(n) + L".dcm";
        expectedOnServer.push_back(name);
        EXPECT_EQ(ReadFileBytes(share.OnServer() + L"12\\" + name), ReadFileBytes(run.ExportCopy(n))) << n;
    }
    EXPECT_EQ(NamesInFolder(share.OnServer() + L"12\\"), expectedOnServer);
    const std::vector<HostRecordEntry> record = run.Record();
    ASSERT_FALSE(record.empty());
    // The server was slow indeed: the first image reached the host seconds after it was taken.
    const auto taken = std::find_if(record.begin(), record.end(), [](const HostRecordEntry& entry) {
        return entry.name == "XRAY_STATUS_CHANGED" && entry.text == std::wstring(L"New Image available");
    });
    const auto announcedFirst = std::find_if(record.begin(), record.end(), [](const HostRecordEntry& entry) {
        return entry.name == "XRAY_NEW_IMAGE";
    });
    ASSERT_LT(taken, announcedFirst) << "no \"New Image available\" before the first image";
    EXPECT_GE(announcedFirst->tMs - taken->tMs, 2000.0) << "the server was not slow";
    EXPECT_EQ(record.back().name, "XRAY_TRANSFERRED");
    EXPECT_EQ(record.back().wParam, 12u);
    EXPECT_EQ(std::count_if(record.begin(), record.end(), [](const HostRecordEntry& entry) { return entry.name == "XRAY_TRANSFERRED"; }), 1);
    EXPECT_TRUE(run.WaitForNoneWaiting(share.Unc())) << testing::PrintToString(run.WaitingNames(share.Unc()));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value()) << "a box for a slow server";
}

}  // namespace
}  // namespace marvessa::test
