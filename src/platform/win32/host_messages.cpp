#include "platform/win32/host_messages.h"

#include <algorithm>

namespace marvessa::win32 {

namespace {

// The message with the host. The answer's callback runs on the window's thread, from its message
// retrieval, possibly late (at the process's end): so it is plain data that outlives every object.
struct MessageWithHost {
    ULONG_PTR serial = 0;   // of the message started last
    bool waiting = false;   // started, and its answer has not come
    bool answered = false;  // its answer has come and not been taken
    HostSendResult result;
    HWND wakeWindow = nullptr;
    UINT wakeMessage = 0;
};
MessageWithHost withHost;

void CALLBACK AnswerCame(HWND window, UINT, ULONG_PTR serial, LRESULT result) noexcept {
    if (!withHost.waiting || serial != withHost.serial) return;
    withHost.waiting = false;
    withHost.answered = true;
    // A host whose window (or thread) ends with the message still in its queue answers 0, which
    // a handler may answer too: the window that is gone says the message may never have been
    // handled.
    withHost.result = {result == 0 && !IsWindow(window) ? HostAnswer::WindowWent : HostAnswer::Handled, 0};
    if (withHost.wakeWindow != nullptr) PostMessageW(withHost.wakeWindow, withHost.wakeMessage, 0, 0);
}

HostSendResult Refusal(DWORD error) {
    switch (error) {
        case ERROR_INVALID_WINDOW_HANDLE: return {HostAnswer::WindowGone, error};
        case ERROR_ACCESS_DENIED: return {HostAnswer::RefusedByUipi, error};
        default: return {HostAnswer::Failed, error};
    }
}

}  // namespace

HWND ToWindowHandle(HostWindow window) {
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(window));
}

void Win32HostMessages::SetWake(HWND window, UINT message) {
    withHost.wakeWindow = window;
    withHost.wakeMessage = message;
}

std::uint16_t Win32HostMessages::RegisterMessage(const std::wstring& name) {
    return static_cast<std::uint16_t>(RegisterWindowMessageW(name.c_str()));
}

std::uint16_t Win32HostMessages::AddAtom(const std::wstring& text) {
    // An atom name holds at most 255 characters and its terminating zero.
    wchar_t buffer[256] = {};
    // 255 copied characters leave the last of the 256 zero; a 300-character text is cut, not
    // refused.
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 255), buffer);
    return GlobalAddAtomW(buffer);
}

void Win32HostMessages::DeleteAtom(std::uint16_t atom) { GlobalDeleteAtom(atom); }

void Win32HostMessages::Start(const HostSend& send) {
    const HWND host = ToWindowHandle(send.window);
    withHost.serial += 1;
    withHost.waiting = true;
    withHost.answered = false;
    // A window of another thread gets the message in its queue and the call returns at once; one
    // of this thread's own would be called now, its answer following at once.
    if (SendMessageCallbackW(host, send.message, static_cast<WPARAM>(send.wParam), static_cast<LPARAM>(send.lParam),
                             AnswerCame, withHost.serial)) {
        return;
    }
    const DWORD error = GetLastError();
    if (!withHost.waiting) return;  // answered already
    withHost.waiting = false;
    withHost.answered = true;
    withHost.result = Refusal(IsWindow(host) ? error : ERROR_INVALID_WINDOW_HANDLE);
}

void Win32HostMessages::Raise(HostWindow window) {
    // BringWindowToTop, asynchronous as the messages are: a window whose thread hangs is never
    // waited for.
    SetWindowPos(ToWindowHandle(window), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
}

std::optional<HostSendResult> Win32HostMessages::TakeAnswer() {
    if (!withHost.answered) return std::nullopt;
    withHost.answered = false;
    return withHost.result;
}

std::optional<HostSendResult> Win32HostMessages::WaitForAnswer(std::uint32_t milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        if (std::optional<HostSendResult> answer = TakeAnswer()) return answer;
        if (!withHost.waiting) return std::nullopt;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return std::nullopt;
        // Only what is sent to this thread: the answer's callback, and messages other programs
        // send to its windows meanwhile. Posted messages wait for the message loop.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_SENDMESSAGE, 0);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

std::uint64_t Win32HostMessages::Milliseconds() { return GetTickCount64(); }

}  // namespace marvessa::win32
