// One thing at a time: events that arrive while a sensor call or a box runs its own message loop
// are turned away or carried out afterwards, and closing is never nested. A message with the host
// is no such work: the window never waits for the host, and what comes meanwhile runs at once. The
// end of the session lets such work go on to its end, its image filed and announced, and the host
// hears of the end after it; only work that waits for the operator (a box, the settings dialog)
// cannot end now, and the host hears of the end at once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FormFixture;

// The work that runs a message loop of its own, and where that loop runs.
enum class Busy { ManualAcquire, SettingsDialog, TickAcquire, CopyWarning };
// What arrives while it does. The session events: Windows asks whether the session may end, then
// either cancels or ends it.
enum class Event { Close, Tick, Acquire, Settings, SwitchAutoAcquire, SessionEndAsked, SessionEndCancelled, SessionEnded };

const char* Name(Busy busy) {
    switch (busy) {
        case Busy::ManualAcquire: return "ManualAcquire";
        case Busy::SettingsDialog: return "SettingsDialog";
        case Busy::TickAcquire: return "TickAcquire";
        case Busy::CopyWarning: return "CopyWarning";
    }
    return "";
}

const char* Name(Event event) {
    switch (event) {
        case Event::Close: return "Close";
        case Event::Tick: return "Tick";
        case Event::Acquire: return "Acquire";
        case Event::Settings: return "Settings";
        case Event::SwitchAutoAcquire: return "SwitchAutoAcquire";
        case Event::SessionEndAsked: return "SessionEndAsked";
        case Event::SessionEndCancelled: return "SessionEndCancelled";
        case Event::SessionEnded: return "SessionEnded";
    }
    return "";
}

class OneAtATimeTest : public FormFixture {
protected:
    // Patient 12 into C:\Xray\ with a host window, the diagnostics view on and AutoAcquire on.
    void StartPolling() {
        StartWithHostAndDebugView();
        view.autoAcquireDown = true;
        form.SpeedButton1Click();
        ASSERT_TRUE(view.timerEnabled);
        log.calls.clear();
    }

    std::size_t Count(const std::wstring& call) const { return log.Count(call); }
    std::uint16_t Transferred() const { return Id(L"XRAY_TRANSFERRED"); }
    std::uint16_t NewImage() const { return Id(L"XRAY_NEW_IMAGE"); }

    void ExpectClosedOnceWithTransferredLast() {
        EXPECT_EQ(view.destroyCount, 1);
        EXPECT_EQ(Count(L"vendor.Free AcquireCtrl"), 1u);
        ASSERT_FALSE(host.sent.empty());
        EXPECT_EQ(host.SentWith(Transferred()).size(), 1u);
        EXPECT_EQ(host.sent.back().message, Transferred());
        // The window goes last; only the close's bounded wait for the host comes after it.
        auto last = log.calls.rbegin();
        while (last != log.calls.rend() && *last == L"host.Wait") ++last;
        ASSERT_NE(last, log.calls.rend());
        EXPECT_EQ(*last, L"view.Destroy");
        EXPECT_FALSE(form.HasAcquisitionControl());
    }
};

