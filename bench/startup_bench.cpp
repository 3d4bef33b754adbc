// Start-up and peak memory: the program (simulator registered, a valid OUTDIR, a patient number
// and a host window) against two baselines started in turn with it, in one run:
// - the floor program, which does only the work the program cannot do without (OLE, common
//   controls 6, the acquisition control created and initialised, one window with a button and
//   a 100 ms timer): the targets are measured against it (start-up 1.15x: the program also makes
//   the second top-level window that carries its taskbar entry; memory 1.10x);
// - the minimal Win32 window with a 100 ms timer, for reference.
// Each start measures the time from CreateProcessW to the main window being visible (polled
// every millisecond), and the peak working set and peak private memory (peak pagefile usage)
// read just before the window is closed with WM_CLOSE. The order of the three rotates from one
// round to the next, so no program always follows the same one.
//
//   wine startup_bench.exe [starts of each, default 10]
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace marvessa::bench;

constexpr double kStartUpTargetRatio = 1.15;  // against the floor program
constexpr double kMemoryTargetRatio = 1.10;
constexpr DWORD kSettleMs = 300;       // after the window shows, before the memory is read

struct Samples {
    std::vector<double> startMs;
    std::vector<double> peakWorkingSetKb;
    std::vector<double> peakPrivateKb;
};

struct Contender {
    std::wstring commandLine;
    WindowName window;
    Samples samples;
};

bool StartOnce(Contender& contender, bool counted) {
    const std::int64_t start = Ticks();
    std::optional<ChildProcess> process = ChildProcess::Start(contender.commandLine);
    const HWND window = process ? process->WaitForVisibleWindow(contender.window, 30000) : nullptr;
    const std::int64_t shown = Ticks();
    if (window == nullptr) {
        Say(L"no window from %ls\n", contender.commandLine.c_str());
        return false;
    }
    PumpFor(kSettleMs);
    const ResourceFigures figures = ReadResources(process->Handle());
    const bool closed = process->Close(window, 15000);
    if (counted) {
        contender.samples.startMs.push_back(MillisecondsBetween(start, shown));
        contender.samples.peakWorkingSetKb.push_back(figures.peakWorkingSet / 1024.0);
        contender.samples.peakPrivateKb.push_back(figures.peakPagefileUsage / 1024.0);
    }
    return closed;
}

std::wstring Ratio(double measured, double baseline) {
    return baseline > 0 ? Fixed(measured / baseline, 2) + L"x" : L"n/a";
}

// One row: the program's median with both ratios, the two baselines, the target against the floor.
void PrintFigure(const std::wstring& figure, const std::vector<double> Samples::*series, double scale,
                 const wchar_t* unit, int decimals, double targetRatio, const Contender& program,
                 const Contender& floor, const Contender& minimal) {
    const double ours = Median(program.samples.*series) / scale;
    const double atFloor = Median(floor.samples.*series) / scale;
    const double bare = Median(minimal.samples.*series) / scale;
    const std::wstring units = std::wstring(L" ") + unit;
    PrintRow(figure + L" (median of " + std::to_wstring((program.samples.*series).size()) + L")",
             Fixed(ours, decimals) + units + L" (" + Ratio(ours, atFloor) + L" the floor; " + Ratio(ours, bare) +
                 L" the minimal window)",
             Fixed(atFloor, decimals) + units + L" (floor program); " + Fixed(bare, decimals) + units +
                 L" (minimal window, for reference)",
             L"<= " + Fixed(targetRatio, 2) + L"x the floor",
             atFloor > 0 && ours / atFloor > targetRatio ? L"MISSES TARGET" : L"");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int starts = argc > 1 ? std::max(3, _wtoi(argv[1])) : 10;
    const std::wstring folder = NewTempFolder(L"startup");
    HostWindow host;
    Contender program{Quoted(BinFolder() + L"MarvessaSironaSensor.exe") + L" HWND=" + HandleInDecimal(host.Handle()) +
                          L" PNR=1 OUTDIR=" + folder,
                      kProgramWindow, {}};
    Contender floor{Quoted(BinFolder() + L"floor_program.exe"), kFloorProgramWindow, {}};
    Contender minimal{Quoted(BinFolder() + L"minimal_window.exe"), kMinimalWindow, {}};
    Contender* const contenders[] = {&program, &floor, &minimal};

    // One start of each first, not counted, so all find Wine's files in the cache.
    Say(L"start-up: %d starts of each, in turn...\n", starts);
    bool ok = true;
    for (Contender* contender : contenders) ok = ok && StartOnce(*contender, false);
    for (int round = 0; round < starts && ok; ++round) {
        for (int k = 0; k < 3 && ok; ++k) ok = StartOnce(*contenders[(round + k) % 3], true);
    }
    RemoveTree(folder);
    if (!ok) return 1;
    if (host.Count(HostEvent::Kind::Transferred) != starts + 1)
        Say(L"warning: %d XRAY_TRANSFERRED for %d starts\n", host.Count(HostEvent::Kind::Transferred), starts + 1);

    // Every start, and the quartiles: on a loaded machine the upper half moves with the load.
    for (const Contender* contender : contenders) {
        std::wstring line;
        for (double ms : contender->samples.startMs) line += L" " + Fixed(ms, 1);
        const std::vector<double>& all = contender->samples.startMs;
        Say(L"%ls: start-up in ms, in order:%ls\n  lowest %.1f, lower quartile %.1f, median %.1f\n",
            contender->window.caption, line.c_str(), *std::min_element(all.begin(), all.end()), Percentile(all, 0.25),
            Median(all));
    }
    PrintFigure(L"Start-up to window shown", &Samples::startMs, 1, L"ms", 1, kStartUpTargetRatio, program, floor,
                minimal);
    PrintFigure(L"Peak working set", &Samples::peakWorkingSetKb, 1024, L"MB", 2, kMemoryTargetRatio, program, floor,
                minimal);
    PrintFigure(L"Peak private memory (peak pagefile usage)", &Samples::peakPrivateKb, 1024, L"MB", 2,
                kMemoryTargetRatio, program, floor, minimal);
    return 0;
}
