#pragma once
// The application object's own window: shown, but of zero size, titled with the application
// title and carrying the program's one taskbar entry. The main window is owned by it.
#include <windows.h>

#include <string>

namespace marvessa::win32 {

constexpr const wchar_t* kApplicationWindowClassName = L"MarvessaApplication";

class ApplicationWindow {
public:
    ApplicationWindow(HINSTANCE instance, const std::wstring& title);
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

}  // namespace marvessa::win32
