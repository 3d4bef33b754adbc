#include "app/closing_state.h"

#include "acquisition/status_table.h"

namespace marvessa {

namespace {

using Stage = ClosingStage;
using Action = ClosingAction;

bool NeedsOperator(BusyWork work) { return work == BusyWork::MessageBox || work == BusyWork::SettingsDialog; }

// Windows asks whether the session may end: not while anything runs or an image is on its way.
ClosingStep Answer(Stage stage, const ClosingInputs& now) {
    return {stage, now.busy || now.sensorImageOnItsWay ? Action::RefuseSessionEnd : Action::None};
}

// The session ends before the program does. Work that waits for the operator will not end now
// that the operator has gone, and nothing it still does reaches the host: the host is told at
// once. Any other work, and an image on its way, goes on to its end first.
ClosingStep SessionEnds(const ClosingInputs& now) {
    if (now.busy && NeedsOperator(now.innermost)) return {Stage::Closing, Action::CloseBeneathWork};
    if (now.busy || now.sensorImageOnItsWay) return {Stage::SessionEnding, Action::None};
    return {Stage::Closed, Action::CloseNow};
}

// The message loop ends with a quit: nothing can be waited for any more.
ClosingStep Quit(const ClosingInputs& now) {
    if (now.busy) return {Stage::Closing, Action::CloseBeneathWork};
    return {Stage::Closed, Action::CloseNow};
}

// A close that was waiting for the work or the sensor's image: the latter is waited for once the
// work has ended, then the close runs.
ClosingStep CloseWhenDone(Stage stage, const ClosingInputs& now) {
    if (now.busy) return {stage, Action::None};
    if (now.sensorImageOnItsWay)
        return {stage == Stage::CloseWaiting ? Stage::SensorImageAwaited : stage, Action::None};
    return {Stage::Closed, Action::CloseNow};
}

}  // namespace

ClosingStep NextClosingStep(ClosingStage stage, ClosingEvent event, const ClosingInputs& now) {
    switch (stage) {
        case Stage::Open:
            switch (event) {
                case ClosingEvent::CloseRequested:
                    if (now.busy) return {Stage::CloseWaiting, Action::None};
                    if (now.sensorImageOnItsWay) return {Stage::SensorImageAwaited, Action::None};
                    return {Stage::Closed, Action::CloseNow};
                case ClosingEvent::SessionEndQueried: return Answer(stage, now);
                case ClosingEvent::SessionEnds: return SessionEnds(now);
                case ClosingEvent::QuitReceived: return Quit(now);
                case ClosingEvent::SessionEndCancelled:
                case ClosingEvent::WorkEnded:
                case ClosingEvent::SensorWaitExpired: return {stage, Action::None};
            }
            break;
        case Stage::SensorImageAwaited:
        case Stage::CloseWaiting:
            switch (event) {
                case ClosingEvent::SessionEndQueried: return Answer(stage, now);
                case ClosingEvent::SessionEnds: return SessionEnds(now);
                case ClosingEvent::QuitReceived: return Quit(now);
                case ClosingEvent::WorkEnded:
                case ClosingEvent::SensorWaitExpired: return CloseWhenDone(stage, now);
                case ClosingEvent::CloseRequested:  // asking again changes nothing
                case ClosingEvent::SessionEndCancelled: return {stage, Action::None};
            }
            break;
        case Stage::SessionEnding:
            switch (event) {
                case ClosingEvent::SessionEndQueried: return Answer(stage, now);
                case ClosingEvent::QuitReceived: return Quit(now);
                case ClosingEvent::WorkEnded:
                case ClosingEvent::SensorWaitExpired: return CloseWhenDone(stage, now);
                case ClosingEvent::CloseRequested:
                case ClosingEvent::SessionEnds:
                case ClosingEvent::SessionEndCancelled: return {stage, Action::None};
            }
            break;
        case Stage::Closing:
            // Only the end of the work beneath the closing sequence is still awaited.
            if (event == ClosingEvent::WorkEnded && !now.busy) return {Stage::Closed, Action::FinishClosing};
            return {stage, Action::None};
        case Stage::Closed: return {stage, Action::None};
    }
    return {stage, Action::None};
}

std::wstring_view SessionEndBlockReason(const ClosingInputs& now, bool receiving, bool filing) {
    if (now.busy && now.innermost == BusyWork::MessageBox) return L"A message of the X-ray program waits for an answer";
    if (now.busy && now.innermost == BusyWork::SettingsDialog) return L"The X-ray sensor's settings dialog is open";
    if (filing) return L"Filing an X-ray image";
    if (receiving || now.sensorImageOnItsWay) return L"Receiving an X-ray image from the sensor";
    return L"Waiting for the X-ray sensor's software";
}

bool SensorImageWatch::Read(std::int32_t status) {
    if (status == last_) return false;
    last_ = status;
    gaveUp_ = false;
    return true;
}

void SensorImageWatch::Forget() {
    last_ = -1;
    gaveUp_ = false;
}

bool SensorImageWatch::ImageOnItsWay() const {
    return !gaveUp_ && (last_ == kStatusDownloadingImage || last_ == kStatusNewImageAvailable);
}

}  // namespace marvessa
