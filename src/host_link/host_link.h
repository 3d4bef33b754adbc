#pragma once
// The three registered window messages that tell the host window about images, the sensor's
// status and the program's end. Text travels in a global atom that the host reads and deletes.
//
// The host link sends them in the order they were given, one at a time, and never waits for the
// host: each message is handed to the host's window and its answer comes back later (the
// platform's wake, then Answered). An image is told only once the host's handler has returned
// from its XRAY_NEW_IMAGE; one the host did not take (refused: the window is gone, the host runs
// with higher rights, or counts as hung; or not known to have been handled) stays first in line
// and is sent again at the retry, the messages given after it waiting behind it. At the close
// XRAY_TRANSFERRED comes last; the close waits a bounded time for the host, and what the host has
// not taken by then is given up, each image among it to be announced by the next run.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "common/run_settings.h"
#include "platform/host_messages.h"

namespace marvessa {

// An atom holds at most this many UTF-16 units.
constexpr std::size_t kMaxAtomTextLength = 255;
// After the host did not take an image's message: the time until it is sent again.
constexpr std::uint32_t kHostRetryMs = 5000;
// How long the close waits, in all, for the host to take what is left, XRAY_TRANSFERRED included.
constexpr std::uint32_t kCloseHostWaitMs = 10000;
// Status messages that wait behind a message the host has not taken yet: beyond this many, the
// oldest waiting one is dropped (the host hears the newer statuses).
constexpr std::size_t kMaxStatusMessagesWaiting = 32;

// Registers "XRAY_TRANSFERRED", "XRAY_NEW_IMAGE" and "XRAY_STATUS_CHANGED", in that order, into
// the settings' message ids (0 where registration failed).
void RegisterHostMessages(RunSettings& settings, IHostMessages& messages);

enum class HostLinkState {
    Idle,            // nothing to send
    WithHost,        // a message is with the host; its answer is awaited and the rest wait behind it
    WaitingToRetry,  // the host did not take the first image in line: it is sent again at RetryDue
    Ended,           // the close is over: nothing more is sent
};

struct HostLinkEvents {
    // The host has handled the XRAY_NEW_IMAGE of the image filed from source (never for an
    // empty source).
    std::function<void(const std::wstring& source)> told;
    // The run ends without the host having handled the XRAY_NEW_IMAGE of path, filed from source
    // (empty when there is none).
    std::function<void(const std::wstring& source, const std::wstring& path)> notTold;
    // A line for the diagnostics view and the support log: a host that cannot be reached (once
    // an outage, with its reason) or answers again, a text too long for an atom.
    std::function<void(const std::wstring& line)> line;
    // RetryDue is wanted after that many milliseconds.
    std::function<void(std::uint32_t milliseconds)> retryIn;
};

// What the close's wait for the host came to.
struct HostLinkEnd {
    bool allTaken = true;     // the host took every message, XRAY_TRANSFERRED included
    std::size_t givenUp = 0;  // messages the host did not take (never a status, which is news of its moment)
    std::wstring why;         // why not, when not all were taken
};

class HostLink {
public:
    HostLink(const RunSettings& settings, IHostMessages& messages, HostLinkEvents events);

    // XRAY_NEW_IMAGE with the filed image's full path; source: the copy that waits for its
    // telling (empty when none). Once XRAY_TRANSFERRED has been given, the image is not told.
    // Without a host window (or a registered message) there is nobody to tell: it counts as told.
    void NewImage(const std::wstring& path, const std::wstring& source);
    void StatusChanged(std::uintptr_t colour, const std::wstring& text);
    // XRAY_TRANSFERRED, once, after everything given before it, the host's window raised first.
    // Nothing is taken after it.
    void Transferred();

    // The platform's wake: the answer of the message with the host has come.
    void Answered();
    // The time asked for by retryIn has passed.
    void RetryDue();
    // At the close, once XRAY_TRANSFERRED has been given: waits at most milliseconds in all for
    // the host to take what is left, sending it in order; a message the host does not take ends
    // the wait. What is left then is given up (notTold for each image). Once only.
    HostLinkEnd Finish(std::uint32_t milliseconds);

    HostLinkState State() const { return state_; }
    bool TransferredGiven() const { return transferredGiven_; }
    // Messages the host has not taken yet, the one with it included.
    std::size_t Waiting() const { return line_.size(); }

private:
    enum class Kind { NewImage, Status, Transferred };
    struct Outgoing {
        Kind kind;
        std::uint16_t message;
        std::uintptr_t wParam;
        std::optional<std::wstring> text;
        std::wstring source;  // NewImage: the copy that waits for its telling
        bool textTravels = true;  // false for a text too long for an atom: sent as lParam 0
        std::uint16_t atom = 0;   // made when it is handed to the host
    };

    void Give(Outgoing outgoing);
    void Pump();
    void StartFirst();
    void Handle(const HostSendResult& result);
    void GiveUpAll();
    std::wstring Why(const HostSendResult& result) const;

    const RunSettings& settings_;
    IHostMessages& messages_;
    HostLinkEvents events_;
    std::deque<Outgoing> line_;  // in order; the first is with the host while WithHost
    HostLinkState state_ = HostLinkState::Idle;
    bool transferredGiven_ = false;
    bool finishing_ = false;
    bool pumping_ = false;
    bool outageTold_ = false;  // a host that cannot be reached has been told, until it answers again
    std::wstring finishWhy_;    // why the close gave messages up
    std::size_t givenUp_ = 0;
};

}  // namespace marvessa
