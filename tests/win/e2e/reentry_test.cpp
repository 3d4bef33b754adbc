// The real program while a sensor call or a box runs a message loop of its own: the host may
// close it at any moment, the operator may press anything, the timer keeps ticking. Nothing is
// nested into the sensor, the image in progress is filed and announced, and XRAY_TRANSFERRED
// comes once, last.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/process.h"
#include "support/unix_program.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;
using win32::kButton4Id;

// LogOffRefused: Windows asks to end the session, is refused while the sensor works, gives up,
// and then the host closes the program.
enum class CloseBy { PostedClose, SentClose, LogOffRefused };

// The three CloseBy values run through one test body, so every way of closing must leave the same
// host record, the same filed image and a trace without nesting.
class HostClosesDuringAcquireImage : public testing::TestWithParam<CloseBy> {};

TEST_P(HostClosesDuringAcquireImage, TheImageIsFiledAndAnnouncedThenOneTransferredLast) {
    // The script makes AcquireImage run a message loop for 2.5 seconds, which is the time the test
    // has to get its close in.
    ProgramRun run("pump AcquireImage 2500\n");
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    run.Click(kButton2Id);
    // The close has to arrive inside the sensor's loop. Without this wait it could reach the
    // program before the click had started anything, and the test would pass without touching the
    // nested case.
    ASSERT_TRUE(WaitForTrace(run, L"AcquireImage waits"));
    DWORD_PTR answer = 0;
    switch (GetParam()) {
        case CloseBy::PostedClose: PostMessageW(window, WM_CLOSE, 0, 0); break;
        case CloseBy::SentClose:
            // Unlike the posted close, this one needs the window procedure to return, so it also
            // shows that the handler answers within five seconds while AcquireImage is still on
            // the stack. The answer's value is not checked.
            ASSERT_TRUE(SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
            break;
        case CloseBy::LogOffRefused:
            ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                                            &answer));
            EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE));  // busy: the session waits for the image
            // FALSE in wParam says that the session is not ending after all, so the program has to
            // carry on as before and still obey the ordinary close posted next.
            ASSERT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                                            &answer));
            PostMessageW(window, WM_CLOSE, 0, 0);
            break;
    }
    EXPECT_TRUE(run.Record().empty());  // nothing while the sensor is still at work
    // The checks below read the finished record and trace, so they make sense only once the host
    // has exited.
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_NE(run.HostStdErr().find("exit code 0"), std::string::npos) << run.HostStdErr();

    EXPECT_EQ(Names(run.Record()), (std::vector<std::string>{"XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"}));
    // PNR=12 gives both the folder 12 and the prefix Rtg12_, and the first image gets number 1.
    // Comparing with the simulator's first export shows that the close did not cut the file short.
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    ExpectNoReentry(run.Trace());
}

INSTANTIATE_TEST_SUITE_P(Ways, HostClosesDuringAcquireImage,
                         testing::Values(CloseBy::PostedClose, CloseBy::SentClose, CloseBy::LogOffRefused),
                         [](const auto& info) {
                             switch (info.param) {
                                 case CloseBy::PostedClose: return std::string("PostedClose");
                                 case CloseBy::SentClose: return std::string("SentClose");
                                 case CloseBy::LogOffRefused: return std::string("LogOffRefused");
                             }
                             // The switch returns for each of the three enumerators; this only
                             // gives the lambda a value on the path after it.
                             return std::string();
                         });

TEST(Reentry, HostClosesWhileARunsWarningBoxIsOpen) {
    ProgramRun run;
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    {
        // The object lives until the block ends, after the host has exited, so the folder stays
        // locked for as long as the program runs.
        ImmutablePath locked(run.OutDir() + L"12");  // the copy fails: a warning box
        run.Click(kButton2Id);
        const HWND box = FindMessageBox(run.ProgramProcessId());
        ASSERT_NE(box, nullptr);
        PostMessageW(window, WM_CLOSE, 0, 0);
        // Gives the box's message loop time to take the posted close. Checked at once, the two
        // expectations below would hold merely because the message had not been read yet.
        std::this_thread::sleep_for(700ms);
        EXPECT_TRUE(run.Record().empty());  // no XRAY_TRANSFERRED before the box is answered
        EXPECT_TRUE(IsWindow(window));
        AnswerMessageBox(box);
        // No second WM_CLOSE is sent: the program must remember the one that came while the box
        // was open and act on it after the answer.
        ASSERT_EQ(run.WaitForHostExit(), 0u);
    }
    // The copy failed, so there is no filed image to announce and XRAY_NEW_IMAGE must be absent.
    EXPECT_EQ(Names(run.Record()), std::vector<std::string>{"XRAY_TRANSFERRED"});
    const auto trace = run.Trace();
    // The run finished: slot 76 a second time, then every object released.
    EXPECT_EQ(LinesWith(trace, L" Slot76").size(), 2u);
    ExpectNoReentry(trace);
}

