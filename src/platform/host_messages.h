#pragma once
// Registered window messages and global atoms towards the host window. A message is handed to
// the host's window without waiting for its handler; the host's answer comes back later.
#include <cstdint>
#include <optional>
#include <string>

#include "common/run_settings.h"

namespace marvessa {

// What became of a message handed to the host's window.
enum class HostAnswer {
    Handled,        // the host's window procedure returned from it
    TimedOut,       // the host had it, and whether its handler ran is not known
    WindowWent,     // the host's window went while the message was with it: not known either
    RefusedAsHung,  // not handed over: Windows counts the host's window as hung
    RefusedByUipi,  // not handed over: the host runs with higher rights (User Interface Privilege Isolation)
    WindowGone,     // not handed over: the handle is no window (any more)
    Failed,         // not handed over, for another reason (error)
};

struct HostSendResult {
    HostAnswer answer = HostAnswer::Handled;
    std::uint32_t error = 0;  // the system's error code, where there is one
};

// Whether the message reached the host's window at all (its atom is then the host's).
constexpr bool ReachedHost(HostAnswer answer) {
    return answer == HostAnswer::Handled || answer == HostAnswer::TimedOut || answer == HostAnswer::WindowWent;
}

struct HostSend {
    HostWindow window = 0;
    std::uint16_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

class IHostMessages {
public:
    virtual ~IHostMessages() = default;

    // RegisterWindowMessageW; 0 when registration failed.
    virtual std::uint16_t RegisterMessage(const std::wstring& name) = 0;

    // GlobalAddAtomW for a text of at most 255 UTF-16 units; 0 when no atom was made.
    virtual std::uint16_t AddAtom(const std::wstring& text) = 0;
    // GlobalDeleteAtom, for the atom of a message that never reached the host.
    virtual void DeleteAtom(std::uint16_t atom) = 0;

    // Hands the message to the host's window and returns at once, never waiting for the host.
    // One message at a time: the next is started only once this one's answer has been taken.
    // The answer is there to take at once when the message could not be handed over; else it
    // comes when the host's handler has returned, and the wake is called (on the calling thread,
    // from its message loop).
    virtual void Start(const HostSend& send) = 0;
    // The answer of the message started last, once it has come (once).
    virtual std::optional<HostSendResult> TakeAnswer() = 0;
    // At the close: waits at most that long for the answer, taking only what the host sends
    // back meanwhile; nothing when it has not come.
    virtual std::optional<HostSendResult> WaitForAnswer(std::uint32_t milliseconds) = 0;

    // Brings the host's window to the top (BringWindowToTop), without waiting for its thread;
    // the result is ignored.
    virtual void Raise(HostWindow window) = 0;

    // A clock in milliseconds that only goes forward.
    virtual std::uint64_t Milliseconds() = 0;
};

}  // namespace marvessa
