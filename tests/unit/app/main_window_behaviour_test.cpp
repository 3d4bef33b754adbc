// The window's own behaviour: first show, the diagnostics view and its gesture, the report
// operation, Settings... and Close, and the closing sequence towards the host.
#include <gtest/gtest.h>

#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FormFixture;

class MainWindowBehaviourTest : public FormFixture {};

TEST_F(MainWindowBehaviourTest, FirstShowFitsTheTwoStripsAndLeavesTheListHidden) {
    Start(L"PNR=1 OUTDIR=C:\\Xray\\");
    form.FormShow();
    // The heights of the two strips alone, 101 together; the hidden list takes no room.
    EXPECT_EQ(view.clientHeight, 37 + 64);
    EXPECT_FALSE(view.listVisible);
    EXPECT_FALSE(form.DebugViewOn());
    EXPECT_FALSE(view.autoAcquireDown);
    EXPECT_FALSE(view.timerEnabled);
}

// The pair holds the shift state at the mouse press and whether the view should then be on.
class GestureTest : public FormFixture, public testing::WithParamInterface<std::pair<ShiftState, bool>> {};

TEST_P(GestureTest, OnlyAltCtrlAndTheRightButtonTurnTheViewOn) {
    Start(L"PNR=1 OUTDIR=C:\\Xray\\");
    form.FormShow();
    form.Button2MouseDown(GetParam().first);
    EXPECT_EQ(form.DebugViewOn(), GetParam().second);
    EXPECT_EQ(view.listVisible, GetParam().second);
    // Turning the view on adds 300 for the list: 401 instead of 101.
    EXPECT_EQ(view.clientHeight, GetParam().second ? 37 + 64 + 300 : 37 + 64);
    EXPECT_FALSE(log.Has(L"vendor.CreateDataFactory"));  // the gesture never acquires
}

// The state must equal Alt, Ctrl and right button exactly; any further key or button, even a
// double click, turns it down. The row with the bare 22 (16 + 4 + 2) pins the numeric value of the
// combination, not just the names.
INSTANTIATE_TEST_SUITE_P(
    ShiftStates, GestureTest,
    testing::Values(std::pair<ShiftState, bool>{ssAlt | ssCtrl | ssRight, true},
                    std::pair<ShiftState, bool>{22, true},
                    std::pair<ShiftState, bool>{ssAlt | ssCtrl | ssRight | ssShift, false},
                    std::pair<ShiftState, bool>{ssCtrl | ssRight, false}, std::pair<ShiftState, bool>{ssAlt | ssRight, false},
                    std::pair<ShiftState, bool>{ssAlt | ssCtrl | ssLeft, false},
                    std::pair<ShiftState, bool>{ssAlt | ssCtrl | ssRight | ssLeft, false},
                    std::pair<ShiftState, bool>{ssAlt | ssCtrl | ssRight | ssMiddle, false},
                    std::pair<ShiftState, bool>{ssAlt | ssCtrl | ssRight | ssDouble, false},
                    std::pair<ShiftState, bool>{ssLeft, false}, std::pair<ShiftState, bool>{ssRight, false}));

// Lines logged with the view off are dropped, not stored for later, so the list starts empty when
// the view comes on.
TEST_F(MainWindowBehaviourTest, LinesBeforeTheViewWasOnAreNotKept) {
    Start(L"PNR=1 OUTDIR=C:\\Xray\\");  // logs "AcquireCtrl created"
    form.FormShow();
    form.Button2MouseDown(ssAlt | ssCtrl | ssRight);
    // The height is set, not added to: a second press leaves 401 and does not make it 701.
    form.Button2MouseDown(ssAlt | ssCtrl | ssRight);  // repeating sets the height again
    EXPECT_TRUE(view.listLines.empty());
    EXPECT_EQ(view.clientHeight, 401);
    form.LogMessage(L"plain line", false);
    form.LogMessage(L"error line", true);
    EXPECT_EQ(view.listLines, (std::vector<std::wstring>{L"plain line", L"error line"}));
    EXPECT_TRUE(dialogs.warnings.empty());  // errors only become list lines while the view is on
}