enum class Pumping { Acquire, Settings };

class AutoAcquireWhileTheSensorPumps : public testing::TestWithParam<Pumping> {};

// The loop inside the sensor call also dispatches the program's polling timer. A tick handled
// there would call GetImageStatus within the other call, which ExpectNoReentry would find in the
// trace.
TEST_P(AutoAcquireWhileTheSensorPumps, NoTickReachesTheSensorAndPollingResumesAfterwards) {
    const bool acquire = GetParam() == Pumping::Acquire;
    ProgramRun run(acquire ? "pump AcquireImage 2000\n" : "pump ShowPropertiesDialog 2000\n");
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir(), L"AUTOACQUIRE=TRUE"});
    ASSERT_NE(run.Window(), nullptr);
    // The first status change proves that polling was running before the click, so polls seen
    // afterwards are a resumption and not a late start.
    ASSERT_TRUE(run.WaitForRecord("XRAY_STATUS_CHANGED"));
    run.Click(acquire ? kButton2Id : kButton4Id);
    const std::wstring done = acquire ? L" AcquireImage ImageObject" : L" ShowPropertiesDialog";
    ASSERT_TRUE(WaitForTrace(run, acquire ? L"AcquireImage waits" : done));
    std::this_thread::sleep_for(3000ms);  // the loop's two seconds, and some polling after it
    const auto trace = run.Trace();
    // Keeps the index of the last matching line, so polls from before the call are not counted.
    // With the last match at index 40, counting starts at 41.
    std::size_t last = 0;
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (trace[i].find(done) != std::wstring::npos) last = i;
    std::size_t pollsAfter = 0;
    for (std::size_t i = last + 1; i < trace.size(); ++i) pollsAfter += trace[i].find(L" GetImageStatus ") != std::wstring::npos;
    // About one second of the sleep is left after the loop, some ten ticks of the 100 ms timer.
    // Asking for three leaves room for a slow machine.
    EXPECT_GE(pollsAfter, 3u);
    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    // The trace is read again because the earlier copy was taken mid-run, before the sensor's
    // objects were released.
    ExpectNoReentry(run.Trace());
    EXPECT_EQ(run.Record().back().name, "XRAY_TRANSFERRED");
}

INSTANTIATE_TEST_SUITE_P(Calls, AutoAcquireWhileTheSensorPumps, testing::Values(Pumping::Acquire, Pumping::Settings),
                         [](const auto& info) {
                             return std::string(info.param == Pumping::Acquire ? "Acquire" : "Settings");
                         });

TEST(Reentry, ASecondAcquireDuringTheFirstStartsNothing) {
    ProgramRun run("pump AcquireImage 2000\n");
    // The host closes the program itself after one image, so the test posts no WM_CLOSE.
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()}, {L"--close-after-images", L"1"});
    ASSERT_NE(run.Window(), nullptr);
    run.Click(kButton2Id);
    ASSERT_TRUE(WaitForTrace(run, L"AcquireImage waits"));
    // Both clicks are posted while the first acquisition waits, so its loop delivers them. They
    // must be dropped, not kept for later: the counts below cover the run to its end.
    run.Click(kButton2Id);
    run.Click(kButton4Id);
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    const auto trace = run.Trace();
    EXPECT_EQ(LinesWith(trace, L"create DataFactory").size(), 1u);
    EXPECT_EQ(LinesWith(trace, L" AcquireImage ImageObject").size(), 1u);
    EXPECT_TRUE(LinesWith(trace, L" ShowPropertiesDialog").empty());
    EXPECT_EQ(Names(run.Record()), (std::vector<std::string>{"XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"}));
    ExpectNoReentry(trace);
}

// --- a host of the test's own that answers XRAY_TRANSFERRED by sending WM_CLOSE back ----------

