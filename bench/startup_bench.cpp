// Start-up and peak memory: the program (simulator registered, a valid OUTDIR, a patient number
// and a host window) against the minimal Win32 window, started in turn: the time from
// CreateProcessW to the main window being visible (polled every millisecond), and the peak
// working set and peak pagefile usage read just before the window is closed with WM_CLOSE.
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

constexpr double kTargetRatio = 1.2;
constexpr DWORD kSettleMs = 300;  // after the window shows, before the memory is read

struct Samples {
    std::vector<double> startMs;
    std::vector<double> peakWorkingSetKb;
    std::vector<double> peakPagefileKb;
};

bool StartOnce(const std::wstring& commandLine, const wchar_t* caption, Samples* samples) {
    const std::int64_t start = Ticks();
    std::optional<ChildProcess> process = ChildProcess::Start(commandLine);
    const HWND window = process ? process->WaitForVisibleWindow(caption, 30000) : nullptr;
    const std::int64_t shown = Ticks();
    if (window == nullptr) {
        Say(L"no window from %ls\n", commandLine.c_str());
        return false;
    }
    PumpFor(kSettleMs);
    const ResourceFigures figures = ReadResources(process->Handle());
    const bool closed = process->Close(window, 15000);
    if (samples != nullptr) {
        samples->startMs.push_back(MillisecondsBetween(start, shown));
        samples->peakWorkingSetKb.push_back(figures.peakWorkingSet / 1024.0);
        samples->peakPagefileKb.push_back(figures.peakPagefileUsage / 1024.0);
    }
    return closed;
}

std::wstring Ratio(double measured, double baseline) {
    return baseline > 0 ? Fixed(measured / baseline, 2) + L"x" : L"n/a";
}

std::wstring Note(double measured, double baseline) {
    return baseline > 0 && measured / baseline > kTargetRatio ? L"MISSES TARGET" : L"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int starts = argc > 1 ? std::max(3, _wtoi(argv[1])) : 10;
    const std::wstring folder = NewTempFolder(L"startup");
    HostWindow host;
    const std::wstring program = Quoted(BinFolder() + L"MarvessaSironaSensor.exe") + L" HWND=" +
                                 HandleInDecimal(host.Handle()) + L" PNR=1 OUTDIR=" + folder;
    const std::wstring minimal = Quoted(BinFolder() + L"minimal_window.exe");

    // One start of each first, not counted, so both find Wine's files in the cache.
    Say(L"start-up: %d starts of each...\n", starts);
    bool ok = StartOnce(program, kProgramCaption, nullptr) && StartOnce(minimal, kMinimalWindowCaption, nullptr);
    Samples ours, bare;
    for (int i = 0; i < starts && ok; ++i) {
        ok = i % 2 == 0 ? StartOnce(program, kProgramCaption, &ours) && StartOnce(minimal, kMinimalWindowCaption, &bare)
                        : StartOnce(minimal, kMinimalWindowCaption, &bare) && StartOnce(program, kProgramCaption, &ours);
    }
    RemoveTree(folder);
    if (!ok) return 1;
    if (host.Count(HostEvent::Kind::Transferred) != starts + 1)
        Say(L"warning: %d XRAY_TRANSFERRED for %d starts\n", host.Count(HostEvent::Kind::Transferred), starts + 1);

    const double startOurs = Median(ours.startMs), startBare = Median(bare.startMs);
    const double workingOurs = Median(ours.peakWorkingSetKb), workingBare = Median(bare.peakWorkingSetKb);
    const double pagefileOurs = Median(ours.peakPagefileKb), pagefileBare = Median(bare.peakPagefileKb);
    const std::wstring of = L" (median of " + std::to_wstring(starts) + L")";
    PrintRow(L"Start-up to window shown" + of,
             Fixed(startOurs, 1) + L" ms (" + Ratio(startOurs, startBare) + L")",
             Fixed(startBare, 1) + L" ms (minimal window)", L"<= 1.2x", Note(startOurs, startBare));
    PrintRow(L"Peak working set" + of,
             Fixed(workingOurs / 1024, 1) + L" MB (" + Ratio(workingOurs, workingBare) + L")",
             Fixed(workingBare / 1024, 1) + L" MB (minimal window)", L"<= 1.2x", Note(workingOurs, workingBare));
    PrintRow(L"Peak pagefile usage" + of,
             Fixed(pagefileOurs / 1024, 1) + L" MB (" + Ratio(pagefileOurs, pagefileBare) + L")",
             Fixed(pagefileBare / 1024, 1) + L" MB (minimal window)", L"<= 1.2x", Note(pagefileOurs, pagefileBare));
    return 0;
}
