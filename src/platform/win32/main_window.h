#pragma once
// The main window, TfrmVxRTGSironaSensorMain: creates its controls, lays them out for the
// display's DPI, implements the view the form's logic talks to and hands every event (show,
// close, clicks, the mouse-down on Acquire, timer ticks) to the form's handlers.
#include <windows.h>

#include "app/window_layout.h"
#include "platform/dialogs.h"
#include "platform/main_view.h"
#include "platform/win32/window_handles.h"

namespace marvessa::win32 {

constexpr const wchar_t* kMainWindowClassName = L"TfrmVxRTGSironaSensorMain";
constexpr const wchar_t* kMainWindowCaption = L"Marvessa Sirona Sensorkoppling version 1.0";

// Control ids (also the WM_COMMAND ids); clear of IDOK and IDCANCEL, which dialog keys send.
enum ControlId : int {
    kListBox1Id = 101,
    kPanel2Id,
    kLabel1Id,
    kLabel2Id,
    kCheckBox1Id,
    kButton7Id,
    kPanel3Id,
    kButton4Id,
    kPanel1Id,
    kSpeedButton1Id,
    kButton2Id,
};

// Posted to the main window by the filing queue's worker when it has news for the form.
constexpr UINT kFilingEventsMessage = WM_APP + 1;
// Posted to the main window when the host has answered the message it had.
constexpr UINT kHostAnsweredMessage = WM_APP + 2;

class MainWindow final : public IMainView {
public:
    // Creates the window, owned by `owner` (so no taskbar button of its own), with every
    // control; hidden, centred on the screen. A failure to register the class or to create the
    // window raises GeneralError with the system's text. `dialogs` shows the top-level error box.
    MainWindow(HINSTANCE instance, HWND owner, IDialogs& dialogs);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void Show();  // the first show runs FormShow
    HWND Handle() const { return hwnd_; }
    // Until the window is destroyed: 0. A quit message that reaches the loop while the window is
    // still there runs the form's closing sequence, destroys the window and gives the quit's code.
    int RunMessageLoop();

    // IMainView
    void SetLabel1Caption(const std::wstring& text) override;
    void SetLabel2Caption(const std::wstring& text) override;
    int Panel2Height() override;
    int Panel3Height() override;
    void SetClientHeight(int pixels) override;
    void ShowListBox() override;
    void AppendLogLine(const std::wstring& text) override;
    void SetStatusColour(Colour colour) override;
    bool IsAutoAcquireDown() override;
    void SetAutoAcquireDown(bool down) override;
    void SetTimerEnabled(bool enabled) override;
    bool IsTimerEnabled() override;
    std::int32_t WindowHandle() override;
    void Close() override;
    void Destroy() override;
    void BlockSessionEnd(const std::wstring& reason) override;
    void AllowSessionEnd() override;
    void StartSensorWaitTimer(unsigned milliseconds) override;
    void StopSensorWaitTimer() override;
    void StartHostRetryTimer(unsigned milliseconds) override;

private:
    friend class FormBinding;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK Button2Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR self);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code);

    // Runs a handler; any error leaving it goes to the application's top-level error box.
    template <typename Handler>
    void Guarded(Handler&& handler) noexcept;

    void CreateControls();
    void CreateTooltip();
    void ApplyDpi(int dpi);  // font and pictures
    void ApplyLayout();
    void CentreOnScreen();
    HWND Child(int id) const;

    HINSTANCE instance_;
    IDialogs& ownDialogs_;  // the top-level error box while no form is bound
    IDialogs* dialogs_;
    IMainFormEvents* events_ = nullptr;
    HWND hwnd_ = nullptr;
    HWND listBox1_ = nullptr, panel2_ = nullptr, label1_ = nullptr, label2_ = nullptr, checkBox1_ = nullptr,
         button7_ = nullptr, panel3_ = nullptr, button4_ = nullptr, panel1_ = nullptr, speedButton1_ = nullptr,
         button2_ = nullptr, tooltip_ = nullptr;
    HWND lastFocus_ = nullptr;
    int dpi_ = design::kDpi;
    MainWindowLayout layout_;  // where the controls are now
    bool shown_ = false;     // Show has run (FormShow once)
    bool onScreen_ = false;  // shown on the screen at least once
    bool timerEnabled_ = false;
    bool sessionEndBlocked_ = false;
    UniqueFont font_;
    UniqueImageList closePicture_;
    UniqueImageList acquirePicture_;
};

// Hands the window's events to a form, and the top-level error box to the form's boxes, for as
// long as the binding lives: declared after the form, it unbinds before the form goes, so the
// window never holds a form that has gone.
class FormBinding {
public:
    FormBinding(MainWindow& window, IMainFormEvents& events, IDialogs& errorBoxes);
    ~FormBinding();
    FormBinding(const FormBinding&) = delete;
    FormBinding& operator=(const FormBinding&) = delete;

private:
    MainWindow& window_;
};

}  // namespace marvessa::win32