struct ClosingHost {
    // Windows gives the same number to every process that registers this string, which is how the
    // program and this window agree on the message.
    UINT transferredId = RegisterWindowMessageW(L"XRAY_TRANSFERRED");
    DWORD programId = 0;
    int transferred = 0;
};

LRESULT CALLBACK ClosingHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* host = reinterpret_cast<ClosingHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The pointer is still null while CreateWindowExW sends its first messages, since it is stored
    // only afterwards; those go to DefWindowProcW.
    if (host != nullptr && message == host->transferredId) {
        ++host->transferred;
        // Sent from inside the program's own SendMessageW to this window.
        if (const HWND program = FindTopLevelWindow(host->programId, programWindowCaption, 0ms)) {
            DWORD_PTR ignored = 0;
            // The program is waiting in its own SendMessageW, and Windows delivers incoming sent
            // messages to a thread that waits there. If its close handler announced again, this
            // procedure would be entered a second time and the count would reach 2.
            SendMessageTimeoutW(program, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Reentry, AHostThatAnswersTransferredWithCloseGetsOneTransferred) {
    ProgramRun run;  // the simulator's script, trace and folders
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ClosingHostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"MarvessaClosingHost";
    RegisterClassW(&windowClass);
    ClosingHost host;
    const HWND hostWindow = CreateWindowExW(0, windowClass.lpszClassName, L"Closing host", WS_OVERLAPPED, 0, 0, 100,
                                            100, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(hostWindow, nullptr);
    SetWindowLongPtrW(hostWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&host));

    // A window handle has 32 significant bits even in a 64-bit process, so it is passed as a
    // signed decimal: 0x00010A2C becomes 68140, and a handle with the top bit set becomes
    // negative.
    const std::wstring handle = std::to_wstring(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(hostWindow)));
    ChildProcess program = ChildProcess::Start(ProgramPath(), {L"PNR=7", L"HWND=" + handle, L"OUTDIR=" + run.OutDir()});
    host.programId = program.Id();
    const HWND programWindow = FindTopLevelWindow(program.Id(), programWindowCaption);
    ASSERT_NE(programWindow, nullptr);
    PostMessageW(programWindow, WM_CLOSE, 0, 0);

    std::optional<DWORD> exitCode;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The thread must keep taking messages while it waits. PeekMessageW is what lets the program's
    // sent XRAY_TRANSFERRED in; a plain wait for the exit would leave the program blocked in its
    // send.
    while (!exitCode && std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        exitCode = program.WaitForExit(0ms);
    }
    DestroyWindow(hostWindow);
    // After a time-out exitCode is still empty, which does not equal 0, so a program that hangs
    // fails here.
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(host.transferred, 1);
}

// --- boxes while another program is in front --------------------------------------------------

TEST(Reentry, AWarningBoxWhileTheHostIsInFrontKeepsTheMainWindowDisabled) {
    // AutoAcquire takes an image by itself while another program is in front, and it fails.
    ProgramRun run("status 7*20 5 7\nfail AcquireImage No exposure detected\n");
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir(), L"AUTOACQUIRE=TRUE"});
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    const HWND front = CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300,
                                       200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(front, nullptr);
    SetForegroundWindow(front);
    GUITHREADINFO program{};
    program.cbSize = sizeof program;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &program));
    ASSERT_EQ(program.hwndActive, nullptr);  // the program is in the background
    // The script allows twenty polls, about two seconds, before the new image. On a machine too
    // slow for that the test stops here, since the box would have opened with the program in
    // front.
    ASSERT_TRUE(LinesWith(run.Trace(), L" AcquireImage ").empty()) << "the image came before the switch";

    const HWND box = FindMessageBox(run.ProgramProcessId());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), L"Error in AcquireImage: No exposure detected");
    // A message box disables its owner only. With no active window in the program, an owner taken
    // from the active window would be null and the main window would stay usable behind the box.
    EXPECT_EQ(GetWindow(box, GW_OWNER), window);
    EXPECT_FALSE(IsWindowEnabled(window));
    AnswerMessageBox(box);
    ASSERT_TRUE(WaitForWindowGone(box));
    EXPECT_TRUE(IsWindowEnabled(window));
    DestroyWindow(front);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForHostExit(), 0u);
}

}  // namespace
}  // namespace marvessa::test
