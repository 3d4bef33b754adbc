#pragma once
// The host window: receives the program's three registered messages.
#include <windows.h>

#include <optional>
#include <string>

namespace marvessa::host_sim {

struct XrayMessage {
    const char* name;                  // "XRAY_NEW_IMAGE", "XRAY_STATUS_CHANGED" or "XRAY_TRANSFERRED"
    WPARAM wParam;
    LPARAM lParam;
    std::optional<std::wstring> text;  // the atom's text; none when lParam is 0
};

class XrayMessageHandler {
public:
    virtual void OnXrayMessage(const XrayMessage& message) noexcept = 0;

protected:
    ~XrayMessageHandler() = default;
};

// Registers the three messages and creates the visible window titled "Host simulator"; every
// message of the three goes to handler, which must outlive the window.
HWND CreateHostWindow(XrayMessageHandler& handler);

}  // namespace marvessa::host_sim