class EventWhileBusy : public OneAtATimeTest, public testing::WithParamInterface<std::tuple<Busy, Event>> {
protected:
    void Deliver(Event event) {
        switch (event) {
            case Event::Close: EXPECT_FALSE(form.CloseRequested()); break;  // remembered, not done
            case Event::Tick: form.Timer1Timer(); break;
            case Event::Acquire: form.Button2Click(); break;
            case Event::Settings: form.Button4Click(); break;
            case Event::SwitchAutoAcquire:
                view.autoAcquireDown = false;  // the toggle flips before its handler runs
                form.SpeedButton1Click();
                break;
            case Event::SessionEndAsked:
            case Event::SessionEndCancelled:
            case Event::SessionEnded:
                EXPECT_FALSE(form.SessionEndQueried());  // busy: the session must wait
                EXPECT_EQ(view.sessionEndBlockedBy, std::wstring(Reason(busy_)));
                EXPECT_TRUE(host.SentWith(Transferred()).empty());  // nothing closes on the question
                if (event == Event::SessionEndCancelled) {
                    form.SessionEndCancelled();
                    EXPECT_FALSE(view.sessionEndBlockedBy);
                }
                if (event == Event::SessionEnded) {
                    form.SessionEnds();
                    EXPECT_FALSE(view.sessionEndBlockedBy);
                    EXPECT_EQ(view.destroyCount, 0);
                    EXPECT_TRUE(form.HasAcquisitionControl());  // the work below still uses it
                    if (WaitsForTheOperator(busy_)) {
                        // That work ends only when its operator answers, who has gone with the
                        // session: the host is told before this returns.
                        ASSERT_FALSE(host.sent.empty());
                        EXPECT_EQ(host.sent.back().message, Transferred());
                        EXPECT_FALSE(view.timerEnabled);
                    } else {
                        // Returns at once; the work goes on and the host is told after it.
                        EXPECT_TRUE(host.SentWith(Transferred()).empty());
                    }
                }
                break;
        }
    }

    static std::wstring_view Reason(Busy busy) {
        switch (busy) {
            case Busy::ManualAcquire:
            case Busy::TickAcquire: return L"Receiving an X-ray image from the sensor";
            case Busy::SettingsDialog: return L"The X-ray sensor's settings dialog is open";
            case Busy::CopyWarning: return L"A message of the X-ray program waits for an answer";
        }
        return L"";
    }
    static bool WaitsForTheOperator(Busy busy) { return busy == Busy::SettingsDialog || busy == Busy::CopyWarning; }

    Busy busy_ = Busy::ManualAcquire;

    // Starts the busy work with `during` running inside its message loop.
    void RunBusy(Busy busy, const std::function<void()>& during) {
        busy_ = busy;
        switch (busy) {
            case Busy::ManualAcquire:
                script.whileRunning[L"AcquireImage"] = during;
                form.Button2Click();
                break;
            case Busy::SettingsDialog:
                script.whileRunning[L"ShowPropertiesDialog"] = during;
                form.Button4Click();
                break;
            case Busy::TickAcquire:
                script.statuses = {5, 7};
                script.whileRunning[L"AcquireImage"] = during;
                form.Timer1Timer();
                break;
            case Busy::CopyWarning:
                files.copyError = 5;
                dialogs.whileNextBoxIsOpen = during;
                form.Button2Click();
                break;
        }
    }

    static bool DeliversAnImage(Busy busy) { return busy == Busy::ManualAcquire || busy == Busy::TickAcquire; }
    static bool RunsAnAcquisition(Busy busy) { return DeliversAnImage(busy) || busy == Busy::CopyWarning; }
};

