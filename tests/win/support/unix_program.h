#pragma once
// Running Unix programs (chattr, xdotool, dciodvfy, dcmdump, import) from a test under Wine.
//
// Wine's CreateProcessW starts a Unix program but hands back no process handle, no exit code
// and none of the standard handles given, so the program is run through /bin/sh, which writes
// its output and exit status to files that the test then waits for. Wine splits the command
// line into the Unix argv by the usual Windows rules; text arrives as UTF-8.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace marvessa::test {

struct UnixProgramResult {
    std::optional<int> exitCode;  // as the shell gives it (128 + signal when killed); none on time-out
    std::string stdOut;
    std::string stdErr;
};

// Runs the program (a Unix path, e.g. "/usr/bin/chattr") with the arguments (UTF-8, passed
// as they are) and waits for it up to timeout; a program still running then is killed. Its
// standard input is /dev/null; its environment is the test's (DISPLAY included). Throws
// std::runtime_error when the shell cannot be started.
UnixProgramResult RunUnixProgram(const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Makes a file or folder immutable with "chattr +i" for as long as the object lives, so that
// creating, writing or deleting in it fails even for root; "chattr -i" undoes it at the end.
// Throws std::runtime_error when chattr fails (for instance on a file system without the flag).
class ImmutablePath {
public:
    explicit ImmutablePath(const std::wstring& windowsPath);
    ~ImmutablePath();
    ImmutablePath(const ImmutablePath&) = delete;
    ImmutablePath& operator=(const ImmutablePath&) = delete;

private:
    std::string unixPath_;
};

}  // namespace marvessa::test
