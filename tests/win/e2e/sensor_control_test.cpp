// The sensor's acquisition control as the real program drives it: its first settings, the
// Settings... dialog, and the simulator's own error texts in the program's reports.
#include <gtest/gtest.h>

#include "platform/win32/com_support.h"
#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton4Id;

TEST(SensorControl, StartUpWritesItsThreeSettingsInOrder) {
    ProgramRun run;
    run.Start({L"PNR=1", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    std::vector<std::wstring> writes;
    // Cuts off whatever the trace puts before the call and the space as well, leaving for example
    // "put_AutoAcquire VT_BOOL 0".
    for (const std::wstring& line : LinesWith(run.Trace(), L" put_")) writes.push_back(line.substr(line.find(L" put_") + 1));
    // VARIANT_TRUE is -1, so the last two settings are switched on and AutoAcquire off. Comparing
    // the whole list also catches an extra write or another order.
    EXPECT_EQ(writes, (std::vector<std::wstring>{L"put_AutoAcquire VT_BOOL 0", L"put_USBAutoDetect VT_BOOL -1",
                                                 L"put_TwelveBitAcquisition VT_BOOL -1"}));
    EXPECT_FALSE(LinesWith(run.Trace(), L" InitNew").empty());
}

TEST(SensorControl, SettingsButtonOpensTheControlsOwnDialog) {
    ProgramRun run;
    run.Start({L"PNR=1", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    run.Click(kButton4Id);
    const HWND dialog = FindMessageBox(run.ProgramProcessId());
    ASSERT_NE(dialog, nullptr);
    // An error report would be found by the same search, so the caption is what tells the
    // simulator's dialog from it.
    EXPECT_EQ(WindowText(dialog), L"Sensor simulator settings");
    AnswerMessageBox(dialog);
    EXPECT_TRUE(WaitForWindowGone(dialog));
    EXPECT_EQ(LinesWith(run.Trace(), L" ShowPropertiesDialog").size(), 1u);
    EXPECT_EQ(run.AnswerNextMessageBox(500ms), std::nullopt);  // no error followed
}

// One scripted failure and the exact box text it must lead to. The script line names the failing
// call, and the rest of the line is the error text.
struct ScriptedFailure {
    std::string script;
    int clickControl;  // 0: the failure shows at start-up
    std::wstring report;
};

class SensorControlFailure : public testing::TestWithParam<ScriptedFailure> {};

TEST_P(SensorControlFailure, IsReportedWithItsPrefixAndTheComponentsText) {
    ProgramRun run(GetParam().script);
    run.Start({L"PNR=1", L"OUTDIR=" + run.OutDir()});
    // A failure at start-up shows its box without any click, so the main window is not waited for.
    if (GetParam().clickControl != 0) {
        ASSERT_NE(run.Window(), nullptr);
        run.Click(GetParam().clickControl);
    }
    // With no box before the time-out the result is empty and the comparison fails.
    EXPECT_EQ(run.AnswerNextMessageBox(), GetParam().report);
}

// The prefix names the program's operation, not the sensor call: a failing put_USBAutoDetect is
// reported under AcquireCtrl.Create, and ShowPropertiesDialog under ShowSettings.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SensorControlFailure,
    testing::Values(
        ScriptedFailure{"fail put_USBAutoDetect USB auto-detection unavailable\n", 0,
                        L"Error in AcquireCtrl.Create: USB auto-detection unavailable"},
        // A failed creation has no error object of its own: the system's text.
        ScriptedFailure{"fail create_AcquireCtrl Sensor driver not installed\n", 0,
                        L"Error in AcquireCtrl.Create: " + win32::HResultText(E_FAIL)},
        ScriptedFailure{"fail ShowPropertiesDialog Settings are locked\n", kButton4Id,
                        L"Error in ShowSettings: Settings are locked"}));

}  // namespace
}  // namespace marvessa::test
