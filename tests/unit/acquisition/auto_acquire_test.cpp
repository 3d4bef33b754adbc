// AutoAcquire: the toggle, the poll tick, the status table and the status display.
#include <gtest/gtest.h>

#include "acquisition/status_table.h"
#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FormFixture;

// Plays the operator's toggle and the poll timer against fakes and checks what reaches the status
// panel, the list, the host and the vendor's control, after checking the status table on its own.
// A test starts the form, scripts the codes the sensor will give, switches on and calls the tick
// itself, so no real timer runs. Vendor and view calls go to one log, by which their order is
// compared. Some tests clear that log midway, so that the calls of one step are compared alone.
struct StatusCase {
    std::int32_t code;
    std::wstring text;
    Colour colour;
};

TEST(StatusTable, GivesTheTextAndColourOfEveryCode) {
    // The colours are bare numbers, the form in which the host gets them. The tests below pair
    // them with the view's names: 32768 with clGreen, 8388608 with clNavy, 128 with clMaroon,
    // 65280 with clLime.
    const StatusCase table[] = {
        {0, L"Not implemented", 128},
        {1, L"No Sensor attached", 128},
        {2, L"Firmware not loaded in USB Remote", 128},
        {3, L"Sensor does not support Auto Acquire", 128},
        {4, L"Firmware is corrupt or is an old version that does not support Auto Acquire", 128},
        {5, L"New Image available", 65535},
        {6, L"Preparing, wait...", 4227327},
        {7, L"Sensor is waiting for exposure", 32768},
        {8, L"Settings changed", 8388608},
        {9, L"", 32768},
        {10, L"Downloading image", 65280},
        {11, L"No calibration data found for the connected Sensor", 128},
    };
    for (const StatusCase& row : table) {
        const StatusRow* found = StatusRowFor(row.code);
        // ASSERT, not EXPECT: the next lines read through the pointer.
        ASSERT_NE(found, nullptr) << row.code;
        EXPECT_EQ(found->text, row.text) << row.code;
        EXPECT_EQ(found->colour, row.colour) << row.code;
    }
    // 12 is the first code past the table. The lowest 32-bit value is written as a subtraction
    // because the literal 2147483648 does not fit an int, and the list needs one type throughout.
    for (const std::int32_t ignored : {12, -1, 100, -2147483647 - 1, 2147483647}) EXPECT_EQ(StatusRowFor(ignored), nullptr);
}

class AutoAcquireTest : public FormFixture {
protected:
    // The same handler serves on and off and takes no argument, so the button's new position must
    // be set before the click.
    void SwitchOn() {
        view.autoAcquireDown = true;
        form.SpeedButton1Click();
    }
    void SwitchOff() {
        view.autoAcquireDown = false;
        form.SpeedButton1Click();
    }
    // Calls the handler whether or not the timer is enabled, so a test that is about polling going
    // on or stopping must look at view.timerEnabled itself.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) form.Timer1Timer();
    }
    // Keeps the order of sending. The colour travels in wParam and the text as an atom; a message
    // without text gives nullopt, not an empty string.
    std::vector<std::pair<Colour, std::optional<std::wstring>>> StatusMessages() const {
        std::vector<std::pair<Colour, std::optional<std::wstring>>> result;
        for (const auto& m : host.SentWith(Id(L"XRAY_STATUS_CHANGED")))
            result.emplace_back(static_cast<Colour>(m.wParam), m.atomText);
        return result;
    }
    using Statuses = std::vector<std::pair<Colour, std::optional<std::wstring>>>;
};

TEST_F(AutoAcquireTest, SwitchingOnLogsEmptiesWritesTheControlThenStartsTheTimer) {
    StartWithHostAndDebugView();
    SwitchOn();
    EXPECT_EQ(view.listLines, std::vector<std::wstring>{L"AutoAcquire enabled"});
    // The control is written before the timer starts, so a refused write leaves no timer polling a
    // control that was not switched on.
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"vendor.AutoAcquire -1", L"view.TimerOn"}));
}

TEST_F(AutoAcquireTest, SwitchingOffFollowsItsOrderAndSendsNothing) {
    StartWithHostAndDebugView();
    SwitchOn();
    Ticks(1);
    log.calls.clear();
    host.sent.clear();
    SwitchOff();
    EXPECT_EQ(view.listLines.back(), L"AutoAcquire disabled");
    // The first write of 0 comes before the timer stops; if it fails, the rest is not reached, as
    // a later test shows.
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"vendor.AutoAcquire 0", L"view.TimerOff",
                                                    L"view.SetStatusColour " + std::to_wstring(clBtnFace),
                                                    L"vendor.AutoAcquire 0"}));
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(AutoAcquireTest, SwitchingOnWhileStatus9ChangesNothing) {
    StartWithHostAndDebugView();
    script.statuses = {9};
    SwitchOn();
    Ticks(3);
    // Code 9 as the first status leaves the panel in its neutral colour and sends nothing, unlike
    // 9 after 7 in the next test.
    EXPECT_EQ(view.statusColour, clBtnFace);
    EXPECT_EQ(view.listLines, std::vector<std::wstring>{L"AutoAcquire enabled"});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(view.timerEnabled);
}

