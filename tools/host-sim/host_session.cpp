#include "host_session.h"

#include <algorithm>
#include <cstdint>

#include "program_command_line.h"
#include "record_line.h"
#include "setup_error.h"
#include "std_error.h"
#include "platform/win32/start_process.h"

namespace marvessa::host_sim {
namespace {

using namespace std::chrono_literals;

// The pause between two searches for the program's window, whose appearance does not wake the wait
// in Run.
constexpr auto closeRetryInterval = 50ms;
// The message in CheckDeadlines and the usage text both spell out these 10 s.
constexpr auto endAfterTransferredLimit = 10s;
constexpr auto endAfterTimeoutLimit = 5s;

struct WindowSearch {
    DWORD processId;
    HWND found;
};

// Both the process and the exact caption must match, since a process can own several top-level
// windows. FALSE ends the enumeration at the first match; the answer travels back in the
// WindowSearch behind lParam.
BOOL CALLBACK MatchProgramWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t caption[64] = L"";
    if (processId == search->processId && GetWindowTextW(window, caption, 64) > 0 &&
        std::wstring_view(caption) == programWindowCaption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Handles are 32-bit values, also in 64-bit processes; the program reads them as signed 32-bit.
std::wstring HandleInDecimal(HWND window) {
    // 0x1234 becomes 4660, and 0xFFFF1234 becomes -60876.
    return std::to_wstring(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(window)));
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

HostSession::HostSession(const HostOptions& options) : options_(options), record_(options.recordPath) {}

double HostSession::ElapsedMs() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
}

void HostSession::OnXrayMessage(const XrayMessage& message) noexcept {
    try {
        record_.AppendLine(MessageRecordLine(ElapsedMs(), message.name, message.wParam, message.lParam, message.text));
        if (std::string_view(message.name) == "XRAY_TRANSFERRED" && !transferredAt_) transferredAt_ = Clock::now();
        if (std::string_view(message.name) == "XRAY_NEW_IMAGE" && ++imagesReceived_ == options_.closeAfterImages) {
            AskProgramToClose(options_.destroyWindowBeforeClose);
        }
    } catch (...) {
        WriteStdError(L"host-sim: could not record a message\n");
    }
    if (options_.replyDelayMs > 0) Sleep(options_.replyDelayMs);
    // A host that imports the image inside its handler: no message is pumped meanwhile, so
    // Windows counts its window as hung once this passes 5 s.
    if (options_.newImageDelayMs > 0 && std::string_view(message.name) == "XRAY_NEW_IMAGE") Sleep(options_.newImageDelayMs);
}

// Needs window_ to exist already, because its handle goes into the command line.
void HostSession::StartProgram() {
    std::wstring commandLine = ProgramCommandLine(options_.program, options_.programArguments, HandleInDecimal(window_));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!win32::StartProcess(commandLine, FALSE, 0, startup, started)) {
        throw SetupError{L"cannot start " + commandLine + L" (error " + std::to_wstring(GetLastError()) + L")"};
    }
    CloseHandle(started.hThread);
    // Kept for waiting, the exit code and termination. While it is open, Windows does not give the
    // process id to another process, so the window search by id stays correct.
    process_ = win32::UniqueKernelHandle(started.hProcess);
    processId_ = started.dwProcessId;
}

int HostSession::Run() {
    window_ = CreateHostWindow(*this);
    StartProgram();
    for (;;) {
        CheckDeadlines();
        if (result_) return *result_;
        const HANDLE process = process_.get();
        // MWMO_INPUTAVAILABLE makes the wait return for messages that are already queued, not only
        // for newly arrived ones. A message or a time-out falls through to the pump and the next
        // round of checks.
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &process, MillisecondsToNextDeadline(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) {
            PumpMessages();  // a message that came just before the end still counts
            return ProgramEnded();
        }
        if (woken == WAIT_FAILED) throw SetupError{L"waiting failed (error " + std::to_wstring(GetLastError()) + L")"};
        PumpMessages();
    }
}

void HostSession::CheckDeadlines() {
    const Clock::time_point now = Clock::now();
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options_.timeoutSeconds));
    // With the default, the time-out is noted at 60 s and the program is terminated at 65 s if it
    // has not ended by then.
    if (!transferredAt_ && !timedOutAt_ && now - start_ >= timeout) {
        timedOutAt_ = now;
        record_.AppendLine(EventRecordLine(ElapsedMs(), "TIMEOUT"));
        AskProgramToClose(false);
    }
    if (options_.closeAfterMs && !closeAfterMsDone_) {
        // The time counts from the program's window, not from its start: a slow start (a loaded
        // machine, emulation) must not close the program before anyone could see its window.
        if (!programWindowSeenAt_ && FindProgramWindow()) programWindowSeenAt_ = now;
        if (programWindowSeenAt_ && now - *programWindowSeenAt_ >= std::chrono::milliseconds(*options_.closeAfterMs)) {
            closeAfterMsDone_ = true;
            AskProgramToClose(options_.destroyWindowBeforeClose);
        }
    }
    // A wish made earlier in this pass usually carries a time just after now, so the post falls to
    // the next pass, which follows at once because the wait comes out as 0.
    if (closeWanted_ && !closePosted_ && now >= nextCloseTry_) TryPostClose();

    if (timedOutAt_ && now - *timedOutAt_ >= endAfterTimeoutLimit) {
        WriteStdError(L"host-sim: the program did not end after WM_CLOSE; terminating it\n");
        TerminateProgram();
        result_ = 2;
    } else if (!timedOutAt_ && transferredAt_ && now - *transferredAt_ >= endAfterTransferredLimit) {
        WriteStdError(L"host-sim: the program did not end within 10 s of XRAY_TRANSFERRED; terminating it\n");
        TerminateProgram();
        result_ = 4;
    }
}

