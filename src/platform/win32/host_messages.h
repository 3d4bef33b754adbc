#pragma once
// Registered window messages and global atoms for the host window, through user32/kernel32.
#include <windows.h>

#include "platform/host_messages.h"

namespace marvessa::win32 {

// The host's 32-bit handle as a window handle (sign-extended, as 64-bit Windows does).
HWND ToWindowHandle(HostWindow window);

class Win32HostMessages final : public IHostMessages {
public:
    std::uint16_t RegisterMessage(const std::wstring& name) override;
    std::uint16_t AddAtom(const std::wstring& text) override;
    void Send(HostWindow window, std::uint16_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void BringToTop(HostWindow window) override;
};

}  // namespace marvessa::win32
