#pragma once
// The window of the baseline programs (the minimal window and the floor program): one top-level
// window whose 100 ms timer does nothing. The process ends when it is closed.
#include <windows.h>

namespace marvessa::bench {

inline constexpr UINT_PTR kIdleTimerId = 1;

inline LRESULT CALLBACK IdleWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        return 0;
    case WM_DESTROY:
        KillTimer(window, kIdleTimerId);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Registers the class, creates the window (addChildren, when given, adds its controls before it
// shows), starts the timer, shows it and runs its message loop. 1 when the window cannot be made,
// else the code of the quit message.
inline int RunIdleWindow(HINSTANCE instance, int showCommand, const wchar_t* className, const wchar_t* caption,
                         int width, int height, void (*addChildren)(HWND window, HINSTANCE instance) = nullptr) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = IdleWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass)) return 1;

    const HWND window = CreateWindowExW(0, className, caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, width,
                                        height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    if (addChildren != nullptr) addChildren(window, instance);
    SetTimer(window, kIdleTimerId, 100, nullptr);
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace marvessa::bench
