/*
 * Shows modal warning and error boxes, choosing the owner window anew for each box.
 */
#include "platform/win32/dialogs.h"

#include <utility>

namespace marvessa::win32 {

Win32Dialogs::Win32Dialogs(HWND applicationWindow, std::wstring applicationTitle)
    : applicationWindow_(applicationWindow), applicationTitle_(std::move(applicationTitle)) {}

HWND Win32Dialogs::Owner() const {
    // The stored handle outlives its window, so IsWindow is asked too; after the main window is
    // destroyed, boxes fall back to the active or application window.
    if (mainWindow_ != nullptr && IsWindow(mainWindow_)) return mainWindow_;
    const HWND active = GetActiveWindow();
    return active != nullptr ? active : applicationWindow_;
}

void Win32Dialogs::ShowWarning(const std::wstring& text) {
    MessageBoxW(Owner(), text.c_str(), L"Information", MB_ICONWARNING | MB_OK);
}

void Win32Dialogs::ShowError(const std::wstring& text) {
    MessageBoxW(Owner(), text.c_str(), applicationTitle_.c_str(), MB_ICONERROR | MB_OK);
}

}  // namespace marvessa::win32
