#pragma once
// The modal message boxes, owned by the active window or else by the application's window.
#include <windows.h>

#include <string>

#include "platform/dialogs.h"

namespace marvessa::win32 {

class Win32Dialogs final : public IDialogs {
public:
    Win32Dialogs(HWND applicationWindow, std::wstring applicationTitle);

    void ShowWarning(const std::wstring& text) override;
    void ShowError(const std::wstring& text) override;

private:
    HWND Owner() const;

    HWND applicationWindow_;
    std::wstring applicationTitle_;
};

}  // namespace marvessa::win32
