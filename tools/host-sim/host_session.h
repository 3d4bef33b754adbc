#pragma once
// One run of host-sim: the window, the program, the record, and when to stop.
#include <windows.h>

#include <chrono>
#include <optional>

#include "host_options.h"
#include "host_window.h"
#include "record_file.h"
#include "platform/win32/unique_handle.h"

namespace marvessa::host_sim {

// The caption of the program's main window, to which the close request goes.
inline constexpr wchar_t programWindowCaption[] = L"Marvessa Sirona Sensorkoppling version 1.0";

class HostSession final : public XrayMessageHandler {
public:
    explicit HostSession(const HostOptions& options);  // throws SetupError
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Starts the program and runs until it has ended or been given up on; gives the exit code.
    int Run();

    void OnXrayMessage(const XrayMessage& message) noexcept override;

private:
    using Clock = std::chrono::steady_clock;

    double ElapsedMs() const;
    void StartProgram();
    void CheckDeadlines();
    DWORD MillisecondsToNextDeadline() const;
    void AskProgramToClose(bool destroyHostWindowFirst);
    HWND FindProgramWindow() const;
    void TryPostClose();
    int ProgramEnded();
    void TerminateProgram();

    const HostOptions& options_;
    const Clock::time_point start_ = Clock::now();
    RecordFile record_;
    HWND window_ = nullptr;
    win32::UniqueKernelHandle process_;
    DWORD processId_ = 0;

    unsigned imagesReceived_ = 0;
    std::optional<Clock::time_point> programWindowSeenAt_;
    bool closeAfterMsDone_ = false;
    bool closeWanted_ = false;
    bool destroyHostWindowFirst_ = false;
    bool closePosted_ = false;
    Clock::time_point nextCloseTry_{};

    std::optional<Clock::time_point> transferredAt_;
    std::optional<Clock::time_point> timedOutAt_;
    std::optional<int> result_;
};

}  // namespace marvessa::host_sim