TEST_F(AutoAcquireTest, Status7Then9SendsGreenWithoutText) {
    StartWithHostAndDebugView();
    script.statuses = {7, 9};
    SwitchOn();
    Ticks(2);
    EXPECT_EQ(StatusMessages(), (Statuses{{32768, L"Sensor is waiting for exposure"}, {32768, std::nullopt}}));
    EXPECT_EQ(view.statusColour, clGreen);
    EXPECT_EQ(view.listLines.back(), L"Sensor is waiting for exposure");  // the empty text is not logged
}

TEST_F(AutoAcquireTest, SameCodeOnManyTicksIsShownLoggedAndSentOnce) {
    StartWithHostAndDebugView();
    // The script repeats its last code, so this single entry serves all twenty ticks.
    script.statuses = {8};
    SwitchOn();
    Ticks(20);
    EXPECT_EQ(StatusMessages(), (Statuses{{8388608, L"Settings changed"}}));
    EXPECT_EQ(view.colourChanges, std::vector<Colour>{clNavy});
    EXPECT_EQ(std::count(view.listLines.begin(), view.listLines.end(), L"Settings changed"), 1);
}

TEST_F(AutoAcquireTest, Status5OnConsecutiveTicksAcquiresOnEachTickAndReportsOnce) {
    StartWithHostAndDebugView();
    script.statuses = {7, 5, 5, 5, 7};
    SwitchOn();
    Ticks(5);
    EXPECT_EQ(StatusMessages(), (Statuses{{32768, L"Sensor is waiting for exposure"},
                                          {65535, L"New Image available"},
                                          {32768, L"Sensor is waiting for exposure"}}));
    // Acquiring hangs on the code of the tick, reporting on a change of code: the ticks 7, 5, 5,
    // 5, 7 give three acquisitions but only three status messages, with a single one for the run
    // of fives.
    EXPECT_EQ(log.Count(L"vendor.AcquireImage"), 3u);
    EXPECT_EQ(host.SentWith(Id(L"XRAY_NEW_IMAGE")).size(), 3u);
    EXPECT_TRUE(files.HasFile(L"C:\\Xray\\12\\Rtg12_3.dcm"));
    // The host hears of the new image's status before the image itself.
    const auto newImageStatus = std::find_if(host.sent.begin(), host.sent.end(), [&](const auto& m) {
        return m.atomText == std::optional<std::wstring>(L"New Image available");
    });
    const auto firstImage = std::find_if(host.sent.begin(), host.sent.end(),
                                         [&](const auto& m) { return m.message == Id(L"XRAY_NEW_IMAGE"); });
    // Had the status message been missing, its iterator would be the end and the comparison would
    // fail; that images were sent is settled by the count above.
    EXPECT_LT(newImageStatus, firstImage);
}

TEST_F(AutoAcquireTest, TheTimerIsOffDuringATickAndFollowsTheToggleAfterIt) {
    StartWithHostAndDebugView();
    script.statuses = {5};
    SwitchOn();
    log.calls.clear();
    Ticks(1);
    EXPECT_EQ(log.calls.front(), L"view.TimerOff");
    // The timer goes off before the vendor is first asked, so a slow acquisition cannot be entered
    // again by the next tick.
    EXPECT_LT(log.IndexOf(L"view.TimerOff"), log.IndexOf(L"vendor.GetImageStatus"));
    EXPECT_EQ(log.calls.back(), L"view.TimerOn");
    EXPECT_EQ(log.Count(L"view.TimerOn"), 1u);  // not re-enabled while the acquisition ran

    // Only the position changes and no click handler runs, so the timer can stay off only because
    // the tick itself looks at the toggle.
    view.autoAcquireDown = false;  // released during the tick
    Ticks(1);
    EXPECT_FALSE(view.timerEnabled);
}

TEST_F(AutoAcquireTest, CodesOutsideTheTableAreIgnoredAndPollingGoesOn) {
    StartWithHostAndDebugView();
    script.statuses = {7, 12, -1, 2147483647, 7};
    SwitchOn();
    Ticks(5);
    // The ignored codes do not disturb the remembered status either: if 12 or -1 had replaced it,
    // the second 7 would count as new and be sent again.
    EXPECT_EQ(StatusMessages().size(), 1u);
    EXPECT_EQ(view.colourChanges, std::vector<Colour>{clGreen});
    EXPECT_TRUE(view.timerEnabled);
}

