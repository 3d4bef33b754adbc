#include "app/main_form.h"

#include "acquisition/status_table.h"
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
constexpr std::wstring_view kSessionEndBlockReason = L"Filing an X-ray image";
constexpr std::wstring_view kClosedByWindow = L"the main window closed";
constexpr std::wstring_view kClosedBySessionEnd = L"Windows ended the session";

}  // namespace

TfrmVxRTGSironaSensorMain::TfrmVxRTGSironaSensorMain(RunSettings& settings, FormServices services)
    : settings_(settings), services_(services) {
    busy_.SetIdleAction([this] { RunDeferredActions(); });
}

TfrmVxRTGSironaSensorMain::~TfrmVxRTGSironaSensorMain() = default;

// --- start-up -------------------------------------------------------------------------------

bool TfrmVxRTGSironaSensorMain::ReadArguments(const std::wstring& commandLine) {
    for (const std::wstring& argument : SplitCommandLine(commandLine)) {
        const RecognisedArgument recognised = RecogniseArgument(argument);
        switch (recognised.key) {
            case ArgumentKey::Pnr:
                try {
                    settings_.PatientNr = StrictDecimalInt32(DigitsOnly(recognised.value));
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
    busy_.Run([&] { StartUp(commandLine); });
}

void TfrmVxRTGSironaSensorMain::StartUp(const std::wstring& commandLine) {
    FAutoacquire = false;
    debuglage = false;
    settings_.PatientNr = 0;
    settings_.HostWnd = 0;

    if (!ReadArguments(commandLine)) return;

    RegisterHostMessages(settings_, services_.hostMessages);
    services_.view.SetLabel2Caption(L"Patientnr: " + std::to_wstring(settings_.PatientNr));

    if (settings_.OutDir.empty() || !services_.files.DirectoryExists(settings_.OutDir)) {
        dialogs_.ShowWarning(std::wstring(kInvalidDestination));
        settings_.OutDir = GetTempDirectory(services_.files);
    }

    settings_.PatientDir = PatientFolderText(settings_.OutDir, settings_.PatientNr);
    // Whether it was made is not looked at here (filing tries again and says so); the support
    // log is told.
    if (!services_.files.CreateDirectoryPath(settings_.PatientDir))
        services_.runLog.PatientFolderNotCreated(settings_.PatientDir);

    services_.view.SetLabel1Caption(L"Outdir: " + settings_.OutDir);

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
    busy_.Run([&] { ShowFirstTime(); });
}

void TfrmVxRTGSironaSensorMain::ShowFirstTime() {
    services_.view.SetClientHeight(services_.view.Panel2Height() + services_.view.Panel3Height());
    if (FAutoacquire) {
        services_.view.SetAutoAcquireDown(true);
        AutoAcquireButtonAction();
    }
}

// --- diagnostics view and the report operation ----------------------------------------------

void TfrmVxRTGSironaSensorMain::Button2MouseDown(ShiftState shift) {
    if (shift == (ssAlt | ssCtrl | ssRight)) EnableDebugView();
}

void TfrmVxRTGSironaSensorMain::EnableDebugView() {
    debuglage = true;
    services_.view.ShowListBox();
    services_.view.SetClientHeight(services_.view.Panel2Height() + services_.view.Panel3Height() + kDebugListHeight);
}

void TfrmVxRTGSironaSensorMain::LogMessage(const std::wstring& text, bool isError) {
    services_.runLog.Message(text, isError);
    if (debuglage) {
        services_.view.AppendLogLine(text);
    } else if (isError) {
        dialogs_.ShowWarning(text);
    }
}

// --- buttons --------------------------------------------------------------------------------

void TfrmVxRTGSironaSensorMain::Button4Click() {
    if (AcceptsEvents()) busy_.Run([&] { SettingsButtonAction(); });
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
    if (AcceptsEvents()) busy_.Run([&] { AcquireButtonAction(); });
}

void TfrmVxRTGSironaSensorMain::AcquireButtonAction() {
    try {
        AcquireAndFileImage(services_.vendor, services_.files, services_.instanceLock, tempImage_, *this);
    } catch (const GeneralError& error) {
        LogMessage(L"Error in AcquireImage: " + error.Message(), true);
    }
}

// --- auto-acquire ---------------------------------------------------------------------------

void TfrmVxRTGSironaSensorMain::SpeedButton1Click() {
    if (HasSaidItsLastWord()) return;
    if (busy_.IsBusy()) {
        autoAcquireSwitchDeferred_ = true;  // the toggle's state when it runs is the last choice
        return;
    }
    busy_.Run([&] { AutoAcquireButtonAction(); });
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
    FLastMessage.clear();
    AcquisitionControl().SetAutoAcquire(true);
    services_.view.SetTimerEnabled(true);
}

void TfrmVxRTGSironaSensorMain::SwitchAutoAcquireOff() {
    LogMessage(L"AutoAcquire disabled", false);
    AcquisitionControl().SetAutoAcquire(false);
    services_.view.SetTimerEnabled(false);
    services_.view.SetStatusColour(clBtnFace);
    AcquisitionControl().SetAutoAcquire(false);
}

void TfrmVxRTGSironaSensorMain::Timer1Timer() {
    if (AcceptsEvents()) busy_.Run([&] { Tick(); });
}

void TfrmVxRTGSironaSensorMain::Tick() {
    services_.view.SetTimerEnabled(false);
    try {
        try {
            const std::int32_t imageStatus = AcquisitionControl().GetImageStatus();
            if (const StatusRow* row = StatusRowFor(imageStatus)) {
                SetStatus(row->colour, std::wstring(row->text));
                if (imageStatus == kStatusNewImageAvailable && !HasSaidItsLastWord()) AcquireButtonAction();
            }
        } catch (const GeneralError& error) {
            SetStatus(clMaroon, error.Message());
        }
    } catch (...) {
        services_.view.SetTimerEnabled(!HasSaidItsLastWord() && services_.view.IsAutoAcquireDown());
        throw;
    }
    services_.view.SetTimerEnabled(!HasSaidItsLastWord() && services_.view.IsAutoAcquireDown());
}

void TfrmVxRTGSironaSensorMain::SetStatus(Colour statusColour, const std::wstring& statusText) {
    if (statusText == FLastMessage) return;
    FLastMessage = statusText;
    services_.runLog.StatusChanged(statusColour, statusText);
    services_.view.SetStatusColour(statusColour);
    if (!statusText.empty()) LogMessage(statusText, false);
    NotifyHost(settings_.MsgXrayStatusChanged, statusColour, statusText);
}

// --- closing --------------------------------------------------------------------------------

bool TfrmVxRTGSironaSensorMain::CloseRequested() {
    switch (closing_) {
        case ClosingStage::Open:
            if (busy_.IsBusy()) {
                closing_ = ClosingStage::CloseWaiting;
                return false;
            }
            CloseNow(std::wstring(kClosedByWindow));
            return true;
        case ClosingStage::CloseWaiting: return false;
        case ClosingStage::Closing:
        case ClosingStage::Closed: return true;
    }
    return true;
}

bool TfrmVxRTGSironaSensorMain::SessionEndQueried() {
    if (!busy_.IsBusy() || HasSaidItsLastWord()) return true;
    if (!sessionEndBlocked_) {
        services_.view.BlockSessionEnd(std::wstring(kSessionEndBlockReason));
        sessionEndBlocked_ = true;
    }
    return false;
}

void TfrmVxRTGSironaSensorMain::SessionEnds() {
    AllowSessionEnd();
    if (HasSaidItsLastWord()) return;
    if (busy_.IsBusy()) {
        // The work below cannot end before this returns, and Windows may end the process as soon
        // as it has: the host hears the end now, the work finishes without it if there is time.
        RunClosingSequence(std::wstring(kClosedBySessionEnd));
    } else {
        CloseNow(std::wstring(kClosedBySessionEnd));
    }
}

void TfrmVxRTGSironaSensorMain::SessionEndCancelled() { AllowSessionEnd(); }

void TfrmVxRTGSironaSensorMain::QuitReceived(int exitCode) {
    if (HasSaidItsLastWord()) return;
    const std::wstring how = L"a quit message ended the message loop (exit code " + std::to_wstring(exitCode) + L")";
    if (busy_.IsBusy()) {
        RunClosingSequence(how);
    } else {
        CloseNow(how);
    }
}

void TfrmVxRTGSironaSensorMain::AllowSessionEnd() {
    if (!sessionEndBlocked_) return;
    sessionEndBlocked_ = false;
    services_.view.AllowSessionEnd();
}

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
    DeleteLeftWorkingImages(services_.files, tempImage_, [this](const std::wstring& line) { LogMessage(line, false); });
    services_.view.Destroy();
}

void TfrmVxRTGSironaSensorMain::RunDeferredActions() {
    AllowSessionEnd();
    switch (closing_) {
        case ClosingStage::Open:
            if (autoAcquireSwitchDeferred_) {
                autoAcquireSwitchDeferred_ = false;
                busy_.Run([&] { AutoAcquireButtonAction(); });
            }
            break;
        case ClosingStage::CloseWaiting: CloseNow(std::wstring(kClosedByWindow)); break;
        case ClosingStage::Closing: FinishClosing(); break;  // the session ended during the work
        case ClosingStage::Closed: break;
    }
}

void TfrmVxRTGSironaSensorMain::FormClose() { RunClosingSequence(std::wstring(kClosedByWindow)); }

void TfrmVxRTGSironaSensorMain::RunClosingSequence(const std::wstring& how) {
    if (HasSaidItsLastWord()) return;
    closing_ = ClosingStage::Closing;
    autoAcquireSwitchDeferred_ = false;  // the control is about to be freed
    services_.view.SetTimerEnabled(false);
    // A call into the control may be running below: it is then freed once that work has ended.
    if (!busy_.IsBusy()) acq.reset();  // the control swallows its own errors while it is freed
    if (settings_.HostWnd != 0) services_.hostMessages.BringToTop(settings_.HostWnd);
    marvessa::NotifyHost(settings_, services_.hostMessages, settings_.MsgXrayTransferred,
                         static_cast<std::uint32_t>(settings_.PatientNr), std::nullopt,
                         [](const std::wstring&) {});
    services_.runLog.Closed(how);
}

// --- what an acquisition needs --------------------------------------------------------------

IAcquisitionControl& TfrmVxRTGSironaSensorMain::AcquisitionControl() {
    if (!acq) throw GeneralError(L"The sensor's acquisition control is not available (it could not be created at start-up)");
    return *acq;
}

std::int32_t TfrmVxRTGSironaSensorMain::MainWindowHandle() { return services_.view.WindowHandle(); }

std::wstring TfrmVxRTGSironaSensorMain::TempDirectory() { return GetTempDirectory(services_.files); }

std::wstring TfrmVxRTGSironaSensorMain::PatientFolder() { return PatientFolderText(settings_.OutDir, settings_.PatientNr); }

void TfrmVxRTGSironaSensorMain::ShowWarning(const std::wstring& text) { dialogs_.ShowWarning(text); }

std::int32_t TfrmVxRTGSironaSensorMain::PatientNr() { return settings_.PatientNr; }

FilingResult TfrmVxRTGSironaSensorMain::FileIntoPatientFolder(const std::wstring& sourcePath) {
    return marvessa::FileIntoPatientFolder(settings_, services_.files, sourcePath, true);
}

void TfrmVxRTGSironaSensorMain::AnnounceNewImage(const std::wstring& destinationPath) {
    NotifyHost(settings_.MsgXrayNewImage, static_cast<std::uint32_t>(settings_.PatientNr), destinationPath);
    services_.runLog.ImageFiled(destinationPath);
}

void TfrmVxRTGSironaSensorMain::ImageKeptBack(const std::wstring& path) { services_.runLog.ImageKeptBack(path); }

void TfrmVxRTGSironaSensorMain::NotifyHost(std::uint16_t messageId, std::uintptr_t wParam,
                                           const std::optional<std::wstring>& text) {
    if (HasSaidItsLastWord()) return;  // XRAY_TRANSFERRED is the last message
    marvessa::NotifyHost(settings_, services_.hostMessages, messageId, wParam, text,
                         [this](const std::wstring& line) { LogMessage(line, false); });
}

}  // namespace marvessa
