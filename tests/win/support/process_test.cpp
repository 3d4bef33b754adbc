// Starting Windows and Unix programs from a test.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/build_paths.h"
#include "support/process.h"
#include "support/unix_program.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

using namespace std::chrono_literals;

// The command writes one word to each stream and leaves with 7. StartsWith disregards what cmd's
// echo puts after the word: a line end, and after err also the blank before 1>&2.
TEST(RunProcess, GivesExitCodeAndOutputOfAWindowsProgram) {
    const ProcessResult result = RunProcess(L"C:\\windows\\system32\\cmd.exe", {L"/c", L"echo out& echo err 1>&2& exit 7"}, 30s);
    EXPECT_EQ(result.exitCode, 7u);
    EXPECT_THAT(result.stdOut, ::testing::StartsWith("out"));
    EXPECT_THAT(result.stdErr, ::testing::StartsWith("err"));
}

TEST(ChildProcess, IsTerminatedWhenItGoes) {
    HANDLE copy = nullptr;
    {
        // The program waits in its "Invalid parameter!" box until someone answers it.
        const ChildProcess child = ChildProcess::Start(ProgramPath(), {L"PNR="}, true);
        // A second handle of the test's own, good for waiting only. It keeps the process object in
        // reach after child and its handle are gone.
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), child.Handle(), GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0));
        // Still running here, so the end seen below is the destructor's doing and not the
        // program's own exit.
        EXPECT_FALSE(child.WaitForExit(100ms).has_value());
    }
    // A time-out of 0 only asks for the present state, so the process must have ended by the time
    // the destructor returned.
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    CloseHandle(copy);
}

TEST(ChildProcess, ReportsAWindowsProgramThatIsNotThereWithTheSystemsCode) {
    const std::wstring missing = L"C:\\windows\\no-such-program.exe";
    try {
        ChildProcess::Start(missing, {});
        FAIL() << "a program that is not there was started";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("no-such-program.exe"));
        // ERROR_FILE_NOT_FOUND is 2, so the message has to end in "(error 2)".
        EXPECT_THAT(error.what(), ::testing::EndsWith("(error " + std::to_string(ERROR_FILE_NOT_FOUND) + ")"));
    }
}

TEST(RunUnixProgram, GivesExitCodeAndBothOutputs) {
    const UnixProgramResult result = RunUnixProgram("/bin/sh", {"-c", "echo to out; echo to err >&2; exit 3"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.stdOut, "to out\n");
    EXPECT_EQ(result.stdErr, "to err\n");
}

TEST(RunUnixProgram, PassesTheDisplayOn) {
    wchar_t display[256] = L"";
    // An unset variable gives 0 and ends the test here; otherwise two empty strings would compare
    // equal below.
    ASSERT_GT(GetEnvironmentVariableW(L"DISPLAY", display, 256), 0u) << "the Windows tests run with an X display";
    // printf adds no line end, so the output can be compared whole.
    const UnixProgramResult result = RunUnixProgram("/bin/sh", {"-c", "printf %s \"$DISPLAY\""});
    EXPECT_EQ(result.stdOut, ToUtf8(display));
}

TEST(RunUnixProgram, GivesUpOnAProgramThatDoesNotEnd) {
    const UnixProgramResult result = RunUnixProgram("/bin/sleep", {"30"}, 300ms);
    // No exit code at all is the mark of a time-out: sleep would need 30 s and gets 300 ms.
    EXPECT_FALSE(result.exitCode.has_value());
}

TEST(RunUnixProgram, ReportsAProgramThatIsNotThere) {
    const UnixProgramResult result = RunUnixProgram("/usr/bin/no-such-program", {});
    // 127 is the shell's own code for a command it cannot find; unlike ChildProcess::Start,
    // nothing is thrown.
    EXPECT_EQ(result.exitCode, 127);
}

}  // namespace
}  // namespace marvessa::test
