#include "host_window.h"

#include "setup_error.h"

namespace marvessa::host_sim {
namespace {

UINT xrayTransferred = 0;
UINT xrayNewImage = 0;
UINT xrayStatusChanged = 0;

void RegisterXrayMessages() {
    // Every process gets the same id for the same name, so host and program agree on the names.
    xrayTransferred = RegisterWindowMessageW(L"XRAY_TRANSFERRED");
    xrayNewImage = RegisterWindowMessageW(L"XRAY_NEW_IMAGE");
    xrayStatusChanged = RegisterWindowMessageW(L"XRAY_STATUS_CHANGED");
}

const char* XrayMessageName(UINT message) {
    if (message == 0) return nullptr;  // an id that failed to register matches nothing
    if (message == xrayNewImage) return "XRAY_NEW_IMAGE";
    if (message == xrayStatusChanged) return "XRAY_STATUS_CHANGED";
    if (message == xrayTransferred) return "XRAY_TRANSFERRED";
    return nullptr;
}

// The text of a message's atom. The atom now belongs to the receiver: read it, then delete it.
std::optional<std::wstring> TakeAtomText(LPARAM lParam) {
    if (lParam == 0) return std::nullopt;  // no text (an empty status text, or XRAY_TRANSFERRED)
    const ATOM atom = static_cast<ATOM>(lParam);
    wchar_t buffer[256];  // an atom holds at most 255 characters, plus the terminating zero
    const UINT length = GlobalGetAtomNameW(atom, buffer, 256);
    GlobalDeleteAtom(atom);
    return std::wstring(buffer, length);
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (const char* name = XrayMessageName(message)) {
        auto* handler = reinterpret_cast<XrayMessageHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        handler->OnXrayMessage({name, wParam, lParam, TakeAtomText(lParam)});
        return 0;  // the program ignores the result
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND CreateHostWindow(XrayMessageHandler& handler) {
    RegisterXrayMessages();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"MarvessaHostSimulator";
    RegisterClassExW(&windowClass);

    // Bottom left of the screen, out of the way of the program's window.
    RECT workArea{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int width = 420, height = 110;
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Host simulator", WS_OVERLAPPEDWINDOW,
                                        workArea.left, workArea.bottom - height, width, height, nullptr, nullptr,
                                        instance, &handler);
    if (!window) {
        throw SetupError{L"cannot create the host window (error " + std::to_wstring(GetLastError()) + L")"};
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

}  // namespace marvessa::host_sim
