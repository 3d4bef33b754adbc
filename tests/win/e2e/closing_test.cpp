// The ways Windows ends a program, against the real program under host-sim: the session's end
// asked and cancelled, asked and carried out (idle, and while the sensor call runs a message loop
// of its own), and a quit message posted to the program's thread. Whichever way, the host
// receives XRAY_TRANSFERRED once and last, after XRAY_NEW_IMAGE of an image in progress, and
// nothing at all when the end was called off.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;

const std::vector<std::string> kTransferredOnly{"XRAY_TRANSFERRED"};
const std::vector<std::string> kImageThenTransferred{"XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"};

// Sends a session message as Windows does and gives the program's answer.
LRESULT SendSessionMessage(HWND window, UINT message, WPARAM wParam) {
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(window, message, wParam, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer));
    return static_cast<LRESULT>(answer);
}

void PostQuitToProgram(HWND window, int exitCode) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    ASSERT_NE(thread, 0u);
    ASSERT_TRUE(PostThreadMessageW(thread, WM_QUIT, static_cast<WPARAM>(exitCode), 0));
}

// The sensor call runs a message loop of its own for this long: time enough, also on a slow
// emulated machine, for the session's messages to arrive while it still runs.
const std::string kPumpingAcquisition = "pump AcquireImage 4000\n";

// An acquisition whose sensor call runs its message loop, started and waiting.
HWND StartPumpingAcquisition(ProgramRun& run) {
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    const HWND window = run.Window();
    if (window == nullptr) return nullptr;
    run.Click(kButton2Id);
    return WaitForTrace(run, L"AcquireImage waits") ? window : nullptr;
}

TEST(Closing, ASessionEndAskedAndCancelledLeavesTheProgramRunning) {
    ProgramRun run;
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendSessionMessage(window, WM_QUERYENDSESSION, 0), TRUE);  // idle: it may end
    SendSessionMessage(window, WM_ENDSESSION, FALSE);
    EXPECT_EQ(run.WaitForHostExit(500ms), std::nullopt);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(run.Record().empty());

    PostMessageW(window, WM_CLOSE, 0, 0);  // a later close is as always
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_EQ(Names(run.Record()), kTransferredOnly);
}

TEST(Closing, ASessionEndRefusedDuringAnAcquisitionAndCancelledLeavesTheProgramRunning) {
    ProgramRun run(kPumpingAcquisition);
    const HWND window = StartPumpingAcquisition(run);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendSessionMessage(window, WM_QUERYENDSESSION, 0), FALSE);  // busy: the session must wait
    SendSessionMessage(window, WM_ENDSESSION, FALSE);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE"));  // the image goes its usual way
    EXPECT_EQ(run.WaitForHostExit(500ms), std::nullopt);  // and the program stays
    EXPECT_TRUE(IsWindow(window));

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_EQ(Names(run.Record()), kImageThenTransferred);
    ExpectNoReentry(run.Trace());
}

TEST(Closing, ASessionEndWhileIdleTellsTheHostBeforeItIsAnswered) {
    ProgramRun run;
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendSessionMessage(window, WM_QUERYENDSESSION, 0), TRUE);
    EXPECT_TRUE(run.Record().empty());  // nothing closes on the question
    SendSessionMessage(window, WM_ENDSESSION, TRUE);
    // Windows may end the process as soon as the answer is back: the host has been told by then.
    EXPECT_EQ(Names(run.Record()), kTransferredOnly);
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_NE(run.HostStdErr().find("exit code 0"), std::string::npos) << run.HostStdErr();
    EXPECT_EQ(Names(run.Record()), kTransferredOnly);
    ExpectNoReentry(run.Trace());
}

TEST(Closing, ASessionEndDuringAnAcquisitionIsAnsweredAtOnceAndTheHostHearsOfTheImageBeforeTheEnd) {
    ProgramRun run(kPumpingAcquisition);
    const HWND window = StartPumpingAcquisition(run);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendSessionMessage(window, WM_QUERYENDSESSION, 0), FALSE);
    SendSessionMessage(window, WM_ENDSESSION, TRUE);
    // Answered while the sensor call still runs its loop, and the host not yet told.
    EXPECT_TRUE(LinesWith(run.Trace(), L" AcquireImage ImageObject").empty()) << "the sensor call ended first";
    EXPECT_TRUE(run.Record().empty());

    // Windows lets the program run on: the sensor call ends, its image is filed and announced,
    // then the host hears of the end, and the program ends by itself.
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_NE(run.HostStdErr().find("exit code 0"), std::string::npos) << run.HostStdErr();
    ASSERT_EQ(Names(run.Record()), kImageThenTransferred);
    EXPECT_EQ(run.Record()[0].text, run.OutDir() + L"12\\Rtg12_1.dcm");
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    ExpectNoReentry(run.Trace());  // the control was not let go while its call still ran
}

enum class QuitWhen { Idle, DuringAcquisition };

class QuitPostedToTheThread : public testing::TestWithParam<QuitWhen> {};

TEST_P(QuitPostedToTheThread, RunsTheClosingSequenceAndEndsWithTheQuitsCode) {
    const bool busy = GetParam() == QuitWhen::DuringAcquisition;
    ProgramRun run(busy ? kPumpingAcquisition : "");
    HWND window = nullptr;
    if (busy) {
        window = StartPumpingAcquisition(run);
    } else {
        run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
        window = run.Window();
    }
    ASSERT_NE(window, nullptr);
    PostQuitToProgram(window, 7);
    ASSERT_EQ(run.WaitForHostExit(), 0u);  // host-sim: told, and the program ended
    EXPECT_NE(run.HostStdErr().find("exit code 7"), std::string::npos) << run.HostStdErr();
    EXPECT_TRUE(WaitForWindowGone(window));
    if (busy) {
        // The sensor's loop ended on the quit and handed it on; the image was finished first.
        EXPECT_EQ(Names(run.Record()), kImageThenTransferred);
        EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    } else {
        EXPECT_EQ(Names(run.Record()), kTransferredOnly);
    }
    ExpectNoReentry(run.Trace());
}

INSTANTIATE_TEST_SUITE_P(When, QuitPostedToTheThread, testing::Values(QuitWhen::Idle, QuitWhen::DuringAcquisition),
                         [](const auto& info) {
                             return std::string(info.param == QuitWhen::Idle ? "Idle" : "DuringAcquisition");
                         });

}  // namespace
}  // namespace marvessa::test
