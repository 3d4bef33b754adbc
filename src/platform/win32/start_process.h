#pragma once
// CreateProcessW for our own Windows programs (host-sim, the tests, the benchmarks), tried again
// when the new process died before its start-up finished. Wine reports that as
// ERROR_INTERNAL_ERROR with nothing of the program run yet (its loader could not set up the new
// process); a second start is then as good as the first. Any other failure is returned at once.
#include <windows.h>

#include <string>

namespace marvessa::win32 {

inline constexpr int kProcessStartTries = 3;

// Returns CreateProcessW's result; on FALSE, GetLastError() holds the last try's error.
inline BOOL StartProcess(const std::wstring& commandLine, BOOL inheritHandles, DWORD creationFlags,
                         STARTUPINFOW& startup, PROCESS_INFORMATION& started) {
    for (int attempt = 1;; ++attempt) {
        std::wstring writable = commandLine;  // CreateProcessW may write into the line
        if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, inheritHandles, creationFlags, nullptr, nullptr,
                           &startup, &started)) {
            return TRUE;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kProcessStartTries) return FALSE;
        Sleep(50 * attempt);
    }
}

}  // namespace marvessa::win32
