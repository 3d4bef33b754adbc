#pragma once
// A real main window, owned by a real application window, wired to recording fakes.
#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/application_window.h"
#include "platform/win32/main_window.h"
#include "window_test_support.h"

namespace marvessa::win32::testing_support {

inline constexpr const wchar_t* kApplicationTitle = L"Marvessa Sirona Sensor RTG-koppling";

class MainWindowTest : public testing::Test {
protected:
    MainWindowTest() {
        window = std::make_unique<MainWindow>(instance, application.Handle(), dialogs);
        binding = std::make_unique<FormBinding>(*window, events, dialogs);
        events.destroyWindow = [this] { window->Destroy(); };
        // Sizes the window as the form does when it is first shown.
        events.onFormShow = [this] { window->SetClientHeight(window->Panel2Height() + window->Panel3Height()); };
    }

    HWND Main() const { return window->Handle(); }
    HWND Control(int id) const { return FindDescendant(window->Handle(), id); }

    // Shows the window and lets it become active and draw itself. A busy machine can take longer
    // than the usual 300 ms to hand over activation from another program's window, so that part
    // is waited for (up to 3 s) before the drawing time.
    void ShowAndSettle() {
        window->Show();
        SetForegroundWindow(Main());
        PumpUntil(Main(), [this] { return GetActiveWindow() == Main() && GetFocus() != nullptr; });
        PumpFor(Main(), 300);
    }

    // Centre of a control in screen coordinates (Windows and X share them here).
    POINT ScreenCentre(int id) const {
        RECT r;
        GetWindowRect(Control(id), &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // One application window for the whole run, as in the program (and because Wine without a
    // window manager waits about two seconds whenever a captioned window goes away).
    static ApplicationWindow& SharedApplication() {
        static auto* shared = new ApplicationWindow(GetModuleHandleW(nullptr), kApplicationTitle);
        return *shared;
    }

    HINSTANCE instance = GetModuleHandleW(nullptr);
    ApplicationWindow& application = SharedApplication();
    RecordingDialogs dialogs;
    RecordingEvents events;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<FormBinding> binding;  // goes before the window and the events
};

}  // namespace marvessa::win32::testing_support
