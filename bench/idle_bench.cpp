// AutoAcquire idle: the program polling a sensor that stays at status 7, and beside it the
// minimal window with a 100 ms timer, both running at the same time; the CPU time of each
// process (kernel + user) over the same stretch of wall time, as a share of one core. The
// pointer rests away from both windows.
//
//   wine idle_bench.exe [seconds, default 60]
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "bench_support.h"

namespace {

using namespace marvessa::bench;

constexpr double kTargetPercent = 0.5;
constexpr DWORD kWarmUpMs = 5000;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = argc > 1 ? std::max(5, _wtoi(argv[1])) : 60;

    const std::wstring folder = NewTempFolder(L"idle");
    const std::wstring scriptPath = folder + L"script.txt";
    if (!WriteTextFile(scriptPath, "# the sensor waits for an exposure forever\nstatus 7\n")) return 1;

    HostWindow host;
    std::optional<ChildProcess> program = StartAutoAcquiringProgram(host.Handle(), folder, scriptPath);
    // The minimal window ignores its arguments; this one makes its command line unique.
    const std::wstring minimalMarker = L"idle-baseline-" + std::to_wstring(GetCurrentProcessId());
    std::optional<ChildProcess> minimal =
        ChildProcess::Start(Quoted(BinFolder() + L"minimal_window.exe") + L" " + minimalMarker);
    const HWND programWindow = program ? program->WaitForVisibleWindow(kProgramWindow, 30000) : nullptr;
    const HWND minimalWindow = minimal ? minimal->WaitForVisibleWindow(kMinimalWindow, 30000) : nullptr;
    if (programWindow == nullptr || minimalWindow == nullptr) {
        Say(L"a window did not appear\n");
        RemoveTree(folder);
        return 1;
    }

    // The pointer rests away from both windows: under Wine a pointer resting on a button keeps
    // Wine's own mouse-tracking timer running, a cost that Windows does not have.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);

    const CpuClock programClock(program->Handle(), folder);  // its OUTDIR= is unique to this run
    const CpuClock minimalClock(minimal->Handle(), minimalMarker);
    Say(L"idle: warming up, then %d s (CPU time from %ls)...\n", seconds, programClock.Source());
    PumpFor(kWarmUpMs);
    const std::int64_t start = Ticks();
    const double programStart = programClock.Milliseconds();
    const double minimalStart = minimalClock.Milliseconds();
    PumpFor(static_cast<DWORD>(seconds) * 1000);
    const double programEnd = programClock.Milliseconds();
    const double minimalEnd = minimalClock.Milliseconds();
    const double wall = MillisecondsBetween(start, Ticks());

    const bool polled = host.Count(HostEvent::Kind::StatusChanged) >= 1;
    const bool stillRunning = !program->HasEnded() && !minimal->HasEnded();
    program->Close(programWindow, 15000);
    minimal->Close(minimalWindow, 15000);
    RemoveTree(folder);
    if (programStart < 0 || minimalStart < 0 || !stillRunning) {
        Say(L"the CPU time could not be read or a process ended early\n");
        return 1;
    }
    if (!polled) Say(L"warning: the program never reported a status; was AutoAcquire on?\n");

    const double programPercent = (programEnd - programStart) * 100.0 / wall;
    const double minimalPercent = (minimalEnd - minimalStart) * 100.0 / wall;
    Say(L"  program %.1f ms CPU, minimal window %.1f ms CPU, over %.1f s\n", programEnd - programStart,
        minimalEnd - minimalStart, wall / 1000);
    if (std::wstring(programClock.Source()) != minimalClock.Source()) {
        Say(L"the two processes' CPU times come from different sources\n");
        return 1;
    }
    PrintRow(L"AutoAcquire idle, CPU over " + Fixed(wall / 1000, 0) + L" s (status 7; from " +
                 programClock.Source() + L")",
             Fixed(programPercent, 3) + L" % of one core (" + Fixed(programEnd - programStart, 0) + L" ms)",
             Fixed(minimalPercent, 3) + L" % (" + Fixed(minimalEnd - minimalStart, 0) +
                 L" ms; minimal window, 100 ms timer)", L"< 0.5 %",
             programPercent < kTargetPercent ? L"" : L"MISSES TARGET");
    return 0;
}
