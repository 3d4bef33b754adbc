// Linked into every Windows test executable: as soon as the executable runs, it makes the file
// named by MARVESSA_TEST_STARTED (a Windows path), so the runner (run_under_wine.sh) can tell a test
// that ran from a start that Wine gave up before any of the test's code ran. The variable is then
// removed, so the processes a test starts do not see it.
#include <windows.h>

#include <iterator>

#include "platform/win32/unique_handle.h"

namespace {

constexpr wchar_t kStartedVariable[] = L"MARVESSA_TEST_STARTED";

struct StartedMarker {
    StartedMarker() {
        wchar_t path[1024];
        const DWORD length = GetEnvironmentVariableW(kStartedVariable, path, static_cast<DWORD>(std::size(path)));
        if (length == 0 || length >= std::size(path)) return;
        const marvessa::win32::UniqueKernelHandle file(
            CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        SetEnvironmentVariableW(kStartedVariable, nullptr);
    }
};

const StartedMarker started;

}  // namespace
