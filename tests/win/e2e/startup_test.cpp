// Start-up of the real program: labels, window height, warnings, the diagnostics gesture.
#include <gtest/gtest.h>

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
using win32::kLabel2Id;
using win32::kListBox1Id;

const std::wstring kInvalidParameter = L"Invalid parameter!\r\rRestart the application with a valid parameter!";
const std::wstring kInvalidDestination =
    L"The destination directory is invalid!\r\rIn the System register, choose a valid destination xray directory!";

// Real X input: Ctrl and Alt held while the right button goes down over the control.
void RightClickWithKeys(HWND control, const std::string& keys) {
    RECT r{};
    GetWindowRect(control, &r);
    std::vector<std::string> arguments{"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)};
    if (!keys.empty()) arguments.insert(arguments.end(), {"keydown", keys});
    arguments.insert(arguments.end(), {"click", "3"});
    if (!keys.empty()) arguments.insert(arguments.end(), {"keyup", keys});
    const UnixProgramResult result = RunUnixProgram("/usr/bin/xdotool", arguments);
    ASSERT_EQ(result.exitCode, 0) << result.stdErr;
    std::this_thread::sleep_for(1s);
}

TEST(Startup, ShowsPatientAndOutputDirectoryInAWindowAsHighAsItsTwoStrips) {
    ProgramRun run;
    run.Start({L"PNR=00012", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    EXPECT_EQ(WindowText(run.Control(kLabel1Id)), L"Outdir: " + run.OutDir());
    EXPECT_EQ(WindowText(run.Control(kLabel2Id)), L"Patientnr: 12");
    EXPECT_EQ(run.ClientHeight(), 101);
    EXPECT_FALSE(IsWindowVisible(run.Control(kListBox1Id)));
    EXPECT_TRUE(DirectoryExists(run.OutDir() + L"12"));
    EXPECT_EQ(FindMessageBox(run.ProgramProcessId(), 500ms), nullptr);  // the control was created without error
    run.SaveScreenshot(L"main-window");
    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForHostExit(), 0u);
}

TEST(Startup, InvalidPatientNumberWarnsAndStartsWithoutPatient) {
    ProgramRun run;
    run.Start({L"OUTDIR=" + run.OutDir(), L"PNR=abc"});
    EXPECT_EQ(run.AnswerNextMessageBox(), kInvalidParameter);
    ASSERT_NE(run.Window(), nullptr);
    EXPECT_EQ(WindowText(run.Control(kLabel1Id)), L"Aktuell utdatakatalog:");
    EXPECT_EQ(WindowText(run.Control(kLabel2Id)), L"Current patientnr:");
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"0"));
    EXPECT_EQ(run.AnswerNextMessageBox(500ms), std::nullopt);  // nothing else, not even the control's creation
}

// The destination is kept, to file into once it is there; nothing goes to the temporary
// directory, which Windows' clean-up empties.
TEST(Startup, MissingOutputDirectoryWarnsAndIsKeptNeverTheTemporaryDirectory) {
    ProgramRun run;
    run.Start({L"PNR=7", L"OUTDIR=" + run.OutDir() + L"Missing\\"});
    EXPECT_EQ(run.AnswerNextMessageBox(), kInvalidDestination);
    ASSERT_NE(run.Window(), nullptr);
    EXPECT_EQ(WindowText(run.Control(kLabel1Id)), L"Outdir: " + run.OutDir() + L"Missing\\");
    EXPECT_FALSE(DirectoryExists(run.TempDir() + L"7"));
    EXPECT_FALSE(DirectoryExists(run.OutDir() + L"Missing"));
}

TEST(Startup, CtrlAltRightClickOnAcquireOpensTheDiagnosticsList) {
    ProgramRun run;
    run.Start({L"PNR=3", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    RightClickWithKeys(run.Control(kButton2Id), "ctrl");
    EXPECT_EQ(run.ClientHeight(), 101);
    EXPECT_FALSE(IsWindowVisible(run.Control(kListBox1Id)));

    RightClickWithKeys(run.Control(kButton2Id), "ctrl+alt");
    EXPECT_EQ(run.ClientHeight(), 401);
    EXPECT_TRUE(IsWindowVisible(run.Control(kListBox1Id)));
    run.SaveScreenshot(L"main-window-diagnostics");
    // The gesture does not acquire: nothing was filed.
    EXPECT_TRUE(LinesWith(run.Trace(), L"AcquireImage").empty());
}

}  // namespace
}  // namespace marvessa::test
