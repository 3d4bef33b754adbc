#pragma once
// One thing at a time. Work that can pump messages (a call into the sensor, a message box, a
// message sent to the host) runs as busy work; the events that arrive meanwhile are turned away
// or remembered by the form, and what was remembered runs once the outermost work has ended.
#include <functional>
#include <string>
#include <utility>

#include "platform/dialogs.h"
#include "support_log/run_log.h"

namespace marvessa {

// How far the program has gone towards its end; the form keeps it in one place.
//   Open          runs as usual.
//   CloseWaiting  a close was asked while busy: it runs once the outermost work has ended.
//   Closing       the closing sequence has begun, so the host has been told or is being told:
//                 nothing new starts, nothing more goes to the host and no box opens. When the
//                 session ended in the middle of some work, the work goes on to its end without
//                 the operator, and the window goes once it has ended.
//   Closed        the window has gone.
enum class ClosingStage { Open, CloseWaiting, Closing, Closed };

class BusyState {
public:
    bool IsBusy() const noexcept { return depth_ > 0; }

    // Runs each time the outermost busy work has ended normally.
    void SetIdleAction(std::function<void()> action) { idleAction_ = std::move(action); }

    // Runs work as busy. When it was the outermost work and ended normally, the idle action
    // follows. When it throws, the idle action waits for the next end of outermost work, such as
    // the error box that reports the error.
    template <typename Work>
    void Run(Work&& work) {
        ++depth_;
        try {
            work();
        } catch (...) {
            --depth_;
            throw;
        }
        if (--depth_ == 0 && idleAction_) idleAction_();
    }

private:
    int depth_ = 0;
    std::function<void()> idleAction_;
};

// Message boxes run a message loop of their own, so an open box counts as busy. Once the program
// has said its last word to the host there is no operator to answer a box: its text goes to the
// run log instead, and it still ends its part of the work as a shown box would.
class BusyDialogs final : public IDialogs {
public:
    BusyDialogs(IDialogs& boxes, BusyState& busy, const ClosingStage& stage, IRunLog& runLog)
        : boxes_(boxes), busy_(busy), stage_(stage), runLog_(runLog) {}

    void ShowWarning(const std::wstring& text) override {
        busy_.Run([&] {
            if (Shows(text)) boxes_.ShowWarning(text);
        });
    }
    void ShowError(const std::wstring& text) override {
        busy_.Run([&] {
            if (Shows(text)) boxes_.ShowError(text);
        });
    }

private:
    bool Shows(const std::wstring& text) {
        if (stage_ < ClosingStage::Closing) return true;
        runLog_.Message(L"Not shown, the program has closed: " + text, true);
        return false;
    }

    IDialogs& boxes_;
    BusyState& busy_;
    const ClosingStage& stage_;
    IRunLog& runLog_;
};

}  // namespace marvessa