TEST_F(AutoAcquireTest, OffAndOnAgainReportsTheSameStatusAgain) {
    StartWithHostAndDebugView();
    script.statuses = {7};
    SwitchOn();
    Ticks(2);
    SwitchOff();
    EXPECT_EQ(view.statusColour, clBtnFace);
    SwitchOn();
    Ticks(2);
    // Switching off forgets the last status. Without that the second 7 would count as unchanged,
    // and the panel would stay neutral while the sensor waits.
    EXPECT_EQ(StatusMessages(), (Statuses{{32768, L"Sensor is waiting for exposure"}, {32768, L"Sensor is waiting for exposure"}}));
    EXPECT_EQ(view.statusColour, clGreen);
}

TEST_F(AutoAcquireTest, RecurringErrorIsShownOnceAsMaroonStatusThenReplaced) {
    StartWithHostAndDebugView();
    script.failures[L"GetImageStatus"] = L"Sensor disconnected";
    SwitchOn();
    Ticks(4);
    script.failures.clear();
    Ticks(1);
    // An error's text is treated like a status: four failing ticks with the same text make one
    // message, and the first good tick replaces it.
    EXPECT_EQ(StatusMessages(), (Statuses{{128, L"Sensor disconnected"}, {32768, L"Sensor is waiting for exposure"}}));
    EXPECT_TRUE(dialogs.warnings.empty());  // shown as a status, never as a box
    EXPECT_EQ(view.colourChanges, (std::vector<Colour>{clMaroon, clGreen}));
    EXPECT_TRUE(view.timerEnabled);
}

TEST_F(AutoAcquireTest, ErrorWithTheViewOffBecomesNoWarningBox) {
    Start(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    // The debug view is not enabled in this test, yet the host must still hear of the error.
    form.FormShow();
    script.failures[L"GetImageStatus"] = L"Sensor disconnected";
    SwitchOn();
    Ticks(2);
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_EQ(StatusMessages(), (Statuses{{128, L"Sensor disconnected"}}));
}

TEST_F(AutoAcquireTest, FailingWriteWhenSwitchingOnLeavesTheTimerOff) {
    StartWithHostAndDebugView();
    script.failures[L"AutoAcquire"] = L"Not supported";
    SwitchOn();
    // The line for switching on is written before the control is, so it stands in the list even
    // though the write failed. The toggle stays down while the timer stays off.
    EXPECT_EQ(view.listLines, (std::vector<std::wstring>{L"AutoAcquire enabled", L"Error in AutoAcquire.Enable: Not supported"}));
    EXPECT_TRUE(view.autoAcquireDown);
    EXPECT_FALSE(view.timerEnabled);
}

TEST_F(AutoAcquireTest, FailingFirstWriteWhenSwitchingOffLetsOneMoreTickRunThenStops) {
    StartWithHostAndDebugView();
    script.statuses = {7};
    SwitchOn();
    Ticks(1);
    script.failures[L"AutoAcquire"] = L"Busy";
    SwitchOff();
    EXPECT_EQ(view.listLines.back(), L"Error in AutoAcquire.Enable: Busy");
    // The failed write cut the switching off short, before the timer and the panel were touched.
    // The next tick finds the toggle up and does not start the timer again, which ends the
    // polling.
    EXPECT_TRUE(view.timerEnabled);
    EXPECT_EQ(view.statusColour, clGreen);
    Ticks(1);
    EXPECT_FALSE(view.timerEnabled);
}

TEST_F(AutoAcquireTest, StartedWithAutoAcquireTheToggleIsDownAfterTheFirstShow) {
    const std::wstring waiting = files.WaitingFolderOf(L"C:\\Xray\\");
    Start(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\ AUTOACQUIRE=TRUE");
    EXPECT_TRUE(log.Has(L"files.ListEntries " + waiting + L"RTG_IO_*.dcm"));
    // Start-up's own calls are dropped here, so that the comparison below covers the first show
    // alone.
    log.calls.clear();
    form.FormShow();
    EXPECT_TRUE(view.autoAcquireDown);
    EXPECT_TRUE(view.timerEnabled);
    // Start-up looked for images that wait, in the folder of this run's destination, and found
    // none: the first show looks no further.
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"vendor.AutoAcquire -1", L"view.TimerOn"}));
    EXPECT_EQ(view.clientHeight, 101);
}

TEST_F(AutoAcquireTest, WithoutHostWindowThePanelAndListStillWork) {
    Start(L"PNR=12 OUTDIR=C:\\Xray\\");
    form.FormShow();
    form.EnableDebugView();
    script.statuses = {10};
    SwitchOn();
    Ticks(1);
    EXPECT_EQ(view.statusColour, clLime);
    EXPECT_EQ(view.listLines.back(), L"Downloading image");
    // No HWND was given, so the status has no receiver; panel and list must not depend on one.
    EXPECT_TRUE(host.sent.empty());
}

}  // namespace
}  // namespace marvessa
