#pragma once
// Registered window messages and global atoms for the host window, through user32/kernel32.
// A message goes with SendMessageCallbackW: the window's thread never waits for the host, and
// the host's answer comes back to it as a callback from its own message retrieval, which posts
// the wake message. No thread of its own is needed.
#include <windows.h>

#include "platform/host_messages.h"

namespace marvessa::win32 {

// The host's 32-bit handle as a window handle (sign-extended, as 64-bit Windows does).
HWND ToWindowHandle(HostWindow window);

// Only one instance, used on the window's thread alone.
class Win32HostMessages final : public IHostMessages {
public:
    // The window posted `message` when an answer has come (none: no wake).
    void SetWake(HWND window, UINT message);

    std::uint16_t RegisterMessage(const std::wstring& name) override;
    std::uint16_t AddAtom(const std::wstring& text) override;
    void DeleteAtom(std::uint16_t atom) override;
    void Start(const HostSend& send) override;
    void Raise(HostWindow window) override;
    std::optional<HostSendResult> TakeAnswer() override;
    std::optional<HostSendResult> WaitForAnswer(std::uint32_t milliseconds) override;
    std::uint64_t Milliseconds() override;
};

}  // namespace marvessa::win32
