#pragma once
// The main window as the form's logic sees it, and the events the window hands to the form.
#include <cstdint>
#include <string>

namespace marvessa {

// COLORREF 0x00BBGGRR, or clBtnFace, which names the system's button-face colour.
using Colour = std::uint32_t;
constexpr Colour clBtnFace = 0xFF00000F;
constexpr Colour clMaroon = 0x000080;
constexpr Colour clGreen = 0x008000;
constexpr Colour clLime = 0x00FF00;
constexpr Colour clYellow = 0x00FFFF;
constexpr Colour clNavy = 0x800000;

// Held keys and mouse buttons at a mouse-down, as a bit set.
using ShiftState = std::uint8_t;
constexpr ShiftState ssShift = 1 << 0;
constexpr ShiftState ssAlt = 1 << 1;
constexpr ShiftState ssCtrl = 1 << 2;
constexpr ShiftState ssLeft = 1 << 3;
constexpr ShiftState ssRight = 1 << 4;
constexpr ShiftState ssMiddle = 1 << 5;
constexpr ShiftState ssDouble = 1 << 6;

class IMainView {
public:
    virtual ~IMainView() = default;

    virtual void SetLabel1Caption(const std::wstring& text) = 0;  // output directory label
    virtual void SetLabel2Caption(const std::wstring& text) = 0;  // patient number label

    // Heights of the bottom (Panel2) and top (Panel3) strips in device pixels at the current DPI.
    virtual int Panel2Height() = 0;
    virtual int Panel3Height() = 0;
    virtual void SetClientHeight(int pixels) = 0;

    // The diagnostics list.
    virtual void ShowListBox() = 0;
    virtual void AppendLogLine(const std::wstring& text) = 0;  // adds a last line and selects it

    virtual void SetStatusColour(Colour colour) = 0;  // Panel1's own background

    virtual bool IsAutoAcquireDown() = 0;  // SpeedButton1
    virtual void SetAutoAcquireDown(bool down) = 0;

    virtual void SetTimerEnabled(bool enabled) = 0;  // Timer1, 100 ms
    virtual bool IsTimerEnabled() = 0;

    // The main window's handle, as the 32-bit value the acquisition control takes.
    virtual std::int32_t WindowHandle() = 0;

    // Asks the main window to close as its title bar would: the form's close request follows.
    virtual void Close() = 0;
    // Destroys the main window at once; the message loop then ends. Only the form calls it,
    // after FormClose.
    virtual void Destroy() = 0;

    // While Windows waits to end the session, the reason the program keeps it from ending, as
    // the user sees it; and its removal.
    // Calling it again replaces the reason.
    virtual void BlockSessionEnd(const std::wstring& reason) = 0;
    virtual void AllowSessionEnd() = 0;

    // The bounded wait for the sensor's image: SensorWaitExpired follows once, that many
    // milliseconds after the last start, unless stopped first. Starting it again starts it anew.
    virtual void StartSensorWaitTimer(unsigned milliseconds) = 0;
    virtual void StopSensorWaitTimer() = 0;

    // The host link's retry: HostRetryDue follows once, that many milliseconds after the last
    // start. Starting it again starts it anew.
    virtual void StartHostRetryTimer(unsigned milliseconds) = 0;
};

// The handlers the window calls. Errors of the general kind never leave them; any other error
// goes to the application's top-level error box at the window procedure's boundary.
class IMainFormEvents {
public:
    virtual ~IMainFormEvents() = default;
    virtual void FormShow() = 0;
    // Any request to close the window (Close button, title bar, system menu, Alt+F4, WM_CLOSE
    // from the host or the taskbar). True when the window has closed (or already had); false
    // when the program is busy, or the sensor has an image on its way, and will close as soon
    // as that work has ended or that image has been filed.
    virtual bool CloseRequested() = 0;
    // Windows asks whether the session may end (log-off, shutdown, the Restart Manager before an
    // update). Only an answer: true when idle; false while busy or while the sensor has an image
    // on its way, the reason shown until that has ended or Windows gives up. Nothing closes on
    // the question.
    virtual bool SessionEndQueried() = 0;
    // The session ends. Returns at once: when idle the closing sequence has run; work with an
    // image (or the sensor's image on its way) goes on to its end without the operator, and the
    // closing sequence follows it.
    virtual void SessionEnds() = 0;
    // The session does not end after all: the program goes on as before.
    virtual void SessionEndCancelled() = 0;
    // A quit message reached the message loop while the window was still there: the closing
    // sequence runs, then the window goes.
    virtual void QuitReceived(int exitCode) = 0;
    virtual void Button2Click() = 0;                      // Acquire
    virtual void Button2MouseDown(ShiftState shift) = 0;  // any mouse button down on Acquire
    virtual void Button4Click() = 0;                      // Settings...
    virtual void Button7Click() = 0;                      // Close
    virtual void SpeedButton1Click() = 0;                 // AutoAcquire, after the toggle flipped
    virtual void Timer1Timer() = 0;
    virtual void SensorWaitExpired() = 0;  // the timer of StartSensorWaitTimer
    // The filing queue has news (posted by its worker to the window's thread).
    virtual void FilingEventsWaiting() = 0;
    // The host has answered the message it had (posted from the answer's callback).
    virtual void HostAnswered() = 0;
    virtual void HostRetryDue() = 0;  // the timer of StartHostRetryTimer
};

}  // namespace marvessa
