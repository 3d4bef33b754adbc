#pragma once
// One thing at a time. Work that can pump messages (a call into the sensor, a message box) runs
// as busy work; the events that arrive meanwhile are turned away or remembered by the form, and
// what was remembered runs once the outermost work has ended. A message to the host is no such
// work: the window's thread hands it over and goes on (host_link.h).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/closing_state.h"
#include "platform/dialogs.h"
#include "support_log/run_log.h"

namespace marvessa {

class BusyState {
public:
    bool IsBusy() const noexcept { return !works_.empty(); }
    // The work that runs innermost (Other when nothing runs), and whether a kind runs anywhere.
    BusyWork Innermost() const noexcept { return works_.empty() ? BusyWork::Other : works_.back(); }
    bool Runs(BusyWork kind) const noexcept {
        for (BusyWork work : works_)
            if (work == kind) return true;
        return false;
    }

    // Runs each time the outermost busy work has ended normally.
    void SetIdleAction(std::function<void()> action) { idleAction_ = std::move(action); }
    // Runs each time the work that runs changes: a work starts or ends, or goes on as another kind.
    void SetChangeAction(std::function<void()> action) { changeAction_ = std::move(action); }

    // Runs work of that kind as busy. When it was the outermost work and ended normally, the idle
    // action follows. When it throws, the idle action waits for the next end of outermost work,
    // such as the error box that reports the error.
    template <typename Work>
    void Run(BusyWork kind, Work&& work) {
        works_.push_back(kind);
        Changed();
        try {
            work();
        } catch (...) {
            works_.pop_back();
            try {
                Changed();
            } catch (...) {
                // the work's own error is the one to report
            }
            throw;
        }
        works_.pop_back();
        Changed();
        if (works_.empty() && idleAction_) idleAction_();
    }

    // The innermost work goes on as another kind (an image that has been taken is then filed).
    void Become(BusyWork kind) {
        if (works_.empty() || works_.back() == kind) return;
        works_.back() = kind;
        Changed();
    }

private:
    void Changed() {
        if (changeAction_) changeAction_();
    }

    std::vector<BusyWork> works_;
    std::function<void()> idleAction_;
    std::function<void()> changeAction_;
};

// Message boxes run a message loop of their own, so an open box counts as busy. Once the session
// has ended, or the program has said its last word to the host, there is no operator to answer a
// box: its text goes to the run log instead, and it still ends its part of the work as a shown box
// would.
class BusyDialogs final : public IDialogs {
public:
    BusyDialogs(IDialogs& boxes, BusyState& busy, const ClosingStage& stage, IRunLog& runLog)
        : boxes_(boxes), busy_(busy), stage_(stage), runLog_(runLog) {}

    void ShowWarning(const std::wstring& text) override {
        busy_.Run(BusyWork::MessageBox, [&] {
            if (Shows(text)) boxes_.ShowWarning(text);
        });
    }
    void ShowError(const std::wstring& text) override {
        busy_.Run(BusyWork::MessageBox, [&] {
            if (Shows(text)) boxes_.ShowError(text);
        });
    }

private:
    bool Shows(const std::wstring& text) {
        if (OperatorPresent(stage_)) return true;
        const wchar_t* why = HostToldOfEnd(stage_) ? L"the program has closed" : L"the session has ended";
        runLog_.Message(L"Not shown, " + std::wstring(why) + L": " + text, true);
        return false;
    }

    IDialogs& boxes_;
    BusyState& busy_;
    const ClosingStage& stage_;
    IRunLog& runLog_;
};

}  // namespace marvessa
