#pragma once
// Starting Windows programs from a test and waiting for them.
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/unique_handle.h"

namespace marvessa::test {

class TempFolder;

// A started process, in a job object of its own together with every process it starts. When
// the object goes, whatever of them still runs is terminated, so a failed test leaves nothing
// behind (host-sim's program included). Move-only.
class ChildProcess {
public:
    // Starts program with the arguments, each quoted by QuoteArgument. With captureOutput its
    // standard output and error go to files, read back by StdOut() and StdErr(). Throws
    // std::runtime_error when the process cannot be started.
    static ChildProcess Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
                              bool captureOutput = false);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_.get(); }

    // The exit code, or none when the process is still running after timeout.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout) const;
    bool IsRunning() const;
    // Terminates the process and every process it started.
    void Terminate() const;

    // What the process has written so far (UTF-8 or whatever it wrote); empty without capture.
    std::string StdOut() const;
    std::string StdErr() const;

private:
    ChildProcess() = default;

    void TerminateIfRunning() const;

    win32::UniqueKernelHandle job_;
    win32::UniqueKernelHandle process_;
    DWORD id_ = 0;
    std::unique_ptr<TempFolder> outputFolder_;
};

struct ProcessResult {
    std::optional<DWORD> exitCode;  // none: it did not end within the time-out and was terminated
    std::string stdOut;
    std::string stdErr;
};

// Starts the program, waits for it up to timeout and returns what it wrote.
ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         std::chrono::milliseconds timeout);

}  // namespace marvessa::test
