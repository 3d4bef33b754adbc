#pragma once
// Process-wide state read from the environment: the trace file and the script, with the status
// position and the per-method call counters that belong to the script.
#include <cstdint>
#include <optional>
#include <string>

namespace marvessa::sensorsim {

// Reads SENSOR_SIM_TRACE and SENSOR_SIM_SCRIPT anew. The script is parsed again, and its status
// position and call counters start afresh, only when the variable or the file's content changed.
void RefreshEnvironment();

// Counts one call of method, sleeps the scripted delay, and gives the scripted failure's
// description when this call is to fail.
std::optional<std::wstring> BeginCall(const std::wstring& method);

// The scripted pause after an export has been written, in milliseconds (0 without one).
std::uint32_t PauseAfterExport();

// How long the script makes a call of method run a message loop of its own (0: none).
std::uint32_t PumpMilliseconds(const std::wstring& method);

// Dispatches this thread's messages for that long, as a modal dialog's loop does. A WM_QUIT
// ends it early and is posted again for the caller's loop.
void RunMessageLoopFor(std::uint32_t milliseconds);

// The next status of the script (7 without a status line).
std::int32_t NextStatus();

// Reads a whole environment variable; empty when it is not set.
std::wstring EnvironmentVariable(const wchar_t* name);

}  // namespace marvessa::sensorsim
