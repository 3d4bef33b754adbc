#include "host_link/host_link.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace marvessa {

void RegisterHostMessages(RunSettings& settings, IHostMessages& messages) {
    settings.MsgXrayTransferred = messages.RegisterMessage(L"XRAY_TRANSFERRED");
    settings.MsgXrayNewImage = messages.RegisterMessage(L"XRAY_NEW_IMAGE");
    settings.MsgXrayStatusChanged = messages.RegisterMessage(L"XRAY_STATUS_CHANGED");
}

HostLink::HostLink(const RunSettings& settings, IHostMessages& messages, HostLinkEvents events)
    : settings_(settings), messages_(messages), events_(std::move(events)) {}

void HostLink::NewImage(const std::wstring& path, const std::wstring& source) {
    Give({Kind::NewImage, settings_.MsgXrayNewImage, static_cast<std::uint32_t>(settings_.PatientNr), path, source});
}

void HostLink::StatusChanged(std::uintptr_t colour, const std::wstring& text) {
    Give({Kind::Status, settings_.MsgXrayStatusChanged, colour, text, {}});
}

void HostLink::Transferred() {
    if (transferredGiven_) return;
    Give({Kind::Transferred, settings_.MsgXrayTransferred, static_cast<std::uint32_t>(settings_.PatientNr),
          std::nullopt, {}});
    transferredGiven_ = true;
}

void HostLink::Give(Outgoing outgoing) {
    if (transferredGiven_ || state_ == HostLinkState::Ended) {
        // XRAY_TRANSFERRED is the last message: an image filed after it waits for the next run.
        if (outgoing.kind == Kind::NewImage) events_.notTold(outgoing.source, *outgoing.text);
        return;
    }
    if (settings_.HostWnd == 0 || (outgoing.message == 0 && outgoing.kind != Kind::Transferred)) {
        // Nobody to tell: the image is as told as it will ever be.
        if (outgoing.kind == Kind::NewImage && !outgoing.source.empty()) events_.told(outgoing.source);
        return;
    }
    if (outgoing.text && Utf16Length(*outgoing.text) > kMaxAtomTextLength) {
        // Sent without it rather than cut: a cut path would name another file.
        events_.line(L"Text too long for the host, sent without it: " + *outgoing.text);
        outgoing.textTravels = false;
    }
    if (outgoing.kind == Kind::Status) {
        const auto waiting = [this] {
            return std::count_if(line_.begin() + (state_ == HostLinkState::WithHost ? 1 : 0), line_.end(),
                                 [](const Outgoing& o) { return o.kind == Kind::Status; });
        };
        if (static_cast<std::size_t>(waiting()) >= kMaxStatusMessagesWaiting) {
            const auto oldest = std::find_if(line_.begin() + (state_ == HostLinkState::WithHost ? 1 : 0), line_.end(),
                                             [](const Outgoing& o) { return o.kind == Kind::Status; });
            line_.erase(oldest);
        }
    }
    line_.push_back(std::move(outgoing));
    Pump();
}

void HostLink::Answered() { Pump(); }

void HostLink::RetryDue() {
    if (state_ != HostLinkState::WaitingToRetry) return;
    state_ = HostLinkState::Idle;
    Pump();
}

// Takes the answers that have come and starts what may go next, until the host has a message
// whose answer has not come (or nothing is left to send). Never nested: what a callback gives is
// taken by the loop that runs.
void HostLink::Pump() {
    if (pumping_) return;
    pumping_ = true;
    try {
        for (;;) {
            if (state_ == HostLinkState::WithHost) {
                const std::optional<HostSendResult> answer = messages_.TakeAnswer();
                if (!answer) break;
                Handle(*answer);
                continue;
            }
            if (state_ != HostLinkState::Idle || line_.empty()) break;
            StartFirst();
        }
    } catch (...) {
        pumping_ = false;
        throw;
    }
    pumping_ = false;
}

void HostLink::StartFirst() {
    Outgoing& first = line_.front();
    if (first.kind == Kind::Transferred) {
        messages_.Raise(settings_.HostWnd);  // first, also when the message itself cannot go
        if (first.message == 0) {
            line_.pop_front();
            return;
        }
    }
    HostSend send;
    send.window = settings_.HostWnd;
    send.message = first.message;
    send.wParam = first.wParam;
    // A new atom at each try: one that never reached the host was deleted again.
    first.atom = first.textTravels && first.text && !first.text->empty() ? messages_.AddAtom(*first.text) : 0;
    send.lParam = first.atom;
    state_ = HostLinkState::WithHost;
    messages_.Start(send);
}

