/*
 * Holds the process-wide script state that decides how simulated calls behave. RefreshEnvironment
 * reloads it from the environment, and the other functions read it or advance its counters under
 * one mutex. Sleeping and the tracing of ignored lines happen after the mutex is released, so a
 * delayed call does not block others.
 */
#include "environment.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

#include "script_rules.h"
#include "text_utf8.h"
#include "trace.h"

namespace marvessa::sensorsim {
namespace {

struct ScriptState {
    bool loaded = false;
    std::wstring variable;               // SENSOR_SIM_SCRIPT as last read
    std::optional<std::string> content;  // the file as last read; none when it could not be read
    ScriptRules rules;
    std::uint64_t statusPosition = 0;
    std::map<std::wstring, std::uint64_t> calls;
};

std::mutex scriptMutex;
ScriptState script;

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    // Sharing read, write and delete lets another process edit or replace the script while it is
    // open here.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

std::wstring ScriptText(const std::string& bytes) {
    std::string_view text = bytes;
    // A UTF-8 byte order mark would otherwise become part of the script's first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return FromUtf8(text);
}

}  // namespace

std::wstring EnvironmentVariable(const wchar_t* name) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // On success the result leaves out the terminating null; when the buffer is too small it
        // is the size needed, null included. A value of 300 characters gives 301 first, then 300
        // with the enlarged buffer. The loop also covers a value that grows between two calls.
        const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

void RefreshEnvironment() {
    ReadTracePathFromEnvironment();

    std::wstring variable = EnvironmentVariable(L"SENSOR_SIM_SCRIPT");
    std::optional<std::string> content;
    if (!variable.empty()) content = ReadWholeFile(variable);

    std::vector<std::wstring> ignored;
    {
        const std::lock_guard lock(scriptMutex);
        // Content is compared as well as the path, so an edit to the same file counts as a change.
        // Returning here keeps the status position and call counters running.
        if (script.loaded && script.variable == variable && script.content == content) return;
        script = ScriptState{};
        script.loaded = true;
        script.variable = std::move(variable);
        script.content = std::move(content);
        if (script.content) script.rules = ParseScript(ScriptText(*script.content));
        ignored = script.rules.ignoredLines;
    }
    for (const std::wstring& line : ignored) Trace(L"script ignored line: " + line);
}

std::optional<std::wstring> BeginCall(const std::wstring& method) {
    std::uint32_t delay = 0;
    std::optional<std::wstring> failure;
    {
        const std::lock_guard lock(scriptMutex);
        // A method not seen before starts at zero, so its first call is number 1.
        const std::uint64_t callNumber = ++script.calls[method];
        delay = script.rules.DelayFor(method);
        failure = script.rules.FailureFor(method, callNumber);
    }
    if (delay > 0) Sleep(delay);
    return failure;
}

std::uint32_t PauseAfterExport() {
    const std::lock_guard lock(scriptMutex);
    return script.rules.pauseAfterExport;
}

std::uint32_t PumpMilliseconds(const std::wstring& method) {
    const std::lock_guard lock(scriptMutex);
    return script.rules.PumpFor(method);
}

void RunMessageLoopFor(std::uint32_t milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        // The wait ends when a message arrives or the remaining time is up. MWMO_INPUTAVAILABLE
        // makes it return for messages already in the queue too, which could otherwise sit there
        // until the timeout. The loop condition keeps end - now above zero.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

std::int32_t NextStatus() {
    const std::lock_guard lock(scriptMutex);
    // The position moves on with each call, so the first status after a reload is the one at
    // position 0.
    return script.rules.StatusAt(script.statusPosition++);
}

}  // namespace marvessa::sensorsim
