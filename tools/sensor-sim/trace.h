#pragma once
// The trace: every event appended as one UTF-8 line to the file SENSOR_SIM_TRACE names. Each line
// is opened, appended and closed on its own, so several processes can share one file.
#include <string>

namespace marvessa::sensorsim {

// Takes the trace file from the environment; called whenever an object is created.
void ReadTracePathFromEnvironment();

void Trace(const std::wstring& line);

// For DLL_PROCESS_DETACH: takes no lock, since the process may be ending with other threads
// stopped wherever they were.
void TraceWithoutLock(const std::wstring& line);

}  // namespace marvessa::sensorsim
