// The floor of the start-up benchmark: only the work the program cannot do without. OLE for the
// GUI thread, common controls version 6 (by the program's own manifest, see floor_program.rc),
// the acquisition control created and initialised with InitNew, and one window with one button
// and a 100 ms timer that does nothing. It ends when its window is closed.
#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <ole2.h>

#include "platform/win32/vendor_interfaces.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        return 0;
    case WM_DESTROY:
        KillTimer(window, kTimerId);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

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

int RunWindow(HINSTANCE instance, int showCommand) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"FloorProgramWindow";
    if (!RegisterClassExW(&windowClass)) return 1;

    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Floor program", WS_OVERLAPPEDWINDOW,
                                        CW_USEDEFAULT, CW_USEDEFAULT, 486, 140, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    CreateWindowExW(0, L"Button", L"Acquire", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 8, 7, 153, 51,
                    window, nullptr, instance, nullptr);
    SetTimer(window, kTimerId, 100, nullptr);
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    if (FAILED(OleInitialize(nullptr))) return 1;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Without the control (simulator not registered) there is no floor to measure: no window.
    IUnknown* control = CreateAcquisitionControl();
    const int result = control != nullptr ? RunWindow(instance, showCommand) : 2;
    if (control != nullptr) control->Release();
    OleUninitialize();
    return result;
}
