/*
 * Starts a Windows program inside a job object, waits for it, and ends it with whatever it
 * started. Captured output goes to two files in a temporary folder, not through pipes, so the
 * program cannot block on a full pipe and the text can be read while it runs. RunProcess does all
 * of this in one call on top of ChildProcess.
 */
#include "support/process.h"

#include <stdexcept>

#include "platform/win32/start_process.h"
#include "support/command_line_quoting.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

// The handle must be inheritable for the child to write through it. The sharing flags let the test
// read the file, or mark it for deletion, while it is still open for writing.
win32::UniqueKernelHandle InheritableOutputFile(const std::wstring& path) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    win32::UniqueKernelHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot create " + ToUtf8(path));
    return file;
}

}  // namespace

ChildProcess ChildProcess::Start(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                 bool captureOutput) {
    ChildProcess child;
    std::wstring commandLine = CommandLine(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Declared outside the block so that the handles are still open when StartProcess passes them
    // on.
    win32::UniqueKernelHandle stdOut, stdErr;
    if (captureOutput) {
        child.outputFolder_ = std::make_unique<TempFolder>(L"marvessa-output");
        stdOut = InheritableOutputFile(child.outputFolder_->File(L"stdout"));
        stdErr = InheritableOutputFile(child.outputFolder_->File(L"stderr"));
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = stdOut.get();
        startup.hStdError = stdErr.get();
    }
    child.job_ = win32::UniqueKernelHandle(CreateJobObjectW(nullptr, nullptr));
    PROCESS_INFORMATION started{};
    // Started suspended, so it cannot start a process of its own before it is in the job; such a
    // process would escape the job's termination.
    if (!win32::StartProcess(commandLine, captureOutput, CREATE_SUSPENDED, startup, started)) {
        throw std::runtime_error("cannot start " + ToUtf8(commandLine) + " (error " + std::to_string(GetLastError()) + ")");
    }
    child.process_ = win32::UniqueKernelHandle(started.hProcess);
    child.id_ = started.dwProcessId;
    // Without a job the program still runs, but ending it then reaches this one process only.
    if (child.job_) AssignProcessToJobObject(child.job_.get(), started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The old process must be ended while its handles are still held, and before its output
        // folder is replaced.
        TerminateIfRunning();
        job_ = std::move(other.job_);
        process_ = std::move(other.process_);
        id_ = other.id_;
        outputFolder_ = std::move(other.outputFolder_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    TerminateIfRunning();
}

void ChildProcess::TerminateIfRunning() const {
    // Nothing was started, as when Start throws and its half-built child is destroyed.
    if (!process_) return;
    // Done even when the first process has already ended, since others in the job may still run.
    if (job_) TerminateJobObject(job_.get(), 1);  // whatever the process started, too
    if (IsRunning()) {
        Terminate();
        // Termination is not immediate; waiting up to five seconds lets the process let go of its
        // output files before the folder is removed.
        WaitForSingleObject(process_.get(), 5000);
    }
}

std::optional<DWORD> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) const {
    // Any result but a signalled process gives none, a failed wait included.
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD exitCode = 0;
    GetExitCodeProcess(process_.get(), &exitCode);
    return exitCode;
}

bool ChildProcess::IsRunning() const {
    // A time-out of 0 makes this a poll that returns at once.
    return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

void ChildProcess::Terminate() const {
    if (job_) TerminateJobObject(job_.get(), 1);
    TerminateProcess(process_.get(), 1);
}

std::string ChildProcess::StdOut() const {
    return outputFolder_ ? ReadFileBytesIfPresent(outputFolder_->File(L"stdout")).value_or("") : "";
}

std::string ChildProcess::StdErr() const {
    return outputFolder_ ? ReadFileBytesIfPresent(outputFolder_->File(L"stderr")).value_or("") : "";
}

ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         std::chrono::milliseconds timeout) {
    const ChildProcess child = ChildProcess::Start(program, arguments, true);
    ProcessResult result;
    result.exitCode = child.WaitForExit(timeout);
    if (!result.exitCode) {
        // Ended before its output is read, so the text is no longer growing. The second wait's
        // result is dropped and exitCode stays none, which tells the caller of the time-out.
        child.Terminate();
        child.WaitForExit(std::chrono::seconds(5));
    }
    result.stdOut = child.StdOut();
    result.stdErr = child.StdErr();
    return result;
}

}  // namespace marvessa::test
