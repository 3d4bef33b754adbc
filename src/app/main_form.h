#pragma once
// The main window's behaviour: start-up, the handlers of its controls, the status display and
// the closing sequence. It reaches its window through IMainView and the world through the
// platform interfaces, so all of it runs natively against fakes.
//
// One thing at a time: start-up, first show, an acquisition, the settings dialog, a tick, a
// switch of AutoAcquire and every message box run as busy work. While the program is busy,
// Acquire, Settings... and ticks do nothing; a switch of AutoAcquire and a request to close are
// remembered and carried out once the outermost work has ended (a close wins over a switch).
//
// Closing: the closing sequence runs once, however the program ends (a close request, the end of
// the session, a quit message), and XRAY_TRANSFERRED is the last message the host receives, after
// XRAY_NEW_IMAGE of every image filed. The sensor's image is always fetched: while the sensor
// reports one on its way (status 10 or 5) a close waits for it and the session's end is refused,
// for at most kSensorImageWaitMs after the sensor's last change. When the session ends in the
// middle of work that carries an image, the work goes on to its end without the operator, and
// the closing sequence follows it. Every move between the stages is NextClosingStep's
// (closing_state.h). The host link (host_link.h) sends every message without the window's thread
// waiting for the host; once the window has gone (or before the session's end is answered) the
// host gets at most kCloseHostWaitMs to take what is left.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/manual_acquisition.h"
#include "app/busy_state.h"
#include "app/closing_state.h"
#include "common/run_settings.h"
#include "filing/filing_queue.h"
#include "host_link/host_link.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/host_messages.h"
#include "platform/instance_lock.h"
#include "platform/main_view.h"
#include "platform/vendor_components.h"
#include "support_log/run_log.h"

namespace marvessa {

constexpr std::wstring_view kApplicationTitle = L"Marvessa Sirona Sensor RTG-koppling";
constexpr std::wstring_view kMainWindowCaption = L"Marvessa Sirona Sensorkoppling version 1.0";

struct FormServices {
    IMainView& view;
    IDialogs& dialogs;
    IFileSystem& files;
    IHostMessages& hostMessages;
    IVendorComponents& vendor;
    IInstanceLock& instanceLock;
    IRunLog& runLog = NoRunLog();
    // The filing queue with its worker; without one the form files on its own thread, each image
    // at once (the same logic, for tests).
    IFilingQueue* filingQueue = nullptr;
};

// How long start-up waits for the destination's answer before the window shows; the warning
// about a destination that is not there comes once the answer does.
constexpr std::uint32_t kDestinationAnswerWaitMs = 1000;
// How long a close waits for the images the filing queue has in hand; the rest waits in the
// unfiled folder for the next run.
constexpr std::uint32_t kCloseFilingWaitMs = 10000;

class TfrmVxRTGSironaSensorMain final : public IMainFormEvents, private IAcquisitionHost {
public:
    TfrmVxRTGSironaSensorMain(RunSettings& settings, FormServices services);
    ~TfrmVxRTGSironaSensorMain() override;

    // Start-up from the process's whole command line. Errors other than the guarded ones (the
    // temporary directory missing) pass on to the caller's top-level handling.
    void FormCreate(const std::wstring& commandLine);

    void FormShow() override;
    bool CloseRequested() override;
    bool SessionEndQueried() override;
    void SessionEnds() override;
    void SessionEndCancelled() override;
    void QuitReceived(int exitCode) override;
    // The closing sequence with the host's time to take what is left; runs once. The close
    // requests run it and then destroy the window, before the host's time.
    void FormClose();
    void Button2Click() override;
    void Button2MouseDown(ShiftState shift) override;
    void Button4Click() override;
    void Button7Click() override;
    void SpeedButton1Click() override;
    void Timer1Timer() override;
    void SensorWaitExpired() override;
    void FilingEventsWaiting() override;
    void HostAnswered() override;
    void HostRetryDue() override;
    // At the close, once the window has gone (or at the session's end before it is answered):
    // the host gets at most kCloseHostWaitMs to take what is left, XRAY_TRANSFERRED last; then
    // the support log's close line. Once; nothing before the closing sequence has run.
    void FinishTellingHost();

    void EnableDebugView();
    void LogMessage(const std::wstring& text, bool isError) override;
    void SetStatus(Colour statusColour, const std::wstring& statusText);