void HostLink::Handle(const HostSendResult& result) {
    state_ = HostLinkState::Idle;
    Outgoing first = std::move(line_.front());
    line_.pop_front();
    if (result.answer == HostAnswer::Handled) {
        if (outageTold_) {
            outageTold_ = false;
            events_.line(L"The practice program takes messages again");
        }
        if (first.kind == Kind::NewImage && !first.source.empty()) events_.told(first.source);
        return;
    }
    // The atom of a message that never reached the host is still ours.
    if (!ReachedHost(result.answer) && first.atom != 0) messages_.DeleteAtom(first.atom);
    first.atom = 0;
    if (!outageTold_) {
        outageTold_ = true;
        events_.line(Why(result));
    }
    if (finishing_) {
        // The close does not wait for a host that did not take a message: the rest is given up.
        finishWhy_ = Why(result);
        line_.push_front(std::move(first));
        GiveUpAll();
        return;
    }
    // A status is only the news of its moment, and XRAY_TRANSFERRED is not sent again before
    // anything: neither waits. An image stays first in line and is sent again.
    if (first.kind == Kind::Transferred) {
        ++givenUp_;
        finishWhy_ = Why(result);
    }
    if (first.kind != Kind::NewImage) return;
    line_.push_front(std::move(first));
    state_ = HostLinkState::WaitingToRetry;
    events_.retryIn(kHostRetryMs);
}

HostLinkEnd HostLink::Finish(std::uint32_t milliseconds) {
    HostLinkEnd end;
    if (state_ == HostLinkState::Ended) return end;
    finishing_ = true;
    if (state_ == HostLinkState::WaitingToRetry) state_ = HostLinkState::Idle;  // one last try now
    const std::uint64_t start = messages_.Milliseconds();
    Pump();
    while (state_ == HostLinkState::WithHost) {
        const std::uint64_t waited = messages_.Milliseconds() - start;
        if (waited >= milliseconds) break;
        const std::optional<HostSendResult> answer =
            messages_.WaitForAnswer(static_cast<std::uint32_t>(milliseconds - waited));
        if (!answer) break;  // its time is over
        Handle(*answer);
        Pump();
    }
    if (!line_.empty()) {
        finishWhy_ = L"The practice program did not answer within " + std::to_wstring(milliseconds / 1000) +
                     L" s of the close";
        GiveUpAll();
    }
    end.givenUp = givenUp_;
    end.allTaken = givenUp_ == 0;
    end.why = finishWhy_;
    state_ = HostLinkState::Ended;
    return end;
}

// What is left is not sent in this run: each image among it is announced by the next run.
void HostLink::GiveUpAll() {
    std::deque<Outgoing> left = std::exchange(line_, {});
    givenUp_ += left.size();
    for (const Outgoing& outgoing : left)
        if (outgoing.kind == Kind::NewImage) events_.notTold(outgoing.source, outgoing.text.value_or(L""));
    state_ = HostLinkState::Idle;
}

std::wstring HostLink::Why(const HostSendResult& result) const {
    const std::wstring window = L"its window " + std::to_wstring(settings_.HostWnd);
    const std::wstring waits = L"; its messages wait, and an image it has not taken is announced once it takes them "
                               L"again, or by the next run";
    switch (result.answer) {
        case HostAnswer::Handled: break;
        case HostAnswer::RefusedByUipi:
            return L"The practice program cannot be reached: " + window +
                   L" refuses this program's messages, since it runs with higher rights (User Interface Privilege "
                   L"Isolation; the practice program must allow them with ChangeWindowMessageFilterEx)" + waits;
        case HostAnswer::WindowGone: return L"The practice program cannot be reached: " + window + L" is gone" + waits;
        case HostAnswer::WindowWent:
            return L"The practice program cannot be reached: " + window + L" went while it had a message" + waits;
        case HostAnswer::RefusedAsHung: return L"The practice program does not answer (Windows counts it as hung)" + waits;
        case HostAnswer::TimedOut: return L"The practice program did not answer a message in time" + waits;
        case HostAnswer::Failed:
            return L"A message to the practice program failed (system error " + std::to_wstring(result.error) + L")" +
                   waits;
    }
    return {};
}

}  // namespace marvessa
