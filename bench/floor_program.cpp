// The floor of the start-up benchmark: only the work the program cannot do without. OLE for the
// GUI thread, common controls version 6 (by the program's own manifest, see floor_program.rc),
// the acquisition control created and initialised with InitNew, and one window with one button
// and a 100 ms timer that does nothing. It ends when its window is closed.
#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <ole2.h>

#include "idle_window.h"
#include "platform/win32/vendor_interfaces.h"

namespace {

// The acquisition control as a container starts it: created, then InitNew. Null when it fails.
IUnknown* CreateAcquisitionControl() {
    IUnknown* control = nullptr;
    if (FAILED(CoCreateInstance(marvessa::win32::CLSID_AcquireCtrl, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&control)))) {
        return nullptr;
    }
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        persist->InitNew();
        persist->Release();
    }
    return control;
}

// The program's one button, where the program has its Acquire button.
void AddButton(HWND window, HINSTANCE instance) {
    CreateWindowExW(0, L"Button", L"Acquire", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 8, 7, 153, 51,
                    window, nullptr, instance, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    if (FAILED(OleInitialize(nullptr))) return 1;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Without the control (simulator not registered) there is no floor to measure: no window.
    IUnknown* control = CreateAcquisitionControl();
    const int result = control != nullptr ? marvessa::bench::RunIdleWindow(instance, showCommand, L"FloorProgramWindow",
                                                                          L"Floor program", 486, 140, AddButton)
                                         : 2;
    if (control != nullptr) control->Release();
    OleUninitialize();
    return result;
}