// The conditions here mirror those in CheckDeadlines and must change with them: a deadline that
// stays listed after it was handled would make Run spin, and one left out would be noticed late.
DWORD HostSession::MillisecondsToNextDeadline() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    if (!transferredAt_ && !timedOutAt_) {
        consider(start_ + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(options_.timeoutSeconds)));
    }
    if (options_.closeAfterMs && !closeAfterMsDone_) {
        consider(programWindowSeenAt_ ? *programWindowSeenAt_ + std::chrono::milliseconds(*options_.closeAfterMs)
                                      : Clock::now() + closeRetryInterval);
    }
    if (closeWanted_ && !closePosted_) consider(nextCloseTry_);
    if (timedOutAt_) consider(*timedOutAt_ + endAfterTimeoutLimit);
    if (transferredAt_) consider(*transferredAt_ + endAfterTransferredLimit);
    if (!next) return INFINITE;
    // Rounded up, so that 0.4 ms left waits 1 ms instead of looping with waits of 0 until the
    // deadline. A deadline already past gives a negative count, which becomes 0 below rather than
    // a huge DWORD.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<DWORD>(std::max<decltype(wait)>(wait, 0));
}

void HostSession::AskProgramToClose(bool destroyHostWindowFirst) {
    // The first wish wins, including its choice about the host window; a later time-out does not
    // change it.
    if (closeWanted_) return;
    closeWanted_ = true;
    destroyHostWindowFirst_ = destroyHostWindowFirst;
    nextCloseTry_ = Clock::now();
}

HWND HostSession::FindProgramWindow() const {
    WindowSearch search{processId_, nullptr};
    EnumWindows(MatchProgramWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Posts WM_CLOSE to the program's main window once it can be found; tries again shortly if not.
void HostSession::TryPostClose() {
    const HWND programWindow = FindProgramWindow();
    if (!programWindow) {
        nextCloseTry_ = Clock::now() + closeRetryInterval;
        return;
    }
    // Done only once the program's window is found, so the host window keeps receiving messages
    // until then. DestroyWindow must run on the thread that created the window, which holds
    // because Run does both.
    if (destroyHostWindowFirst_ && window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    PostMessageW(programWindow, WM_CLOSE, 0, 0);
    closePosted_ = true;
}

// The program's own exit code is only printed; the result depends on the time-out and the
// transfer.
int HostSession::ProgramEnded() {
    DWORD exitCode = 0;
    GetExitCodeProcess(process_.get(), &exitCode);
    WriteStdError(L"host-sim: the program ended with exit code " + std::to_wstring(exitCode) + L"\n");
    if (timedOutAt_) return 2;
    return transferredAt_ ? 0 : 3;
}

void HostSession::TerminateProgram() {
    TerminateProcess(process_.get(), 1);
    // TerminateProcess returns before the process is gone, so this waits for the end, but for 5 s
    // at most.
    WaitForSingleObject(process_.get(), 5000);
}

}  // namespace marvessa::host_sim
