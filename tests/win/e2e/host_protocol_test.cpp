// What the host window hears: the closing message, however the window closes; nothing after a
// bad patient number; whole paths in atoms; a host window that is gone at close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/unix_program.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;
using win32::kButton7Id;

enum class CloseBy { CloseButton, AltS, WmClose };

class CloseTest : public testing::TestWithParam<CloseBy> {};

// However the window is closed, the host's record must be the same. The checks wait for host-sim
// to exit first, so a second XRAY_TRANSFERRED sent late would still be counted. wParam carries the
// patient number from PNR=12; lParam is 0 because this message brings no path.
TEST_P(CloseTest, StartAndCloseSendsExactlyOneTransferred) {
    ProgramRun run;
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    switch (GetParam()) {
        case CloseBy::CloseButton: run.Click(kButton7Id); break;
        case CloseBy::WmClose: PostMessageW(window, WM_CLOSE, 0, 0); break;
        // xdotool presses real keys, which go to the window that has the focus, so the shortcut is
        // tested the way a user triggers it and not as a message posted to a known handle.
        case CloseBy::AltS: {
            const UnixProgramResult keys = RunUnixProgram("/usr/bin/xdotool", {"key", "alt+s"});
            ASSERT_EQ(keys.exitCode, 0) << keys.stdErr;
            break;
        }
    }
    EXPECT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_TRUE(WaitForWindowGone(window));
    const auto record = run.Record();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].name, "XRAY_TRANSFERRED");
    EXPECT_EQ(record[0].wParam, 12u);
    EXPECT_EQ(record[0].lParam, 0);
    EXPECT_EQ(record[0].text, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, testing::Values(CloseBy::CloseButton, CloseBy::AltS, CloseBy::WmClose));

TEST(HostProtocol, BadPatientNumberSendsNothingAtAll) {
    ProgramRun run;
    run.Start({L"PNR=", L"OUTDIR=" + run.OutDir()});
    // The box is looked for by the process of the program's window, so this also shows that the
    // window exists while the warning is up. It must be answered before the close is posted.
    EXPECT_TRUE(run.AnswerNextMessageBox().has_value());
    ASSERT_NE(run.Window(), nullptr);
    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForHostExit(), 3u);  // the program ended without XRAY_TRANSFERRED
    EXPECT_TRUE(run.Record().empty());
}

// The parameter is the length of the whole path. A global atom holds at most 255 characters, so
// 255 and 256 lie on either side of the limit.
class AtomLimitTest : public testing::TestWithParam<std::size_t> {};

TEST_P(AtomLimitTest, PathOf255CharactersArrivesWholeAndALongerOneWithoutText) {
    ProgramRun run;
    // OutDir + "12\Rtg12_1.dcm" is made exactly GetParam() characters long.
    const std::wstring tail = L"12\\Rtg12_1.dcm";
    // The filler takes what is left after OutDir, the 14 characters of the tail and one separator.
    // With an OutDir of 60 characters and a parameter of 255 that is 180 letters: 60 + 180 + 1 +
    // 14 = 255. OutDir must stay short enough that the subtraction, which is unsigned, does not
    // wrap.
    const std::wstring outDir = run.OutDir() + std::wstring(GetParam() - run.OutDir().size() - tail.size() - 1, L'p') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(outDir.c_str(), nullptr));
    run.Start({L"PNR=12", L"OUTDIR=" + outDir});
    ASSERT_NE(run.Window(), nullptr);
    run.Click(kButton2Id);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE"));
    const auto record = run.Record();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].wParam, 12u);
    if (GetParam() <= 255) {
        EXPECT_EQ(record[0].text, outDir + tail);
    } else {
        EXPECT_EQ(record[0].lParam, 0);  // never a cut path, which would name another file
        EXPECT_EQ(record[0].text, std::nullopt);
    }
    EXPECT_EQ(run.AnswerNextMessageBox(300ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Lengths, AtomLimitTest, testing::Values(255u, 256u));

TEST(HostProtocol, HostWindowGoneAtCloseNeitherHangsNorCrashesTheProgram) {
    ProgramRun run;
    run.Start({L"PNR=5", L"OUTDIR=" + run.OutDir()}, {L"--close-after-ms", L"1500", L"--destroy-window-before-close"});
    const HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    // Read while the window still exists, since the id is derived from its handle. The search for
    // remaining windows below needs it after the window is gone.
    const DWORD programId = run.ProgramProcessId();
    EXPECT_EQ(run.WaitForHostExit(), 3u);  // the program ended; its message found no window
    EXPECT_TRUE(WaitForWindowGone(window));
    EXPECT_TRUE(TopLevelWindows(programId).empty());
    EXPECT_TRUE(run.Record().empty());
}

}  // namespace
}  // namespace marvessa::test
