// The program's entry: the application object, the main window and its form, the message loop.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <exception>

#include "app/main_form.h"
#include "common/run_settings.h"
#include "common/text.h"
#include "platform/win32/application_window.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/file_system.h"
#include "platform/win32/host_messages.h"
#include "platform/win32/instance_lock.h"
#include "platform/win32/main_window.h"
#include "platform/win32/vendor_com.h"

namespace {

// OLE for the GUI thread as a single-threaded apartment, which the acquisition control needs.
class OleApartment {
public:
    OleApartment() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleApartment() {
        if (ok_) OleUninitialize();
    }
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;

private:
    bool ok_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace marvessa;

    OleApartment ole;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    const std::wstring title(kApplicationTitle);
    win32::ApplicationWindow application(instance, title);
    win32::Win32Dialogs dialogs(application.Handle(), title);
    win32::Win32FileSystem files;
    win32::Win32HostMessages hostMessages;
    win32::ComVendorComponents vendor;
    win32::Win32InstanceLock instanceLock;
    RunSettings settings;

    win32::MainWindow window(instance, application.Handle(), dialogs);
    TfrmVxRTGSironaSensorMain form(settings, {window, dialogs, files, hostMessages, vendor, instanceLock});
    window.SetEvents(form);
    try {
        form.FormCreate(GetCommandLineW());
    } catch (const std::exception& error) {
        dialogs.ShowError(TopLevelErrorText(ErrorMessage(error)));
    }
    window.Show();
    return window.RunMessageLoop();
}
