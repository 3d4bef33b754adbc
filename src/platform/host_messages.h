#pragma once
// Registered window messages and global atoms towards the host window.
#include <cstdint>
#include <string>

#include "common/run_settings.h"

namespace marvessa {

// How long a message to the host may hold the program: a host that hangs never freezes it.
constexpr unsigned kHostAnswerTimeoutMs = 5000;

class IHostMessages {
public:
    virtual ~IHostMessages() = default;

    // RegisterWindowMessageW; 0 when registration failed.
    virtual std::uint16_t RegisterMessage(const std::wstring& name) = 0;

    // GlobalAddAtomW for a text of at most 255 UTF-16 units; 0 when no atom was made.
    virtual std::uint16_t AddAtom(const std::wstring& text) = 0;

    // Sends the message and waits for the host's answer, at most kHostAnswerTimeoutMs and not at
    // all when the host's window does not answer (hung); the result and any failure are ignored.
    virtual void Send(HostWindow window, std::uint16_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // BringWindowToTop; the result is ignored.
    virtual void BringToTop(HostWindow window) = 0;
};

}  // namespace marvessa
