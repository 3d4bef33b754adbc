// The program's entry: the application object, the main window and its form, the message loop.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <exception>
#include <memory>

#include "app/main_form.h"
#include "common/run_settings.h"
#include "common/text.h"
#include "filing/run_liveness.h"
#include "platform/win32/application_window.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/file_system.h"
#include "platform/win32/host_messages.h"
#include "platform/win32/instance_lock.h"
#include "platform/win32/main_window.h"
#include "platform/win32/ole_apartment.h"
#include "platform/win32/support_log_output.h"
#include "platform/win32/thread_starter.h"
#include "platform/win32/vendor_com.h"
#include "product.h"
#include "support_log/logged_dialogs.h"
#include "support_log/support_log.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace marvessa;
    // Before anything loads a library: OLE, the common controls and the vendor's components.
    win32::RemoveCurrentDirectoryFromDllSearch();

    win32::OleApartment ole;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    win32::Win32SupportLogOutput logOutput;
    SupportLog supportLog(logOutput);
    supportLog.Started(GetCommandLineW(), L"" PRODUCT_VERSION);

    const std::wstring title(kApplicationTitle);
    win32::Win32Dialogs boxes(nullptr, title);
    LoggedDialogs loggedBoxes(boxes, supportLog);  // every box is written to the support log too
    // After the boxes, so the windows go before them.
    std::unique_ptr<win32::ApplicationWindow> application;
    std::unique_ptr<win32::MainWindow> window;
    try {
        application = std::make_unique<win32::ApplicationWindow>(instance, title);
        boxes = win32::Win32Dialogs(application->Handle(), title);
        window = std::make_unique<win32::MainWindow>(instance, application->Handle(), loggedBoxes);
    } catch (const std::exception& error) {
        // Without its window the program cannot run: say why and end.
        loggedBoxes.ShowError(TopLevelErrorText(ErrorMessage(error)));
        return 1;
    }
    boxes.SetMainWindow(window->Handle());

    win32::Win32FileSystem files;
    // Held from before this run exports or claims any image until the process ends: other copies
    // of the program tell by it whether this run goes on. Made before the filing queue, so it
    // goes after the queue's worker.
    const RunMark runMark = MarkThisRun(files, [&supportLog](const std::wstring& line) { supportLog.Message(line, false); });
    win32::Win32HostMessages hostMessages;
    win32::ComVendorComponents vendor;
    win32::Win32InstanceLock instanceLock;
    RunSettings settings;
    // Every call on the destination and the patient folder runs on the queue's worker, a thread
    // with a small stack started with the first job; it tells the window's thread of each outcome
    // through the window's message queue.
    FilingQueue filingQueue(files, instanceLock, FilingQueue::Threading::Worker, win32::StartSmallStackThread);
    const HWND mainWindow = window->Handle();
    filingQueue.SetWake([mainWindow] { PostMessageW(mainWindow, win32::kFilingEventsMessage, 0, 0); });
    // The host's answers come to the window's thread too: the messages go without waiting for it.
    hostMessages.SetWake(mainWindow, win32::kHostAnsweredMessage);

    TfrmVxRTGSironaSensorMain form(
        settings, {*window, loggedBoxes, files, hostMessages, vendor, instanceLock, supportLog, &filingQueue});
    // The error box counts as busy, like every box. The binding goes before the form.
    const win32::FormBinding binding(*window, form, form.Dialogs());
    try {
        form.FormCreate(GetCommandLineW());
    } catch (const std::exception& error) {
        form.Dialogs().ShowError(TopLevelErrorText(ErrorMessage(error)));
    }
    supportLog.SettingsRead(settings, form.AutoAcquireRequested());
    window->Show();
    // The closing sequence writes the close to the support log: Windows may end the process
    // as soon as the end of the session has been answered.
    const int exitCode = window->RunMessageLoop();
    form.FinishTellingHost();  // where a quit ended the loop beneath work: the host's bounded time
    // A worker still held by a server ends with the process; what it had in hand waits in the
    // unfiled folder for the next run (the support log says so).
    if (form.FilingLeftBehind()) ExitProcess(static_cast<UINT>(exitCode));
    return exitCode;
}
