#include "platform/win32/application_window.h"

#include <string_view>

#include "common/general_error.h"
#include "platform/win32/com_support.h"
#include "platform/win32/window_class.h"

namespace marvessa::win32 {
namespace {

constexpr UINT kActivateOwnedWindow = WM_APP + 1;

// The owned window that should take the activation (the main window, or a box above it).
HWND OwnedWindowToActivate(HWND application) {
    const HWND popup = GetLastActivePopup(application);
    if (popup == application || !IsWindowVisible(popup) || !IsWindowEnabled(popup)) return nullptr;
    return popup;
}

bool IsDialogBox(HWND window) {
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    return std::wstring_view(className) == L"#32770";
}

// Also when a box keeps the main window disabled: the program then closes once the box is
// answered. Boxes themselves are left to the operator.
BOOL CALLBACK CloseOwnedWindow(HWND window, LPARAM application) {
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(application) && IsWindowVisible(window) &&
        !IsDialogBox(window)) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        // The taskbar entry activates this zero-size window: hand the activation to the main window.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) PostMessageW(hwnd, kActivateOwnedWindow, 0, 0);
        return 0;
    case kActivateOwnedWindow:
        if (GetActiveWindow() == hwnd && !IsIconic(hwnd)) {
            if (const HWND popup = OwnedWindowToActivate(hwnd)) SetActiveWindow(popup);
        }
        return 0;
    case WM_CLOSE:  // "Close window" on the taskbar entry closes the main window
        EnumThreadWindows(GetCurrentThreadId(), CloseOwnedWindow, reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

ApplicationWindow::ApplicationWindow(HINSTANCE instance, const std::wstring& title) {
    // A failed registration shows as the failed creation below.
    RegisterWindowClass(instance, kApplicationWindowClassName, ApplicationProc, nullptr);
    hwnd_ = CreateWindowExW(0, kApplicationWindowClassName, title.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                            nullptr, instance, nullptr);
    if (hwnd_ == nullptr) throw LastSystemError();
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

ApplicationWindow::~ApplicationWindow() {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

}  // namespace marvessa::win32
