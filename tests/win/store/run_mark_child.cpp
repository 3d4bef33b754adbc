// A stand-in for a run of the program in the run-mark tests: it makes and holds its mark as the
// program does at start-up (in %LOCALAPPDATA%, which the test points at a folder of its own),
// then waits until it is killed. Ends with 1 at once when the mark cannot be made.
#include <windows.h>

#include <cstdio>
#include <string>

#include "filing/run_liveness.h"
#include "platform/win32/file_system.h"

int wmain() {
    marvessa::win32::Win32FileSystem files;
    const marvessa::RunMark mark =
        marvessa::MarkThisRun(files, [](const std::wstring& line) { std::fwprintf(stderr, L"%ls\n", line.c_str()); });
    if (!mark.IsHeld()) return 1;
    Sleep(INFINITE);
    return 0;
}
