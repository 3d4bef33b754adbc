/*
 * Runs a Unix program through /bin/sh and gets its results back by way of files in a TempFolder.
 * RunUnixProgram builds one script that sends both outputs, the process id and the exit status
 * there, then polls for the status. The folder goes when the call returns, so everything is read
 * into the result before that. ImmutablePath uses the same way to run chattr at both ends of its
 * life.
 */
#include "support/unix_program.h"

#include <windows.h>

#include <stdexcept>

#include "support/command_line_quoting.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/utf8.h"
#include "support/wine_paths.h"

namespace marvessa::test {
namespace {

// 'text' for /bin/sh: nothing inside single quotes is special but the quote itself.
std::string ShellQuote(const std::string& text) {
    // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void StartShell(const std::string& script) {
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring commandLine = CommandLine(L"/bin/sh", {L"-c", FromUtf8(script)});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started)) {
        throw std::runtime_error("cannot start /bin/sh (error " + std::to_string(GetLastError()) + ")");
    }
    // Under Wine the handles are empty for a Unix program; close whatever there is.
    if (started.hThread) CloseHandle(started.hThread);
    if (started.hProcess) CloseHandle(started.hProcess);
}

}  // namespace

UnixProgramResult RunUnixProgram(const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds timeout) {
    const TempFolder work(L"marvessa-unix");
    const std::string folder = UnixPathFromWindows(work.Path());
    auto inFolder = [&](const char* name) { return ShellQuote(folder + "/" + name); };
    // The program runs in the background so that its id can be written while it is still running;
    // wait then hands its exit status to $?.
    std::string command = ShellQuote(program);
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    // The status file appears whole (mv), and only after the program has ended.
    StartShell(command + " </dev/null >" + inFolder("stdout") + " 2>" + inFolder("stderr") + " & echo $! >" +
               inFolder("pid") + "; wait $!; echo $? >" + inFolder("status.tmp") + "; mv " + inFolder("status.tmp") +
               " " + inFolder("status"));

    UnixProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<std::string> status;
    // The file is looked for before the clock is, so even a timeout of 0 gets one look.
    while (!(status = ReadFileBytesIfPresent(work.File(L"status"))) && std::chrono::steady_clock::now() < deadline) {
        Sleep(10);
    }
    if (status) {
        // stoi stops at the line end: "3\n" gives 3.
        result.exitCode = std::stoi(*status);
    } else if (const auto pid = ReadFileBytesIfPresent(work.File(L"pid"))) {
        // The line end is cut off, since inside the quotes it would become part of the argument.
        // exitCode stays empty even though the shell still writes a status.
        StartShell("kill -9 " + ShellQuote(pid->substr(0, pid->find('\n'))));
        // The shell then writes its status; wait for it so the folder can go.
        for (int i = 0; i < 200 && !FileExists(work.File(L"status")); ++i) Sleep(10);
    }
    // After a time-out this is whatever the program had written until then.
    result.stdOut = ReadFileBytesIfPresent(work.File(L"stdout")).value_or("");
    result.stdErr = ReadFileBytesIfPresent(work.File(L"stderr")).value_or("");
    return result;
}

ImmutablePath::ImmutablePath(const std::wstring& windowsPath) : unixPath_(UnixPathFromWindows(windowsPath)) {
    const UnixProgramResult result = RunUnixProgram("/usr/bin/chattr", {"+i", unixPath_});
    // A chattr that timed out has no exit code and counts as failed too.
    if (result.exitCode != 0) {
        throw std::runtime_error("chattr +i " + unixPath_ + " failed: " + result.stdErr);
    }
}

ImmutablePath::~ImmutablePath() {
    RunUnixProgram("/usr/bin/chattr", {"-i", unixPath_});
}

}  // namespace marvessa::test
