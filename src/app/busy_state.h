#pragma once
// One thing at a time. Work that can pump messages (a call into the sensor, a message box, a
// message sent to the host) runs as busy work; the events that arrive meanwhile are turned away
// or remembered by the form, and what was remembered runs once the outermost work has ended.
#include <functional>
#include <string>
#include <utility>

#include "platform/dialogs.h"

namespace marvessa {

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

// Message boxes run a message loop of their own, so an open box counts as busy.
class BusyDialogs final : public IDialogs {
public:
    BusyDialogs(IDialogs& boxes, BusyState& busy) : boxes_(boxes), busy_(busy) {}

    void ShowWarning(const std::wstring& text) override {
        busy_.Run([&] { boxes_.ShowWarning(text); });
    }
    void ShowError(const std::wstring& text) override {
        busy_.Run([&] { boxes_.ShowError(text); });
    }

private:
    IDialogs& boxes_;
    BusyState& busy_;
};

}  // namespace marvessa
