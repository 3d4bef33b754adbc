#pragma once
// How the program goes towards its end, in one place. The form hands every event that can end
// the program, or let a waiting end go on, to NextClosingStep together with what the program is
// doing at that moment, and carries out the action it returns; nothing else moves the stage.
#include <cstdint>
#include <string_view>

namespace marvessa {

// How far the program has gone towards its end.
//   Open                runs as usual.
//   SensorImageAwaited  a close was asked while nothing ran but the sensor reported an image on
//                       its way (status 10 "Downloading image" or 5 "New Image available"):
//                       polling goes on, the image is fetched and filed (or kept back), then the
//                       closing sequence runs. The wait is bounded (SensorImageWatch).
//   CloseWaiting        a close was asked while busy: it runs once the outermost work has ended,
//                       or once the sensor's image after it has come.
//   SessionEnding       the session ended while work that carries an image ran, or while the
//                       sensor had one on its way: the work and the image go on to their end
//                       without the operator (no box opens), are filed and announced, and the
//                       closing sequence follows with XRAY_TRANSFERRED last.
//   Closing             the closing sequence has begun, so the host has been told or is being
//                       told: nothing new starts, nothing more goes to the host and no box opens.
//                       Work still running (a box or the sensor's settings dialog, which wait for
//                       an operator who has gone with the session) goes on to its end, and the
//                       window goes once it has ended.
//   Closed              the window has gone.
enum class ClosingStage { Open, SensorImageAwaited, CloseWaiting, SessionEnding, Closing, Closed };

enum class ClosingEvent {
    CloseRequested,       // the Close button, the title bar, Alt+F4, WM_CLOSE from the host
    SessionEndQueried,    // WM_QUERYENDSESSION: only a question
    SessionEnds,          // WM_ENDSESSION with TRUE: Windows may end the process once it returns
    SessionEndCancelled,  // WM_ENDSESSION with FALSE
    QuitReceived,         // a quit message reached the outer message loop: the loop ends now
    WorkEnded,            // the outermost busy work has ended (a poll of the sensor included)
    SensorWaitExpired,    // the sensor's image did not come within the bounded wait
};

// What runs when an event comes.
enum class BusyWork {
    Other,           // a call into the sensor's software, start-up, a switch of AutoAcquire
    ReceivingImage,  // the sensor's image is being taken (AcquireImage runs)
    FilingImage,     // the image has been taken and is being exported, filed and announced
    MessageBox,      // a box waits for the operator
    SettingsDialog,  // the sensor's settings dialog waits for the operator
};

// What the program is doing at the moment of an event.
struct ClosingInputs {
    bool busy = false;                 // some work runs further down the stack
    BusyWork innermost = BusyWork::Other;  // the work that runs the message loop now (when busy)
    bool sensorImageOnItsWay = false;  // the sensor's last status was 10 or 5 (SensorImageWatch)
};

enum class ClosingAction {
    None,
    RefuseSessionEnd,  // the question is answered no, with the reason of the moment
    CloseNow,          // the closing sequence, then the window goes (stage Closed)
    CloseBeneathWork,  // the closing sequence now; the window goes once the work has ended (Closing)
    FinishClosing,     // the window goes; the closing sequence ran before (Closed)
};

struct ClosingStep {
    ClosingStage stage;  // where the program is once the action has been carried out
    ClosingAction action;
    friend bool operator==(const ClosingStep&, const ClosingStep&) = default;
};

ClosingStep NextClosingStep(ClosingStage stage, ClosingEvent event, const ClosingInputs& now);

// What each stage lets happen.
constexpr bool StartsNewWork(ClosingStage stage) { return stage == ClosingStage::Open; }
// Whether the timer's polls reach the sensor (when nothing is busy).
constexpr bool PollsSensor(ClosingStage stage) {
    return stage == ClosingStage::Open || stage == ClosingStage::SensorImageAwaited ||
           stage == ClosingStage::SessionEnding;
}
// Whether an operator is there to answer a box.
constexpr bool OperatorPresent(ClosingStage stage) {
    return stage == ClosingStage::Open || stage == ClosingStage::SensorImageAwaited ||
           stage == ClosingStage::CloseWaiting;
}
// Whether XRAY_TRANSFERRED has gone (or is going): nothing more is sent to the host.
constexpr bool HostToldOfEnd(ClosingStage stage) { return stage >= ClosingStage::Closing; }

// The reason Windows shows the user while the program keeps the session from ending: what the
// program is doing, as the user would put it. filing/receiving: such work runs anywhere on the
// stack, under whatever runs innermost.
std::wstring_view SessionEndBlockReason(const ClosingInputs& now, bool receiving, bool filing);

// Whether the sensor has an image on its way, from the statuses the polls read. The program waits
// for such an image at most kSensorImageWaitMs after the last change of status: a sensor stuck on
// 10 must not keep it from closing for ever.
constexpr unsigned kSensorImageWaitMs = 30000;

class SensorImageWatch {
public:
    // A status read by a poll; true when it differs from the one before (the wait starts anew).
    bool Read(std::int32_t status);
    // Polling has stopped (AutoAcquire off): no status is known.
    void Forget();
    // The bounded wait ran out: the image no longer counts as on its way until the status changes.
    void GiveUp() { gaveUp_ = true; }
    bool ImageOnItsWay() const;
    std::int32_t LastStatus() const { return last_; }

private:
    std::int32_t last_ = -1;  // -1: none read since polling started
    bool gaveUp_ = false;
};

}  // namespace marvessa
