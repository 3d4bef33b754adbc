/*
 * Turns the host's 32-bit window handle into a Win32 one and passes registered messages, global
 * atoms and raise requests on to user32 and kernel32.
 */
#include "platform/win32/host_messages.h"

#include <algorithm>

namespace marvessa::win32 {

HWND ToWindowHandle(HostWindow window) {
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(window));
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

void Win32HostMessages::Send(HostWindow window, std::uint16_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    DWORD_PTR answer = 0;
    // The answer is dropped, and a timeout is not reported either.
    SendMessageTimeoutW(ToWindowHandle(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam),
                        SMTO_NORMAL | SMTO_ABORTIFHUNG, kHostAnswerTimeoutMs, &answer);
}

void Win32HostMessages::BringToTop(HostWindow window) {
    BringWindowToTop(ToWindowHandle(window));
}

}  // namespace marvessa::win32
