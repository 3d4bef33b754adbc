// A host that takes its time: one that imports each image inside its XRAY_NEW_IMAGE handler
// (7 s without pumping, so Windows counts it as hung for the next message), and one that hangs
// when the operator closes. The main window answers at once throughout, AutoAcquire's polling
// goes on, every filed image is announced in the order taken, and the close is bounded; an image
// the host did not answer is announced by the next run.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"
#include "support/utf8.h"
#include "support/window_answer_probe.h"

namespace marvessa::test {
namespace {

constexpr auto kLongestUnanswered = 250ms;
// Three exposures 2 s apart (100 ms polls), after a second of idle.
constexpr char kThreeExposures[] = "status 7*10 5 7*20 5 7*20 5 7\n";

std::vector<std::wstring> Announced(const ProgramRun& run) {
    std::vector<std::wstring> paths;
    for (const HostRecordEntry& entry : run.Record())
        if (entry.name == "XRAY_NEW_IMAGE") paths.push_back(entry.text.value_or(L""));
    return paths;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The run's support log, for a failure's message.
std::string SupportLogOf(const ProgramRun& run) {
    std::wstring logs = run.UnfiledDir();
    logs = logs.substr(0, logs.size() - std::wstring(L"Unfiled\\").size()) + L"Logs\\";
    std::string text = "\nsupport log:\n";
    for (const std::wstring& name : NamesInFolder(logs))
        for (const std::wstring& line : ReadUtf8Lines(logs + name)) text += ToUtf8(line) + "\n";
    return text;
}

std::size_t Count(const std::vector<HostRecordEntry>& record, const std::string& name) {
    return static_cast<std::size_t>(
        std::count_if(record.begin(), record.end(), [&](const HostRecordEntry& entry) { return entry.name == name; }));
}

std::string Answers(const WindowAnswerFigures& answers) {
    return "the main window did not answer for " + std::to_string(answers.longest.count()) + " ms, from " +
           std::to_string(answers.longestFrom.count()) + " ms into the probe (" + std::to_string(answers.answered) +
           " of " + std::to_string(answers.probes) + " probes answered)";
}

TEST(SlowHost, EveryImageIsAnnouncedInOrderWhileTheHostTakesSevenSecondsOverEachAndTheWindowAnswersAtOnce) {
    ProgramRun run(kThreeExposures);
    run.UseOwnLocalAppData();
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir(), L"AUTOACQUIRE=TRUE"},
              {L"--new-image-delay-ms", L"7000", L"--timeout", L"120"});
    const HWND window = run.Window(60s);
    ASSERT_NE(window, nullptr);

    WindowAnswerProbe probe(window);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 2, 60s)) << Announced(run).size() << " announced";
    // The host was in its first image's handler until just now: the polls went on meanwhile, and
    // the sensor's three images were taken.
    EXPECT_EQ(LinesWith(run.Trace(), L" AcquireImage ImageObject").size(), 3u);
    const bool allAnnounced = run.WaitForRecord("XRAY_NEW_IMAGE", 3, 30s);
    const WindowAnswerFigures answers = probe.Stop();
    EXPECT_LE(answers.longest, kLongestUnanswered) << Answers(answers);
    EXPECT_FALSE(answers.windowGone) << SupportLogOf(run);
    ASSERT_TRUE(allAnnounced) << Announced(run).size() << " of 3 announced; host-sim: " << run.HostStdErr()
                              << SupportLogOf(run);

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(60s), 0u) << run.HostStdErr();
    const std::wstring folder = run.OutDir() + L"12\\";
    EXPECT_EQ(Announced(run), (std::vector<std::wstring>{folder + L"Rtg12_1.dcm", folder + L"Rtg12_2.dcm",
                                                         folder + L"Rtg12_3.dcm"}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(ReadFileBytes(folder + L"Rtg12_" + std::to_wstring(n) + L".dcm"), ReadFileBytes(run.ExportCopy(n))) << n;
    const std::vector<HostRecordEntry> record = run.Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back().name, "XRAY_TRANSFERRED");
    EXPECT_EQ(Count(record, "XRAY_TRANSFERRED"), 1u);
    // Each image told and recorded so: nothing waits to be announced by a later run.
    EXPECT_TRUE(run.WaitForNoneWaiting()) << testing::PrintToString(run.WaitingNames());
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

TEST(SlowHost, ACloseWhileTheHostHangsIsBoundedAndTheImageItNeverTookIsAnnouncedByTheNextRun) {
    ProgramRun first;
    first.UseOwnLocalAppData();
    // The host hangs for 25 s in the image's handler: longer than the close waits for it.
    first.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()}, {L"--new-image-delay-ms", L"25000", L"--timeout", L"120"});
    const HWND window = first.Window(60s);
    ASSERT_NE(window, nullptr);
    WindowAnswerProbe probe(window);
    first.Click(win32::kButton2Id);
    ASSERT_TRUE(first.WaitForRecord("XRAY_NEW_IMAGE", 1, 30s));  // the host has it, and hangs
    first.Click(win32::kButton2Id);  // a second image while it does
    ASSERT_TRUE(WaitFor([&] { return FileExists(first.OutDir() + L"12\\Rtg12_2.dcm"); }, 20s));
    const WindowAnswerFigures answers = probe.Stop();
    EXPECT_LE(answers.longest, kLongestUnanswered) << Answers(answers);

    const auto closed = std::chrono::steady_clock::now();
    PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD program = first.ProgramProcessId();
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, program);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << "the close did not end";
    CloseHandle(process);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 20s) << "the close waited too long for the host";
    // The host, back after its hang, hears nothing more: the second image and XRAY_TRANSFERRED
    // were given up with the close.
    EXPECT_EQ(first.WaitForHostExit(60s), 3u) << first.HostStdErr();
    EXPECT_EQ(Announced(first), std::vector<std::wstring>{first.OutDir() + L"12\\Rtg12_1.dcm"});
    EXPECT_TRUE(SupportLogHas(first, L"not told: " + first.OutDir() + L"12\\Rtg12_2.dcm"));

    ProgramRun next;
    next.ShareLocalAppDataOf(first);
    next.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()});
    ASSERT_NE(next.Window(), nullptr);
    // Both come again, in order: the one the host never took, and the one it had when the run
    // ended without its answer (the host treats a path it has as the same image).
    ASSERT_TRUE(next.WaitForRecord("XRAY_NEW_IMAGE", 2, 20s)) << "the images the host did not answer are not announced";
    EXPECT_EQ(Announced(next), (std::vector<std::wstring>{first.OutDir() + L"12\\Rtg12_1.dcm",
                                                          first.OutDir() + L"12\\Rtg12_2.dcm"}));
    PostMessageW(next.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(next.WaitForHostExit(60s), 0u) << next.HostStdErr();
}

}  // namespace
}  // namespace marvessa::test
