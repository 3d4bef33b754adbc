#include "app/main_form.h"

#include "filing/unfiled_layout.h"
#include "acquisition/status_table.h"
#include "filing/unfiled_images.h"
#include "app/command_line.h"
#include "app/temp_directory.h"
#include "common/general_error.h"
#include "common/int_reading.h"
#include "host_link/host_link.h"
#include "store/image_names.h"
#include "store/patient_folder.h"

namespace marvessa {

namespace {

constexpr std::wstring_view kInvalidParameter = L"Invalid parameter!\r\rRestart the application with a valid parameter!";
constexpr std::wstring_view kInvalidDestination =
    L"The destination directory is invalid!\r\rIn the System register, choose a valid destination xray directory!";
constexpr int kDebugListHeight = 300;  // device pixels, not scaled
constexpr std::wstring_view kClosedByWindow = L"the main window closed";
constexpr std::wstring_view kClosedBySessionEnd = L"Windows ended the session";

}  // namespace

TfrmVxRTGSironaSensorMain::TfrmVxRTGSironaSensorMain(RunSettings& settings, FormServices services)
    : settings_(settings),
      services_(services),
      link_(settings_, services_.hostMessages,
            {[this](const std::wstring& source) { queue_->Told(source); },
             [this](const std::wstring& source, const std::wstring& path) { ImageNotTold(source, path); },
             [this](const std::wstring& line) { LogMessage(line, false); },
             [this](std::uint32_t milliseconds) { services_.view.StartHostRetryTimer(milliseconds); }}) {
    if (services_.filingQueue != nullptr) {
        queue_ = services_.filingQueue;
    } else {
        ownQueue_ = std::make_unique<FilingQueue>(services_.files, services_.instanceLock, FilingQueue::Threading::Inline);
        queue_ = ownQueue_.get();
    }
    busy_.SetIdleAction([this] { RunDeferredActions(); });
    busy_.SetChangeAction([this] { UpdateSessionEndBlock(); });
}

TfrmVxRTGSironaSensorMain::~TfrmVxRTGSironaSensorMain() = default;

// --- start-up -------------------------------------------------------------------------------

bool TfrmVxRTGSironaSensorMain::ReadArguments(const std::wstring& commandLine) {
    // Arguments are applied as they are read, so a later one of the same key overwrites an earlier
    // one. A patient number that does not convert ends the reading: what came before it stays in
    // force, what follows is not looked at.
    for (const std::wstring& argument : SplitCommandLine(commandLine)) {
        const RecognisedArgument recognised = RecogniseArgument(argument);
        switch (recognised.key) {
            case ArgumentKey::Pnr:
                try {
                    // The conversion throws before either assignment, so a bad value leaves
                    // PatientNr and patientGiven_ as they were.
                    settings_.PatientNr = StrictDecimalInt32(DigitsOnly(recognised.value));
                    patientGiven_ = true;
                } catch (const GeneralError&) {
                    dialogs_.ShowWarning(std::wstring(kInvalidParameter));
                    return false;
                }
                break;
            case ArgumentKey::Hwnd: settings_.HostWnd = LenientInt32(recognised.value); break;
            case ArgumentKey::OutDir: settings_.OutDir = recognised.value; break;
            case ArgumentKey::AutoAcquire: FAutoacquire = true; break;
            case ArgumentKey::Dpi:
            case ArgumentKey::Zoom:
            case ArgumentKey::None: break;
        }
    }
    return true;
}

void TfrmVxRTGSironaSensorMain::FormCreate(const std::wstring& commandLine) {
    busy_.Run(BusyWork::Other, [&] { StartUp(commandLine); });
}

void TfrmVxRTGSironaSensorMain::StartUp(const std::wstring& commandLine) {
    FAutoacquire = false;
    debuglage = false;
    settings_.PatientNr = 0;
    settings_.HostWnd = 0;

    if (!ReadArguments(commandLine)) return;

    RegisterHostMessages(settings_, services_.hostMessages);
    services_.view.SetLabel2Caption(L"Patientnr: " + std::to_wstring(settings_.PatientNr));

    // A destination that is not there now (a server rebooting, a share not yet mapped) is kept:
    // the images wait in the unfiled folder and are filed there once it is back. Nothing is ever
    // filed into the temporary directory, which Windows' clean-up empties. The filing queue looks
    // at it; a server that does not answer at once does not hold the window back for long.
    settings_.PatientDir = PatientFolderText(settings_.OutDir, settings_.PatientNr);
    queue_->Begin({settings_.OutDir, settings_.PatientNr, patientGiven_});
    if (queue_->WaitForEvents(kDestinationAnswerWaitMs)) HandleFilingEvents();

    ShowDestination();

    try {
        acq = services_.vendor.CreateAcquisitionControl();
        acq->SetAutoAcquire(false);
        acq->SetUSBAutoDetect(true);
        acq->SetTwelveBitAcquisition(true);
        LogMessage(L"AcquireCtrl created", false);
    } catch (const GeneralError& error) {
        LogMessage(L"Error in AcquireCtrl.Create: " + error.Message(), true);
    }
}

void TfrmVxRTGSironaSensorMain::FormShow() {
    if (HasSaidItsLastWord()) return;
    busy_.Run(BusyWork::Other, [&] { ShowFirstTime(); });
}

void TfrmVxRTGSironaSensorMain::ShowFirstTime() {
    services_.view.SetClientHeight(services_.view.Panel2Height() + services_.view.Panel3Height());
    if (FAutoacquire) {
        services_.view.SetAutoAcquireDown(true);
        AutoAcquireButtonAction();
    }
    // The first try at the images that wait for this patient's folder; the queue tries again by
    // itself while they wait. What it files is announced once the first show has ended.
    if (patientGiven_ && StartsNewWork(closing_)) {
        queue_->FileWaitingImages();
        filingEventsDue_ = true;
    }
}

// --- diagnostics view and the report operation ----------------------------------------------

void TfrmVxRTGSironaSensorMain::Button2MouseDown(ShiftState shift) {
    // The comparison is exact, so one more key or button held down, such as Shift, keeps the view
    // hidden.
    if (shift == (ssAlt | ssCtrl | ssRight)) EnableDebugView();
}

void TfrmVxRTGSironaSensorMain::EnableDebugView() {
    debuglage = true;
    services_.view.ShowListBox();
    services_.view.SetClientHeight(services_.view.Panel2Height() + services_.view.Panel3Height() + kDebugListHeight);
}

void TfrmVxRTGSironaSensorMain::LogMessage(const std::wstring& text, bool isError) {
    // The support log gets every text. With the debug view on, errors too go to the list and no
    // box opens; with it off, errors open a box and other texts stay in the log.
    services_.runLog.Message(text, isError);
    if (debuglage) {
        services_.view.AppendLogLine(text);
    } else if (isError) {
        dialogs_.ShowWarning(text);
    }
}

// --- buttons --------------------------------------------------------------------------------

void TfrmVxRTGSironaSensorMain::Button4Click() {
    // A click that comes while the program is busy or closing is dropped, not remembered.
    if (AcceptsEvents()) busy_.Run(BusyWork::SettingsDialog, [&] { SettingsButtonAction(); });
}

void TfrmVxRTGSironaSensorMain::SettingsButtonAction() {
    try {
        AcquisitionControl().ShowPropertiesDialog();
    } catch (const GeneralError& error) {
        LogMessage(L"Error in ShowSettings: " + error.Message(), true);
    }
}

void TfrmVxRTGSironaSensorMain::Button7Click() { services_.view.Close(); }

void TfrmVxRTGSironaSensorMain::Button2Click() {
    // The work starts as ReceivingImage and turns into FilingImage when the acquisition calls
    // ImageTaken, so a close or session end in the middle can tell the two phases apart.
    if (AcceptsEvents()) busy_.Run(BusyWork::ReceivingImage, [&] { AcquireButtonAction(); });
}

void TfrmVxRTGSironaSensorMain::AcquireButtonAction() {
    try {
        AcquireAndFileImage(services_.vendor, *this);
    } catch (const GeneralError& error) {
        LogMessage(L"Error in AcquireImage: " + error.Message(), true);
    }
}

// --- auto-acquire ---------------------------------------------------------------------------

void TfrmVxRTGSironaSensorMain::SpeedButton1Click() {
    // Once a close has been asked nothing new starts; polling goes on while the sensor's image
    // is awaited, whatever the toggle says.
    if (closing_ != ClosingStage::Open && closing_ != ClosingStage::CloseWaiting) return;
    // A flag is enough, since the toggle is read when the action runs. Two clicks during one
    // acquisition, on and then off, lead to a single action that finds the toggle up and switches
    // off.
    if (busy_.IsBusy()) {
        autoAcquireSwitchDeferred_ = true;  // the toggle's state when it runs is the last choice
        return;
    }
    busy_.Run(BusyWork::Other, [&] { AutoAcquireButtonAction(); });
}

void TfrmVxRTGSironaSensorMain::AutoAcquireButtonAction() {
    try {
        if (services_.view.IsAutoAcquireDown()) {
            SwitchAutoAcquireOn();
        } else {
            SwitchAutoAcquireOff();
        }
    } catch (const GeneralError& error) {
        LogMessage(L"Error in AutoAcquire.Enable: " + error.Message(), true);
    }
}

void TfrmVxRTGSironaSensorMain::SwitchAutoAcquireOn() {
    LogMessage(L"AutoAcquire enabled", false);
    // Clearing the last text lets the first status after switching on through SetStatus, even if
    // it equals the one shown before.
    FLastMessage.clear();
    sensor_.Forget();
    UpdateSensorWait(false);
    AcquisitionControl().SetAutoAcquire(true);
    services_.view.SetTimerEnabled(true);
}

void TfrmVxRTGSironaSensorMain::SwitchAutoAcquireOff() {
    LogMessage(L"AutoAcquire disabled", false);
    sensor_.Forget();
    // With the watch just reset, this stops a sensor wait that was still running from the earlier
    // polling.
    UpdateSensorWait(false);
    AcquisitionControl().SetAutoAcquire(false);
    services_.view.SetTimerEnabled(false);
    // The colour is set directly and not through SetStatus, so the host gets no status message for
    // it.
    services_.view.SetStatusColour(clBtnFace);
    AcquisitionControl().SetAutoAcquire(false);
}

void TfrmVxRTGSironaSensorMain::Timer1Timer() {
    // A tick that comes during other work is skipped without a trace; the timer brings the next
    // one.
    if (!busy_.IsBusy() && PollsSensor(closing_)) busy_.Run(BusyWork::Other, [&] { Tick(); });
}

void TfrmVxRTGSironaSensorMain::Tick() {
    // The timer rests while the tick works, since an acquisition can take longer than the
    // interval. Both ways out set it again from KeepsPolling(), asked at the end so that a toggle
    // or close during the tick counts.
    services_.view.SetTimerEnabled(false);
    try {
        // The inner try turns a GeneralError into a maroon status, so polling goes on after a
        // failed read. Other exceptions, and those thrown while that status is shown, leave
        // through the outer handler, which restores the timer first.
        try {
            const std::int32_t imageStatus = AcquisitionControl().GetImageStatus();
            // The watch learns the status before it is shown, because SetStatus calls the host,
            // and a close arriving during that call must already know that an image is on its way.
            SensorStatusRead(imageStatus);
            if (const StatusRow* row = StatusRowFor(imageStatus)) {
                SetStatus(row->colour, std::wstring(row->text));
                // SetStatus may have let the program finish closing, so this is checked again. The
                // acquisition is nested directly in the tick's work; Button2Click would refuse it,
                // as the program is already busy.
                if (imageStatus == kStatusNewImageAvailable && !HasSaidItsLastWord())
                    busy_.Run(BusyWork::ReceivingImage, [&] { AcquireButtonAction(); });
            }
        } catch (const GeneralError& error) {
            SetStatus(clMaroon, error.Message());
        }
    } catch (...) {
        services_.view.SetTimerEnabled(KeepsPolling());
        throw;
    }
    services_.view.SetTimerEnabled(KeepsPolling());
}

// As the toggle says; and while the sensor's image is awaited for a close or the session's end,
// until it has come.
bool TfrmVxRTGSironaSensorMain::KeepsPolling() {
    if (HasSaidItsLastWord()) return false;
    const bool awaited = closing_ == ClosingStage::SensorImageAwaited || closing_ == ClosingStage::SessionEnding;
    return services_.view.IsAutoAcquireDown() || (awaited && sensor_.ImageOnItsWay());
}

void TfrmVxRTGSironaSensorMain::SensorStatusRead(std::int32_t status) { UpdateSensorWait(sensor_.Read(status)); }

// The bounded wait runs while the sensor has an image on its way, from its last change of status.
void TfrmVxRTGSironaSensorMain::UpdateSensorWait(bool statusChanged) {
    const bool wanted = sensor_.ImageOnItsWay() && !HasSaidItsLastWord();
    // A change of status starts the full time anew, a repeated one does not. Status 10 starts the
    // timer, a second 10 leaves it running, and a change to 5 starts it again from
    // kSensorImageWaitMs.
    if (wanted && (statusChanged || !sensorWaitRunning_)) {
        services_.view.StartSensorWaitTimer(kSensorImageWaitMs);
        sensorWaitRunning_ = true;
    } else if (!wanted && sensorWaitRunning_) {
        services_.view.StopSensorWaitTimer();
        sensorWaitRunning_ = false;
    }
}

void TfrmVxRTGSironaSensorMain::SensorWaitExpired() {
    if (sensorWaitRunning_) services_.view.StopSensorWaitTimer();
    sensorWaitRunning_ = false;
    // An expiry that arrives when the image has come or the host has been told of the end has
    // nothing left to decide.
    if (!sensor_.ImageOnItsWay() || HasSaidItsLastWord()) return;
    const StatusRow* row = StatusRowFor(sensor_.LastStatus());
    services_.runLog.ClosingDelayed(L"The sensor has reported status " + std::to_wstring(sensor_.LastStatus()) +
                                    (row != nullptr ? L" \"" + std::wstring(row->text) + L"\"" : std::wstring()) +
                                    L" for " + std::to_wstring(kSensorImageWaitMs / 1000) +
                                    L" s without a change: its image is no longer waited for");
    // The log line above needs the last status, so giving up comes after it. It comes before Step,
    // because Step reads the watch through Now() and a waiting close can go on once no image is
    // expected.
    sensor_.GiveUp();
    Step(ClosingEvent::SensorWaitExpired,
         std::wstring(closing_ == ClosingStage::SessionEnding ? kClosedBySessionEnd : kClosedByWindow));
}

void TfrmVxRTGSironaSensorMain::SetStatus(Colour statusColour, const std::wstring& statusText) {
    if (statusText == FLastMessage) return;
    FLastMessage = statusText;
    services_.runLog.StatusChanged(statusColour, statusText);
    services_.view.SetStatusColour(statusColour);
    if (!statusText.empty()) LogMessage(statusText, false);
    if (!HasSaidItsLastWord()) link_.StatusChanged(statusColour, statusText);
}

// --- closing --------------------------------------------------------------------------------

bool TfrmVxRTGSironaSensorMain::CloseRequested() {
    // True means that the closing sequence has been entered; false means that the close has been
    // put off until work or the sensor's image is done.
    Step(ClosingEvent::CloseRequested, std::wstring(kClosedByWindow));
    return HasSaidItsLastWord();
}

bool TfrmVxRTGSironaSensorMain::SessionEndQueried() {
    return Step(ClosingEvent::SessionEndQueried, std::wstring(kClosedBySessionEnd)) != ClosingAction::RefuseSessionEnd;
}

void TfrmVxRTGSironaSensorMain::SessionEnds() {
    AllowSessionEnd();
    Step(ClosingEvent::SessionEnds, std::wstring(kClosedBySessionEnd));
    // Windows may end the process once this returns: the host is told before, also while work
    // that waits for the gone operator goes on below.
    FinishTellingHost();
}

void TfrmVxRTGSironaSensorMain::SessionEndCancelled() {
    AllowSessionEnd();
    Step(ClosingEvent::SessionEndCancelled, std::wstring(kClosedByWindow));
}

void TfrmVxRTGSironaSensorMain::QuitReceived(int exitCode) {
    Step(ClosingEvent::QuitReceived,
         L"a quit message ended the message loop (exit code " + std::to_wstring(exitCode) + L")");
}

void TfrmVxRTGSironaSensorMain::RunDeferredActions() {
    if (closing_ == ClosingStage::Open && autoAcquireSwitchDeferred_) {
        autoAcquireSwitchDeferred_ = false;
        busy_.Run(BusyWork::Other, [&] { AutoAcquireButtonAction(); });
        return;  // its own end comes back here
    }
    if (filingEventsDue_ && !HasSaidItsLastWord()) {
        filingEventsDue_ = false;
        busy_.Run(BusyWork::FilingImage, [&] { HandleFilingEvents(); });
        return;  // its own end comes back here
    }
    Step(ClosingEvent::WorkEnded,
         std::wstring(closing_ == ClosingStage::SessionEnding ? kClosedBySessionEnd : kClosedByWindow));
}

ClosingInputs TfrmVxRTGSironaSensorMain::Now() const {
    return {busy_.IsBusy(), busy_.Innermost(), sensor_.ImageOnItsWay()};
}

ClosingAction TfrmVxRTGSironaSensorMain::Step(ClosingEvent event, const std::wstring& how) {
    // The old stage is kept because the closing actions change closing_ themselves:
    // RunClosingSequence sets Closing and FinishClosing sets Closed. The stage returned by
    // NextClosingStep is stored for None and RefuseSessionEnd.
    const ClosingStage before = closing_;
    const ClosingStep step = NextClosingStep(before, event, Now());
    // The flag has to be set before the next call, which does nothing without it and otherwise
    // shows Windows the reason at once.
    if (step.action == ClosingAction::RefuseSessionEnd) sessionEndBlocked_ = true;
    UpdateSessionEndBlock();  // before anything closes: the window may go
    switch (step.action) {
        case ClosingAction::None:
        case ClosingAction::RefuseSessionEnd: closing_ = step.stage; break;
        case ClosingAction::CloseNow: CloseNow(how); break;
        // The host is told now, but the control and the window stay, because work further down the
        // call stack may still use them. FinishClosing follows as an action of its own.
        case ClosingAction::CloseBeneathWork: RunClosingSequence(how); break;
        case ClosingAction::FinishClosing: FinishClosing(); break;
    }
    if (closing_ != before) EnteredStage(before);
    return step.action;
}

// The stages that wait say so in the support log, and keep polling while the sensor's image is
// on its way.
void TfrmVxRTGSironaSensorMain::EnteredStage(ClosingStage before) {
    const bool awaited = closing_ == ClosingStage::SensorImageAwaited || closing_ == ClosingStage::SessionEnding;
    if (!awaited) return;
    if (closing_ == ClosingStage::SessionEnding) {
        const ClosingInputs now = Now();
        const std::wstring what(
            SessionEndBlockReason(now, busy_.Runs(BusyWork::ReceivingImage), busy_.Runs(BusyWork::FilingImage)));
        services_.runLog.ClosingDelayed(L"Windows ended the session while the program was busy (" + what +
                                        L"): the work goes on to its end, then the host is told");
    } else if (before != ClosingStage::SensorImageAwaited) {
        const StatusRow* row = StatusRowFor(sensor_.LastStatus());
        services_.runLog.ClosingDelayed(L"The sensor reports status " + std::to_wstring(sensor_.LastStatus()) +
                                        (row != nullptr ? L" \"" + std::wstring(row->text) + L"\"" : std::wstring()) +
                                        L": the close waits until its image has been filed");
    }
    // Polling is how the awaited image is noticed, so the timer is started even if the toggle is
    // up. A tick in progress sets the timer itself when it ends.
    if (sensor_.ImageOnItsWay() && !busy_.IsBusy()) services_.view.SetTimerEnabled(true);
}

void TfrmVxRTGSironaSensorMain::UpdateSessionEndBlock() {
    if (!sessionEndBlocked_) return;
    const ClosingInputs now = Now();
    // The block is lifted as soon as neither work nor an image on its way is left to justify it.
    if (HasSaidItsLastWord() || !(now.busy || now.sensorImageOnItsWay)) {
        AllowSessionEnd();
        return;
    }
    std::wstring reason(
        SessionEndBlockReason(now, busy_.Runs(BusyWork::ReceivingImage), busy_.Runs(BusyWork::FilingImage)));
    // This runs at each change of the busy state, so an unchanged reason is not handed to Windows
    // again.
    if (reason == sessionEndBlockReason_) return;
    services_.view.BlockSessionEnd(reason);
    sessionEndBlockReason_ = std::move(reason);
}

void TfrmVxRTGSironaSensorMain::AllowSessionEnd() {
    if (!sessionEndBlocked_) return;
    sessionEndBlocked_ = false;
    sessionEndBlockReason_.clear();
    services_.view.AllowSessionEnd();
}

// The control is freed and the window destroyed even if the sequence throws; the error is passed
// on afterwards.
void TfrmVxRTGSironaSensorMain::CloseNow(const std::wstring& how) {
    try {
        RunClosingSequence(how);
    } catch (...) {
        FinishClosing();
        throw;
    }
    FinishClosing();
}

void TfrmVxRTGSironaSensorMain::FinishClosing() {
    closing_ = ClosingStage::Closed;
    acq.reset();
    services_.view.Destroy();
    FinishTellingHost();  // the window has gone: the wait for the host holds no operator
}

void TfrmVxRTGSironaSensorMain::FormClose() {
    RunClosingSequence(std::wstring(kClosedByWindow));
    FinishTellingHost();
}

void TfrmVxRTGSironaSensorMain::RunClosingSequence(const std::wstring& how) {
    if (HasSaidItsLastWord()) return;
    closing_ = ClosingStage::Closing;
    closedHow_ = how;
    autoAcquireSwitchDeferred_ = false;  // the control is about to be freed
    services_.view.SetTimerEnabled(false);
    UpdateSensorWait(false);
    FinishFiling();
    // A call into the control may be running below: it is then freed once that work has ended.
    if (!busy_.IsBusy()) acq.reset();  // the control swallows its own errors while it is freed
    link_.Transferred();  // after every image filed; the host's window is raised first
}

// The host gets its bounded time to take what is left; the support log's close line follows,
// before Windows may end the process at the end of the session.
void TfrmVxRTGSironaSensorMain::FinishTellingHost() {
    if (!HasSaidItsLastWord() || hostTold_) return;
    hostTold_ = true;
    const HostLinkEnd end = link_.Finish(kCloseHostWaitMs);
    // The records of what the host took meanwhile, made before the program ends; what could not
    // be recorded is said in the support log (the next run announces it again).
    if (!filingLeftBehind_) queue_->Finish(kCloseFilingWaitMs);
    for (const FilingEvent& event : queue_->TakeEvents())
        if (event.kind == FilingEvent::Kind::Log) services_.runLog.Message(event.text, false);
    if (!end.allTaken)
        services_.runLog.ClosingDelayed(end.why + L": " + std::to_wstring(end.givenUp) +
                                        (end.givenUp == 1 ? L" message" : L" messages") +
                                        L" not taken, XRAY_TRANSFERRED among them");
    services_.runLog.Closed(closedHow_);
}

void TfrmVxRTGSironaSensorMain::ImageNotTold(const std::wstring& source, const std::wstring& path) {
    if (!source.empty()) queue_->NotTold(source);
    services_.runLog.ImageNotTold(path);
}

// --- what an acquisition needs --------------------------------------------------------------

IAcquisitionControl& TfrmVxRTGSironaSensorMain::AcquisitionControl() {
    // Throwing here spares the callers a null check; the actions that use the control catch
    // GeneralError and report it.
    if (!acq) throw GeneralError(L"The sensor's acquisition control is not available (it could not be created at start-up)");
    return *acq;
}

std::int32_t TfrmVxRTGSironaSensorMain::MainWindowHandle() { return services_.view.WindowHandle(); }

void TfrmVxRTGSironaSensorMain::ImageTaken() { busy_.Become(BusyWork::FilingImage); }

std::wstring TfrmVxRTGSironaSensorMain::ExportPath(int attempt) { return queue_->ExportPath(attempt); }

void TfrmVxRTGSironaSensorMain::ExportFailed(const std::wstring& workingPath) {
    queue_->ExportFailed(workingPath);
    HandleFilingEvents();
}

void TfrmVxRTGSironaSensorMain::ShowWarning(const std::wstring& text) { dialogs_.ShowWarning(text); }

void TfrmVxRTGSironaSensorMain::ImageExported(const std::wstring& workingPath) {
    queue_->FileImage(workingPath);
    // What the queue has already finished is announced before the leftovers are put aside; the
    // second call takes the events that step adds. With a queue that works in the background,
    // later ones come through FilingEventsWaiting.
    HandleFilingEvents();  // those that are there already
    queue_->PutAsideLeftovers();
    HandleFilingEvents();
}

// --- the filing queue -----------------------------------------------------------------------

void TfrmVxRTGSironaSensorMain::FilingEventsWaiting() {
    if (HasSaidItsLastWord()) return;  // the closing sequence took what there was
    // The events stay in the queue meanwhile, so one flag stands for however many arrive.
    if (busy_.IsBusy()) {
        filingEventsDue_ = true;  // handled once the work in progress has ended
        return;
    }
    busy_.Run(BusyWork::FilingImage, [&] { HandleFilingEvents(); });
}

// One at a time, so a close that comes while one is handled (the host's handler, a box) still
// announces the rest before XRAY_TRANSFERRED.
void TfrmVxRTGSironaSensorMain::HandleFilingEvents() {
    for (FilingEvent& event : queue_->TakeEvents()) filingEvents_.push_back(std::move(event));
    while (!filingEvents_.empty()) {
        // The event is taken off the list before it is handled. A nested call, from a close during
        // a box or a host message, then goes on with the next one and does not handle this one
        // twice.
        const FilingEvent event = std::move(filingEvents_.front());
        filingEvents_.pop_front();
        HandleFilingEvent(event);
    }
}

void TfrmVxRTGSironaSensorMain::HandleFilingEvent(const FilingEvent& event) {
    switch (event.kind) {
        case FilingEvent::Kind::DestinationChecked:
            switch (TellingOfPresence(event.presence)) {
                case FolderTelling::Box: dialogs_.ShowWarning(std::wstring(kInvalidDestination)); break;
                case FolderTelling::Line:
                    // A network error says nothing of the destination: the images wait for it.
                    serverAwayTold_ = true;
                    LogMessage(L"The destination directory " + settings_.OutDir +
                                   L" cannot be reached now: the images wait and are filed there once it can",
                               false);
                    break;
                case FolderTelling::Nothing:
                case FolderTelling::QuietWait: break;
            }
            if (event.patientFolderNotMade) services_.runLog.PatientFolderNotCreated(event.path, event.error);
            break;
        case FilingEvent::Kind::Filed:
            serverAwayTold_ = false;  // the destination is back
            // Recorded as told once the host has handled it (HostLink's told), so the next run
            // tells of it only when this one could not.
            link_.NewImage(event.path, event.source);
            services_.runLog.ImageFiled(event.path, event.size);
            if (event.copiedLine) LogMessage(L"Image copied to " + event.path, false);
            break;
        case FilingEvent::Kind::KeptBack:
            services_.runLog.ImageKeptBack(event.path, event.size);
            if (event.text.empty()) break;
            if (!event.serverAway) {
                dialogs_.ShowWarning(event.text);
            } else if (!serverAwayTold_) {
                // Once an outage, and never as a box: the operator goes on taking images, and the
                // window shows that they wait.
                serverAwayTold_ = true;
                LogMessage(event.text, false);
            }
            break;
        case FilingEvent::Kind::Log: LogMessage(event.text, false); break;
        case FilingEvent::Kind::Waiting:
            imagesWaiting_ = event.count;
            waitingFor_ = event.path;
            ShowDestination();
            break;
    }
}

void TfrmVxRTGSironaSensorMain::ShowDestination() {
    std::wstring caption = L"Outdir: " + settings_.OutDir;
    // One waiting image gives "Outdir: X   (1 image waits for Y)", two give "(2 images wait for
    // Y)". At 0 the addition disappears, so the Waiting event that reports 0 restores the plain
    // caption.
    if (imagesWaiting_ > 0)
        caption += L"   (" + std::to_wstring(imagesWaiting_) + (imagesWaiting_ == 1 ? L" image waits" : L" images wait") +
                   L" for " + waitingFor_ + L")";
    services_.view.SetLabel1Caption(caption);
}

// The images in the queue's hands get their bounded time; what it files is announced before the
// host hears that the program has ended.
void TfrmVxRTGSironaSensorMain::FinishFiling() {
    const bool done = queue_->Finish(kCloseFilingWaitMs);
    HandleFilingEvents();
    if (done) return;
    filingLeftBehind_ = true;
    services_.runLog.ClosingDelayed(L"The filing did not end within " + std::to_wstring(kCloseFilingWaitMs / 1000) +
                                    L" s of the close: the images it had in hand wait in the unfiled folder for the "
                                    L"next run");
}

void TfrmVxRTGSironaSensorMain::HostAnswered() { link_.Answered(); }

void TfrmVxRTGSironaSensorMain::HostRetryDue() { link_.RetryDue(); }

}  // namespace marvessa
