#pragma once
// Message boxes that are written to the support log, then shown.
#include "platform/dialogs.h"
#include "support_log/run_log.h"

namespace marvessa {

class LoggedDialogs final : public IDialogs {
public:
    LoggedDialogs(IDialogs& shown, IRunLog& log) : shown_(shown), log_(log) {}

    void ShowWarning(const std::wstring& text) override {
        log_.WarningShown(text);
        shown_.ShowWarning(text);
    }
    void ShowError(const std::wstring& text) override {
        log_.ErrorShown(text);
        shown_.ShowError(text);
    }

private:
    IDialogs& shown_;
    IRunLog& log_;
};

}  // namespace marvessa
