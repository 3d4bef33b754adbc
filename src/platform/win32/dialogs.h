#pragma once
// The modal message boxes: owned by the main window once it exists, so that it cannot be used
// while a box is open, even when another program is in front; before that by the active window
// or else by the application's window.
#include <windows.h>

#include <string>

#include "platform/dialogs.h"

namespace marvessa::win32 {

class Win32Dialogs final : public IDialogs {
public:
    Win32Dialogs(HWND applicationWindow, std::wstring applicationTitle);

    void SetMainWindow(HWND mainWindow) { mainWindow_ = mainWindow; }

    void ShowWarning(const std::wstring& text) override;
    void ShowError(const std::wstring& text) override;

private:
    HWND Owner() const;

    HWND applicationWindow_;
    HWND mainWindow_ = nullptr;
    std::wstring applicationTitle_;
};

}  // namespace marvessa::win32
