#pragma once
// Helpers for the window tests: a recording form, a recording dialog service, message pumping,
// Unix programs (xdotool, convert) and screen captures.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/window_layout.h"
#include "platform/dialogs.h"
#include "platform/main_view.h"

namespace marvessa::win32::testing_support {

class RecordingEvents final : public IMainFormEvents {
public:
    std::vector<std::string> calls;
    std::vector<ShiftState> mouseDowns;
    std::function<void()> onFormShow, onFormClose, onButton2Click, onButton4Click, onButton7Click,
        onSpeedButton1Click, onTimer;
    std::function<void()> destroyWindow;  // what the form does after FormClose

    void FormShow() override { Record("FormShow", onFormShow); }
    // Plays a form that is never busy: every request closes at once.
    bool CloseRequested() override {
        Closing(nullptr);
        return true;
    }
    bool sessionMayEnd = true;  // the answer to the question
    bool SessionEndQueried() override {
        calls.push_back("SessionEndQueried");
        return sessionMayEnd;
    }
    void SessionEnds() override { Closing("SessionEnds"); }
    void SessionEndCancelled() override { calls.push_back("SessionEndCancelled"); }
    int quitExitCode = 0;
    void QuitReceived(int exitCode) override {
        quitExitCode = exitCode;
        Closing("QuitReceived");
    }
    void Button2Click() override { Record("Button2Click", onButton2Click); }
    void Button2MouseDown(ShiftState shift) override {
        mouseDowns.push_back(shift);
        calls.push_back("Button2MouseDown");
    }
    void Button4Click() override { Record("Button4Click", onButton4Click); }
    void Button7Click() override { Record("Button7Click", onButton7Click); }
    void SpeedButton1Click() override { Record("SpeedButton1Click", onSpeedButton1Click); }
    void Timer1Timer() override { Record("Timer1Timer", onTimer); }
    void SensorWaitExpired() override { calls.push_back("SensorWaitExpired"); }
    void FilingEventsWaiting() override { calls.push_back("FilingEventsWaiting"); }
    void HostAnswered() override { calls.push_back("HostAnswered"); }
    void HostRetryDue() override { calls.push_back("HostRetryDue"); }

    int Count(const std::string& name) const;

private:
    // Every way of ending runs FormClose once, then the window goes.
    void Closing(const char* how) {
        if (how != nullptr) calls.push_back(how);
        try {
            if (Count("FormClose") == 0) Record("FormClose", onFormClose);
        } catch (...) {
            if (destroyWindow) destroyWindow();
            throw;
        }
        if (destroyWindow) destroyWindow();
    }
    void Record(const char* name, const std::function<void()>& action) {
        calls.push_back(name);
        if (action) action();
    }
};

class RecordingDialogs final : public IDialogs {
public:
    std::vector<std::wstring> warnings;
    std::vector<std::wstring> errors;
    void ShowWarning(const std::wstring& text) override { warnings.push_back(text); }
    void ShowError(const std::wstring& text) override { errors.push_back(text); }
};

// Dispatches this thread's messages as the program's loop does, until `done` or the deadline.
bool PumpUntil(HWND dialog, const std::function<bool()>& done, DWORD timeoutMs = 3000);
void PumpFor(HWND dialog, DWORD milliseconds);

// Runs a Unix program (absolute path and arguments) and waits for it to end; false when it
// could not be started.
bool RunUnixProgram(const std::wstring& commandLine);

// Descendant of `root` with the given control id.
HWND FindDescendant(HWND root, int id);

// A window's place relative to its parent's client area.
ControlRect RectInParent(HWND window);

// The screen's pixels of a window's rectangle, as 0x00BBGGRR values, row by row from the top.
// A capture that failed is empty (0 x 0). At() answers CLR_INVALID, which no pixel has, for a
// point outside the capture, so a check against a failed or short capture fails instead of
// reading past its end.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
        return pixels[static_cast<size_t>(y) * width + x];
    }
};
Capture CaptureWindow(HWND window);
Capture CaptureClient(HWND window);  // the client area only (Wine draws no frame without a window manager)

// Writes a capture as <build>/screenshots/<name>.png (through a BMP and ImageMagick); returns the
// Unix path, or empty when MARVESSA_BUILD_DIR is not set, the capture is empty or writing failed.
std::string SaveScreenshot(const Capture& capture, const std::string& name);

}  // namespace marvessa::win32::testing_support