    bool DebugViewOn() const { return debuglage; }
    bool AutoAcquireRequested() const { return FAutoacquire; }
    bool HasAcquisitionControl() const { return acq != nullptr; }
    bool IsBusy() const { return busy_.IsBusy(); }
    ClosingStage Closing() const { return closing_; }
    // The close left images in the filing queue's hands: its worker may still be held by a server.
    bool FilingLeftBehind() const { return filingLeftBehind_; }

    // The message boxes as the form shows them (an open box counts as busy); the window's
    // top-level error box goes through them too.
    IDialogs& Dialogs() { return dialogs_; }

private:
    // IAcquisitionHost
    IAcquisitionControl& AcquisitionControl() override;
    std::int32_t MainWindowHandle() override;
    void ImageTaken() override;
    void ShowWarning(const std::wstring& text) override;
    std::wstring ExportPath(int attempt) override;
    void ExportFailed(const std::wstring& workingPath) override;
    void ImageExported(const std::wstring& workingPath) override;

    bool ReadArguments(const std::wstring& commandLine);  // false when a "PNR=" did not convert
    void StartUp(const std::wstring& commandLine);
    void ShowFirstTime();
    // What the filing queue reports, in the order it happened; runs as busy work.
    void HandleFilingEvents();
    void HandleFilingEvent(const FilingEvent& event);
    void ShowDestination();  // the output directory, and the images that wait for it
    void FinishFiling();     // at close, bounded
    // Whether something may start now (a click, a tick's image, a waiting image being filed).
    bool AcceptsEvents() const { return !busy_.IsBusy() && StartsNewWork(closing_); }
    bool HasSaidItsLastWord() const { return HostToldOfEnd(closing_); }
    void AcquireButtonAction();      // Button2's click action, also run by a tick
    void SettingsButtonAction();
    void AutoAcquireButtonAction();  // reads the toggle's state at the time it runs
    void Tick();
    bool KeepsPolling();
    void RunDeferredActions();  // once the outermost busy work has ended

    // --- closing (closing_state.h decides; these carry it out) ---
    ClosingInputs Now() const;
    // Moves the closing stage on for the event and carries out what it asks for; how: how the
    // program ended, should this close it.
    ClosingAction Step(ClosingEvent event, const std::wstring& how);
    void EnteredStage(ClosingStage before);
    void CloseNow(const std::wstring& how);  // when nothing is busy: the sequence, then the window goes
    void RunClosingSequence(const std::wstring& how);
    void FinishClosing();  // once no work runs: the control is freed, the window goes
    void UpdateSessionEndBlock();  // the reason Windows shows follows what the program does
    void AllowSessionEnd();
    void SensorStatusRead(std::int32_t status);
    void UpdateSensorWait(bool statusChanged);
    void ImageNotTold(const std::wstring& source, const std::wstring& path);
    void SwitchAutoAcquireOn();
    void SwitchAutoAcquireOff();

    RunSettings& settings_;
    FormServices services_;
    BusyState busy_;
    ClosingStage closing_ = ClosingStage::Open;
    BusyDialogs dialogs_{services_.dialogs, busy_, closing_, services_.runLog};
    bool autoAcquireSwitchDeferred_ = false;
    bool sessionEndBlocked_ = false;  // a reason is shown to Windows while the answer is still no
    std::wstring sessionEndBlockReason_;
    SensorImageWatch sensor_;
    bool sensorWaitRunning_ = false;
    bool patientGiven_ = false;      // "PNR=" was read
    std::unique_ptr<IFilingQueue> ownQueue_;  // without a queue of the services
    IFilingQueue* queue_ = nullptr;
    HostLink link_;  // every message to the host
    bool hostTold_ = false;  // FinishTellingHost has run
    std::wstring closedHow_;
    bool filingEventsDue_ = false;    // the queue's events came while the program was busy
    std::deque<FilingEvent> filingEvents_;  // taken from the queue, not yet handled
    bool filingLeftBehind_ = false;
    bool serverAwayTold_ = false;     // the operator knows the destination is away (once an outage)
    std::size_t imagesWaiting_ = 0;
    std::wstring waitingFor_;

    bool FAutoacquire = false;
    bool debuglage = false;
    std::wstring FLastMessage;
    std::unique_ptr<IAcquisitionControl> acq;
};

}  // namespace marvessa
