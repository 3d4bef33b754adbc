// Every move of the closing stages, as a table: the stage, the event, what runs and whether the
// sensor has an image on its way, against the stage reached and what the form has to do. And the
// bounded watch of the sensor's statuses.
#include <gtest/gtest.h>

#include <string>

#include "app/closing_state.h"

namespace marvessa {
namespace {

using Stage = ClosingStage;
using Event = ClosingEvent;
using Action = ClosingAction;

// What runs at the event.
// A message to the host is no work of the window's thread: it never waits for the host.
enum class Now { Idle, Acquiring, Filing, Box, Settings };

ClosingInputs Inputs(Now now, bool sensorImageOnItsWay) {
    switch (now) {
        case Now::Idle: return {false, BusyWork::Other, sensorImageOnItsWay};
        case Now::Acquiring: return {true, BusyWork::ReceivingImage, sensorImageOnItsWay};
        case Now::Filing: return {true, BusyWork::FilingImage, sensorImageOnItsWay};
        case Now::Box: return {true, BusyWork::MessageBox, sensorImageOnItsWay};
        case Now::Settings: return {true, BusyWork::SettingsDialog, sensorImageOnItsWay};
    }
    return {};
}

struct Move {
    Stage stage;
    Event event;
    Now now;
    bool sensor;  // an image on its way (status 10 or 5)
    Stage next;
    Action action;
};

// clang-format off
const Move kMoves[] = {
    // A close: at once when nothing runs and no image is on its way; otherwise it waits.
    {Stage::Open, Event::CloseRequested, Now::Idle,        false, Stage::Closed,             Action::CloseNow},
    {Stage::Open, Event::CloseRequested, Now::Idle,        true,  Stage::SensorImageAwaited, Action::None},
    {Stage::Open, Event::CloseRequested, Now::Acquiring,   false, Stage::CloseWaiting,       Action::None},
    {Stage::Open, Event::CloseRequested, Now::Box,         true,  Stage::CloseWaiting,       Action::None},
    // The question: no while anything runs or an image is on its way; nothing moves.
    {Stage::Open, Event::SessionEndQueried, Now::Idle,     false, Stage::Open,               Action::None},
    {Stage::Open, Event::SessionEndQueried, Now::Idle,     true,  Stage::Open,               Action::RefuseSessionEnd},
    {Stage::Open, Event::SessionEndQueried, Now::Settings, false, Stage::Open,               Action::RefuseSessionEnd},
    // The session ends: work that carries an image, or the sensor's image, goes on first; work
    // that waits for the operator cannot, so the host is told at once.
    {Stage::Open, Event::SessionEnds, Now::Idle,           false, Stage::Closed,             Action::CloseNow},
    {Stage::Open, Event::SessionEnds, Now::Idle,           true,  Stage::SessionEnding,      Action::None},
    {Stage::Open, Event::SessionEnds, Now::Acquiring,      false, Stage::SessionEnding,      Action::None},
    {Stage::Open, Event::SessionEnds, Now::Filing,         false, Stage::SessionEnding,      Action::None},
    {Stage::Open, Event::SessionEnds, Now::Box,            false, Stage::Closing,            Action::CloseBeneathWork},
    {Stage::Open, Event::SessionEnds, Now::Settings,       true,  Stage::Closing,            Action::CloseBeneathWork},
    {Stage::Open, Event::SessionEndCancelled, Now::Acquiring, true, Stage::Open,             Action::None},
    // A quit ends the message loop: nothing can be waited for.
    {Stage::Open, Event::QuitReceived, Now::Idle,          true,  Stage::Closed,             Action::CloseNow},
    {Stage::Open, Event::QuitReceived, Now::Acquiring,     false, Stage::Closing,            Action::CloseBeneathWork},
    {Stage::Open, Event::WorkEnded, Now::Idle,             true,  Stage::Open,               Action::None},
    {Stage::Open, Event::SensorWaitExpired, Now::Idle,     false, Stage::Open,               Action::None},

    // A close waiting for the work: the sensor's image after it, then the close.
    {Stage::CloseWaiting, Event::WorkEnded, Now::Idle,     false, Stage::Closed,             Action::CloseNow},
    {Stage::CloseWaiting, Event::WorkEnded, Now::Idle,     true,  Stage::SensorImageAwaited, Action::None},
    {Stage::CloseWaiting, Event::CloseRequested, Now::Acquiring, false, Stage::CloseWaiting, Action::None},
    {Stage::CloseWaiting, Event::SessionEndQueried, Now::Filing, false, Stage::CloseWaiting, Action::RefuseSessionEnd},
    {Stage::CloseWaiting, Event::SessionEndCancelled, Now::Acquiring, false, Stage::CloseWaiting, Action::None},
    {Stage::CloseWaiting, Event::SessionEnds, Now::Acquiring, false, Stage::SessionEnding,   Action::None},
    {Stage::CloseWaiting, Event::SessionEnds, Now::Box,    false, Stage::Closing,            Action::CloseBeneathWork},
    {Stage::CloseWaiting, Event::SensorWaitExpired, Now::Acquiring, false, Stage::CloseWaiting, Action::None},

    // Waiting for the sensor's image: each poll's end looks again; the bounded wait ends it.
    {Stage::SensorImageAwaited, Event::WorkEnded, Now::Idle, true,  Stage::SensorImageAwaited, Action::None},
    {Stage::SensorImageAwaited, Event::WorkEnded, Now::Idle, false, Stage::Closed,           Action::CloseNow},
    {Stage::SensorImageAwaited, Event::SensorWaitExpired, Now::Idle, false, Stage::Closed,   Action::CloseNow},
    {Stage::SensorImageAwaited, Event::SensorWaitExpired, Now::Acquiring, false, Stage::SensorImageAwaited, Action::None},
    {Stage::SensorImageAwaited, Event::CloseRequested, Now::Idle, true, Stage::SensorImageAwaited, Action::None},
    {Stage::SensorImageAwaited, Event::SessionEndQueried, Now::Idle, true, Stage::SensorImageAwaited, Action::RefuseSessionEnd},
    {Stage::SensorImageAwaited, Event::SessionEnds, Now::Idle, true, Stage::SessionEnding,   Action::None},
    {Stage::SensorImageAwaited, Event::SessionEnds, Now::Idle, false, Stage::Closed,         Action::CloseNow},
    {Stage::SensorImageAwaited, Event::QuitReceived, Now::Idle, true, Stage::Closed,         Action::CloseNow},

    // The session has ended: the work and the sensor's image go on, then the close.
    {Stage::SessionEnding, Event::WorkEnded, Now::Idle,    false, Stage::Closed,             Action::CloseNow},
    {Stage::SessionEnding, Event::WorkEnded, Now::Idle,    true,  Stage::SessionEnding,      Action::None},
    {Stage::SessionEnding, Event::SensorWaitExpired, Now::Idle, false, Stage::Closed,        Action::CloseNow},
    {Stage::SessionEnding, Event::CloseRequested, Now::Filing, false, Stage::SessionEnding,  Action::None},
    {Stage::SessionEnding, Event::SessionEnds, Now::Filing, false, Stage::SessionEnding,     Action::None},
    {Stage::SessionEnding, Event::SessionEndCancelled, Now::Idle, true, Stage::SessionEnding, Action::None},
    {Stage::SessionEnding, Event::QuitReceived, Now::Filing, false, Stage::Closing,          Action::CloseBeneathWork},

    // The host has been told: only the end of the work beneath is still awaited.
    {Stage::Closing, Event::WorkEnded, Now::Idle,          true,  Stage::Closed,             Action::FinishClosing},
    {Stage::Closing, Event::WorkEnded, Now::Box,           false, Stage::Closing,            Action::None},
    {Stage::Closing, Event::CloseRequested, Now::Box,      false, Stage::Closing,            Action::None},
    {Stage::Closing, Event::SessionEndQueried, Now::Box,   true,  Stage::Closing,            Action::None},
    {Stage::Closing, Event::SessionEnds, Now::Box,         false, Stage::Closing,            Action::None},
    {Stage::Closing, Event::QuitReceived, Now::Box,        false, Stage::Closing,            Action::None},
    {Stage::Closed, Event::CloseRequested, Now::Idle,      true,  Stage::Closed,             Action::None},
    {Stage::Closed, Event::SessionEndQueried, Now::Idle,   true,  Stage::Closed,             Action::None},
    {Stage::Closed, Event::WorkEnded, Now::Idle,           false, Stage::Closed,             Action::None},
};
// clang-format on

void PrintTo(const Move& move, std::ostream* out) {
    *out << "stage " << static_cast<int>(move.stage) << ", event " << static_cast<int>(move.event) << ", now "
         << static_cast<int>(move.now) << ", sensor " << move.sensor;
}

class ClosingMove : public testing::TestWithParam<Move> {};

TEST_P(ClosingMove, ReachesItsStageWithItsAction) {
    const Move& move = GetParam();
    const ClosingStep step = NextClosingStep(move.stage, move.event, Inputs(move.now, move.sensor));
    EXPECT_EQ(static_cast<int>(step.stage), static_cast<int>(move.next));
    EXPECT_EQ(static_cast<int>(step.action), static_cast<int>(move.action));
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingMove, testing::ValuesIn(kMoves));

// Whatever comes, a program that has told the host stays told, and one that has closed stays closed.
TEST(ClosingStages, NeverGoBack) {
    const Event events[] = {Event::CloseRequested, Event::SessionEndQueried, Event::SessionEnds,
                            Event::SessionEndCancelled, Event::QuitReceived, Event::WorkEnded,
                            Event::SensorWaitExpired};
    const Now nows[] = {Now::Idle, Now::Acquiring, Now::Filing, Now::Box, Now::Settings};
    for (Stage stage : {Stage::Open, Stage::SensorImageAwaited, Stage::CloseWaiting, Stage::SessionEnding,
                        Stage::Closing, Stage::Closed}) {
        for (Event event : events) {
            for (Now now : nows) {
                for (bool sensor : {false, true}) {
                    const ClosingStep step = NextClosingStep(stage, event, Inputs(now, sensor));
                    SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(stage) << " event "
                                                    << static_cast<int>(event) << " now " << static_cast<int>(now)
                                                    << " sensor " << sensor);
                    if (HostToldOfEnd(stage)) {
                        EXPECT_TRUE(HostToldOfEnd(step.stage));
                    }
                    if (stage == Stage::Closed) {
                        EXPECT_EQ(step.action, Action::None);
                    }
                    // The host is never told while work that carries an image still runs,
                    // unless the message loop itself ends.
                    if ((now == Now::Acquiring || now == Now::Filing) && event != Event::QuitReceived &&
                        !HostToldOfEnd(stage)) {
                        EXPECT_FALSE(HostToldOfEnd(step.stage));
                    }
                    // Nor while the sensor's image is on its way and nothing waits for the operator.
                    if (sensor && (now == Now::Idle || now == Now::Acquiring) &&
                        event != Event::QuitReceived && event != Event::SensorWaitExpired && !HostToldOfEnd(stage)) {
                        EXPECT_FALSE(HostToldOfEnd(step.stage));
                    }
                    // The window never goes beneath running work.
                    if (now != Now::Idle) {
                        EXPECT_NE(step.action, Action::CloseNow);
                        EXPECT_NE(step.action, Action::FinishClosing);
                    }
                }
            }
        }
    }
}

struct ReasonCase {
    Now now;
    bool sensor, receiving, filing;
    std::wstring_view reason;
};

TEST(SessionEndBlockReason, SaysWhatTheProgramDoes) {
    const ReasonCase cases[] = {
        {Now::Idle, true, false, false, L"Receiving an X-ray image from the sensor"},
        {Now::Acquiring, false, true, false, L"Receiving an X-ray image from the sensor"},
        {Now::Filing, false, false, true, L"Filing an X-ray image"},
        {Now::Box, false, false, false, L"A message of the X-ray program waits for an answer"},
        {Now::Box, true, false, true, L"A message of the X-ray program waits for an answer"},
        {Now::Settings, true, false, false, L"The X-ray sensor's settings dialog is open"},
        {Now::Idle, false, false, false, L"Waiting for the X-ray sensor's software"},  // a poll, a switch
    };
    for (const ReasonCase& c : cases) {
        EXPECT_EQ(SessionEndBlockReason(Inputs(c.now, c.sensor), c.receiving, c.filing), c.reason)
            << static_cast<int>(c.now) << " " << c.sensor;
    }
}

TEST(SensorImageWatch, CountsTenAndFiveUntilGivenUpAndAChangeStartsAnew) {
    SensorImageWatch watch;
    EXPECT_FALSE(watch.ImageOnItsWay());
    EXPECT_TRUE(watch.Read(7));
    EXPECT_FALSE(watch.ImageOnItsWay());
    EXPECT_TRUE(watch.Read(10));
    EXPECT_TRUE(watch.ImageOnItsWay());
    EXPECT_FALSE(watch.Read(10));  // no change: the wait is not started anew
    watch.GiveUp();
    EXPECT_FALSE(watch.ImageOnItsWay());
    EXPECT_FALSE(watch.Read(10));
    EXPECT_FALSE(watch.ImageOnItsWay());  // still stuck: still given up
    EXPECT_TRUE(watch.Read(5));
    EXPECT_TRUE(watch.ImageOnItsWay());  // a change counts again
    watch.Forget();
    EXPECT_FALSE(watch.ImageOnItsWay());
    EXPECT_TRUE(watch.Read(5));  // the first status after polling resumed is a change
    EXPECT_TRUE(watch.ImageOnItsWay());
    for (int other : {0, 6, 7, 9, 11, 12, -1}) {
        watch.Read(other);
        EXPECT_FALSE(watch.ImageOnItsWay()) << other;
    }
}

}  // namespace
}  // namespace marvessa
