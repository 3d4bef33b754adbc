/*
 * Appends trace lines to a file whose path is shared by all threads under a mutex. The path starts
 * empty, and lines are dropped until ReadTracePathFromEnvironment has set one. A file that cannot
 * be opened also drops the line silently, so tracing never fails a caller.
 */
#include "trace.h"

#include <windows.h>

#include <mutex>

#include "environment.h"
#include "text_utf8.h"

namespace marvessa::sensorsim {
namespace {

std::mutex traceMutex;
std::wstring tracePath;

void AppendLine(const std::wstring& path, const std::wstring& line) {
    if (path.empty()) return;
    const std::string bytes = ToUtf8(line) + "\n";
    // Append access puts each write at the current end of the file, even when another process has
    // written since.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

void ReadTracePathFromEnvironment() {
    std::wstring path = EnvironmentVariable(L"SENSOR_SIM_TRACE");
    const std::lock_guard lock(traceMutex);
    tracePath = std::move(path);
}

void Trace(const std::wstring& line) {
    const std::lock_guard lock(traceMutex);
    AppendLine(tracePath, line);
}

void TraceWithoutLock(const std::wstring& line) {
    AppendLine(tracePath, line);
}

}  // namespace marvessa::sensorsim