TEST_P(EventWhileBusy, IsTurnedAwayOrCarriedOutOnceTheWorkHasEnded) {
    const auto [busy, event] = GetParam();
    StartPolling();
    bool delivered = false;
    RunBusy(busy, [&] {
        delivered = true;
        Deliver(event);
    });
    ASSERT_TRUE(delivered);
    if (event == Event::SessionEnded && WaitsForTheOperator(busy)) {
        // The one message sent from inside the work's loop is the last one.
        EXPECT_EQ(log.Reentries(), 1u) << testing::PrintToString(log.calls);
        EXPECT_EQ(Count(L"REENTERED host.Send " + std::to_wstring(Transferred())), 1u);
    } else {
        EXPECT_EQ(log.Reentries(), 0u) << testing::PrintToString(log.calls);
    }
    if (busy == Busy::TickAcquire && (event == Event::Close || event == Event::SessionEnded)) {
        // The sensor said 5 at the tick: the close waits for its next status.
        EXPECT_EQ(view.destroyCount, 0);
        EXPECT_TRUE(view.timerEnabled);
        form.Timer1Timer();
    }
    if (busy == Busy::TickAcquire && event == Event::SessionEndAsked) {
        // Likewise the reason stays until the next status shows no image on its way.
        EXPECT_EQ(view.sessionEndBlockedBy, std::wstring(Reason(busy)));
        form.Timer1Timer();
    }
    EXPECT_EQ(Count(L"vendor.CreateDataFactory"), RunsAnAcquisition(busy) ? 1u : 0u);
    EXPECT_EQ(Count(L"vendor.ShowPropertiesDialog"), busy == Busy::SettingsDialog ? 1u : 0u);

    switch (event) {
        case Event::Close:
            ExpectClosedOnceWithTransferredLast();
            // The run finished first: its image was filed and announced, its objects released.
            EXPECT_EQ(host.SentWith(NewImage()).size(), DeliversAnImage(busy) ? 1u : 0u);
            if (RunsAnAcquisition(busy)) {
                EXPECT_LT(log.IndexOf(L"vendor.Release ImageObject"), log.IndexOf(L"vendor.Free AcquireCtrl"));
            }
            EXPECT_EQ(script.liveObjects, 0);
            break;
        case Event::SessionEnded:
            ExpectClosedOnceWithTransferredLast();
            // The work went on to its end without the operator: an image it got is filed and
            // announced before XRAY_TRANSFERRED, and no further box opened.
            EXPECT_EQ(host.SentWith(NewImage()).size(), DeliversAnImage(busy) ? 1u : 0u);
            EXPECT_EQ(files.HasFile(L"C:\\Xray\\12\\Rtg12_1.dcm"), DeliversAnImage(busy));
            EXPECT_EQ(dialogs.warnings.size(), busy == Busy::CopyWarning ? 1u : 0u);
            if (RunsAnAcquisition(busy)) {
                EXPECT_LT(log.IndexOf(L"vendor.Release ImageObject"), log.IndexOf(L"vendor.Free AcquireCtrl"));
            }
            EXPECT_FALSE(view.timerEnabled);
            EXPECT_EQ(script.liveObjects, 0);
            EXPECT_FALSE(view.sessionEndBlockedBy);
            break;
        case Event::SessionEndAsked:
        case Event::SessionEndCancelled:
            // Only a question: the work's image is announced, the reason goes with the work and
            // the program stays.
            EXPECT_EQ(host.SentWith(NewImage()).size(), DeliversAnImage(busy) ? 1u : 0u);
            EXPECT_FALSE(view.sessionEndBlockedBy);
            EXPECT_EQ(Count(L"view.AllowSessionEnd"), 1u);
            [[fallthrough]];
        case Event::Tick:
        case Event::Acquire:
        case Event::Settings: {
            EXPECT_EQ(view.destroyCount, 0);
            EXPECT_TRUE(host.SentWith(Transferred()).empty());
            // Polling goes on as the toggle says.
            EXPECT_TRUE(view.timerEnabled);
            const std::size_t polls = Count(L"vendor.GetImageStatus");
            form.Timer1Timer();
            EXPECT_EQ(Count(L"vendor.GetImageStatus"), polls + 1);
            break;
        }
        case Event::SwitchAutoAcquire:
            // Switched off once the work had ended: both writes of false, the timer stopped.
            EXPECT_EQ(Count(L"vendor.AutoAcquire 0"), 2u);
            EXPECT_FALSE(view.timerEnabled);
            EXPECT_EQ(view.statusColour, clBtnFace);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventWhileBusy,
    testing::Combine(testing::Values(Busy::ManualAcquire, Busy::SettingsDialog, Busy::TickAcquire, Busy::CopyWarning),
                     testing::Values(Event::Close, Event::Tick, Event::Acquire, Event::Settings,
                                     Event::SwitchAutoAcquire, Event::SessionEndAsked, Event::SessionEndCancelled,
                                     Event::SessionEnded)),
    [](const auto& info) {
        return std::string(Name(std::get<0>(info.param))) + "_" + Name(std::get<1>(info.param));
    });

TEST_F(OneAtATimeTest, ManyCloseRequestsWhileBusyCloseOnce) {
    StartWithHostAndDebugView();
    script.whileRunning[L"AcquireImage"] = [&] {
        form.CloseRequested();
        view.Close();  // the Close button's way
        form.Button7Click();
    };
    view.onClose = [&] { form.CloseRequested(); };
    form.Button2Click();
    ExpectClosedOnceWithTransferredLast();
    EXPECT_EQ(log.Reentries(), 0u);
    EXPECT_TRUE(form.CloseRequested());  // a late request finds the window closed
    EXPECT_EQ(view.destroyCount, 1);
    EXPECT_EQ(host.SentWith(Transferred()).size(), 1u);
}

TEST_F(OneAtATimeTest, AHostThatAnswersTransferredWithCloseGetsOneTransferred) {
    StartWithHostAndDebugView();
    host.busy = true;
    host.answersWithinMs = 200;
    // The host's WM_CLOSE from its XRAY_TRANSFERRED handler, which runs while the close waits.
    host.duringWait = [&] { EXPECT_TRUE(form.CloseRequested()); };
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_FALSE(host.HasMessage());
    ExpectClosedOnceWithTransferredLast();
    EXPECT_EQ(log.Reentries(), 0u);
}

// While the host has a message (its handler takes long), the window's thread is free: events are
// carried out at once, the messages they give wait behind the one with the host, in order.
class EventWhileTheHostHasAMessage : public OneAtATimeTest, public testing::WithParamInterface<Event> {};

TEST_P(EventWhileTheHostHasAMessage, IsCarriedOutAtOnceAndItsMessagesWaitInOrder) {
    StartPolling();
    host.busy = true;
    script.statuses = {6, 7};
    form.Timer1Timer();  // "Preparing, wait..." goes to the host, which takes its time
    ASSERT_TRUE(host.HasMessage());
    EXPECT_FALSE(form.IsBusy());
    const std::size_t polls = Count(L"vendor.GetImageStatus");
    switch (GetParam()) {
        case Event::Tick:
            form.Timer1Timer();  // status 7: a new text, which waits
            EXPECT_EQ(Count(L"vendor.GetImageStatus"), polls + 1);
            break;
        case Event::Acquire:
            form.Button2Click();
            EXPECT_TRUE(files.HasFile(L"C:\\Xray\\12\\Rtg12_1.dcm"));
            break;
        case Event::Settings:
            form.Button4Click();
            EXPECT_EQ(Count(L"vendor.ShowPropertiesDialog"), 1u);
            break;
        case Event::SessionEndAsked:
            EXPECT_TRUE(form.SessionEndQueried());  // nothing runs: the session may end
            break;
        case Event::Close:
            EXPECT_TRUE(form.CloseRequested());  // at once, not remembered
            EXPECT_EQ(view.destroyCount, 1);
            break;
        default: break;
    }
    EXPECT_FALSE(host.startedWhileWithHost) << "a second message began before the host answered the first";
    EXPECT_EQ(host.sent.size(), 1u);
    if (GetParam() == Event::Close) {
        // The close waited, bounded, and gave up what the host had not taken.
        EXPECT_EQ(host.SentWith(Transferred()).size(), 0u);
        EXPECT_LE(host.clock, kCloseHostWaitMs);
        return;
    }
    while (host.Answer()) form.HostAnswered();  // the host works through them, one at a time
    std::vector<std::uint16_t> order;
    for (const auto& sent : host.sent) order.push_back(sent.message);
    std::vector<std::uint16_t> expected{Id(L"XRAY_STATUS_CHANGED")};
    if (GetParam() == Event::Tick) expected.push_back(Id(L"XRAY_STATUS_CHANGED"));
    if (GetParam() == Event::Acquire) expected.push_back(NewImage());
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(host.startedWhileWithHost);
}

INSTANTIATE_TEST_SUITE_P(Table, EventWhileTheHostHasAMessage,
                         testing::Values(Event::Tick, Event::Acquire, Event::Settings, Event::SessionEndAsked,
                                         Event::Close),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST_F(OneAtATimeTest, TheLastChoiceOfTheToggleWinsAndIsWrittenOnce) {
    StartWithHostAndDebugView();
    script.whileRunning[L"AcquireImage"] = [&] {
        for (bool down : {true, false, true}) {
            view.autoAcquireDown = down;
            form.SpeedButton1Click();
        }
    };
    form.Button2Click();
    EXPECT_EQ(log.Reentries(), 0u);
    EXPECT_EQ(Count(L"vendor.AutoAcquire -1"), 1u);
    EXPECT_EQ(Count(L"vendor.AutoAcquire 0"), 0u);
    EXPECT_GT(log.IndexOf(L"vendor.AutoAcquire -1"), log.IndexOf(L"vendor.Release ImageObject"));
    EXPECT_TRUE(view.timerEnabled);
}

TEST_F(OneAtATimeTest, ACloseWinsOverAPendingSwitch) {
    StartWithHostAndDebugView();
    script.whileRunning[L"AcquireImage"] = [&] {
        view.autoAcquireDown = true;
        form.SpeedButton1Click();
        form.CloseRequested();
    };
    form.Button2Click();
    EXPECT_EQ(Count(L"vendor.AutoAcquire -1"), 0u);
    ExpectClosedOnceWithTransferredLast();
}

TEST_F(OneAtATimeTest, ACloseDuringAStartUpWarningClosesWhenStartUpHasEnded) {
    dialogs.whileNextBoxIsOpen = [&] { EXPECT_FALSE(form.CloseRequested()); };
    Start(L"PNR=12 HWND=4660");  // no OUTDIR=: the destination warning
    EXPECT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_TRUE(log.IndexOf(L"vendor.USBAutoDetect -1") < log.IndexOf(L"vendor.Free AcquireCtrl"));
    ExpectClosedOnceWithTransferredLast();
    form.FormShow();  // the window is gone: nothing more starts
    EXPECT_FALSE(view.autoAcquireDown);
    EXPECT_EQ(view.clientHeight, 102);
}

TEST_F(OneAtATimeTest, AfterAnUnexpectedErrorTheCloseWaitsForTheErrorBox) {
    StartWithHostAndDebugView();
    script.whileRunning[L"AcquireImage"] = [&] {
        form.CloseRequested();
        throw std::runtime_error("access violation");
    };
    EXPECT_THROW(form.Button2Click(), std::runtime_error);
    EXPECT_EQ(script.liveObjects, 1);  // only the control: the run released its objects
    EXPECT_EQ(view.destroyCount, 0);
    EXPECT_FALSE(form.IsBusy());
    form.Dialogs().ShowError(L"access violation.");  // the window's top-level error box
    ExpectClosedOnceWithTransferredLast();
}

TEST_F(OneAtATimeTest, NothingStartsWhileABoxIsOpen) {
    Start(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    form.FormShow();
    script.failures[L"AcquireImage"] = L"No exposure";
    script.failOnCall[L"AcquireImage"] = 1;
    dialogs.whileNextBoxIsOpen = [&] {
        form.Button2Click();
        form.Button4Click();
        form.Timer1Timer();
    };
    form.Button2Click();  // the error box of the failed run
    EXPECT_EQ(dialogs.warnings, std::vector<std::wstring>{L"Error in AcquireImage: No exposure"});
    EXPECT_EQ(log.Reentries(), 0u);
    EXPECT_EQ(Count(L"vendor.CreateDataFactory"), 1u);
    EXPECT_EQ(Count(L"vendor.ShowPropertiesDialog"), 0u);
    EXPECT_EQ(Count(L"vendor.GetImageStatus"), 0u);
}

}  // namespace
}  // namespace marvessa