// The counterpart of the test above: without a list to write to, an error has to reach the user as
// a box, while a plain line is lost.
TEST_F(MainWindowBehaviourTest, WithTheViewOffErrorsBecomeWarningsAndOtherLinesAreDropped) {
    Start(L"PNR=1 OUTDIR=C:\\Xray\\");
    form.LogMessage(L"plain line", false);
    form.LogMessage(L"error line", true);
    EXPECT_EQ(dialogs.warnings, std::vector<std::wstring>{L"error line"});
    EXPECT_TRUE(view.listLines.empty());
}

TEST_F(MainWindowBehaviourTest, SettingsOpensTheControlsDialogAndReportsItsError) {
    Start(L"PNR=1 OUTDIR=C:\\Xray\\");
    form.Button4Click();
    EXPECT_TRUE(log.Has(L"vendor.ShowPropertiesDialog"));
    EXPECT_TRUE(dialogs.warnings.empty());

    // Scripted only after the first click, so the same form shows both the working and the failing
    // dialog.
    script.failures[L"ShowPropertiesDialog"] = L"The settings could not be read";
    form.Button4Click();
    EXPECT_EQ(dialogs.warnings, std::vector<std::wstring>{L"Error in ShowSettings: The settings could not be read"});
}

// Creation fails while the view is off, which gives the one warning box. The view is then turned
// on, so the error from Button4Click goes to the list instead and the box count stays at 1.
TEST_F(MainWindowBehaviourTest, SettingsWithoutControlIsReportedWithItsPrefix) {
    script.failures[L"CreateAcquireCtrl"] = L"Class not registered";
    Start(L"PNR=1 OUTDIR=C:\\Xray\\");
    form.FormShow();
    form.EnableDebugView();
    form.Button4Click();
    ASSERT_EQ(view.listLines.size(), 1u);
    EXPECT_EQ(view.listLines[0].rfind(L"Error in ShowSettings: ", 0), 0u);
    EXPECT_EQ(dialogs.warnings.size(), 1u);  // only the start-up one: the view is on now
}

// The button only asks the view to close; the closing sequence belongs to FormClose and is not run
// here.
TEST_F(MainWindowBehaviourTest, CloseButtonClosesTheWindow) {
    Start(L"PNR=1 OUTDIR=C:\\Xray\\");
    form.Button7Click();
    EXPECT_EQ(view.closeCount, 1);
}

TEST_F(MainWindowBehaviourTest, ClosingStopsTheTimerFreesTheControlRaisesTheHostAndSaysTransferred) {
    Start(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    form.FormShow();
    // Drops the start-up calls so that the exact comparison below sees the closing alone.
    log.calls.clear();
    form.FormClose();
    // FormClose is called directly here, so the list ends with the message and has no
    // view.Destroy.
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"view.TimerOff", L"vendor.Free AcquireCtrl", L"host.BringToTop",
                                                    L"host.Send " + std::to_wstring(Id(L"XRAY_TRANSFERRED"))}));
    ASSERT_EQ(host.sent.size(), 1u);
    // The message carries the patient number in wParam and nothing in lParam.
    EXPECT_EQ(host.sent[0].wParam, 12u);
    EXPECT_EQ(host.sent[0].lParam, 0);
    EXPECT_EQ(host.raised, std::vector<HostWindow>{4660});
    EXPECT_FALSE(form.HasAcquisitionControl());
    EXPECT_EQ(script.liveObjects, 0);
}

// Without HWND= the host window stays 0, and the closing must then skip both the raise and the
// message.
TEST_F(MainWindowBehaviourTest, ClosingWithoutHostWindowSendsAndRaisesNothing) {
    Start(L"PNR=12 OUTDIR=C:\\Xray\\");
    form.FormClose();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.raised.empty());
    EXPECT_TRUE(host.atoms.empty());
}

// HWND= is read before the bad number, so the window is known and raised. The messages were never
// registered, so there is no id to send.
TEST_F(MainWindowBehaviourTest, ClosingAfterBadPatientNumberRaisesTheHostButSendsNothing) {
    Start(L"HWND=4660 PNR=bad");
    form.FormClose();
    EXPECT_EQ(host.raised, std::vector<HostWindow>{4660});
    EXPECT_TRUE(host.sent.empty());
}

}  // namespace
}  // namespace marvessa
