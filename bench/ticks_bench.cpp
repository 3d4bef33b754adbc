// Resources over many AutoAcquire ticks: the program's USER and GDI objects, kernel handles and
// private bytes before and after 10,000 ticks. The ticks are posted to the main window as
// WM_TIMER messages (10,000 real 100 ms ticks would take 17 minutes), paced so the queue never
// floods; the simulated sensor changes its status every five ticks and reports a new image every
// 500, so the status panel, the host messages and the acquisition all run.
//
//   wine ticks_bench.exe [ticks, default 10000]
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace marvessa::bench;

constexpr WPARAM kTimer1Id = 1;  // the id the main window gives its poll timer
constexpr int kWarmUpTicks = 500;
constexpr int kPacing = 100;  // ticks posted before waiting for the window to catch up

// The sensor's answers, one per poll: blocks of 500 polls, each changing the status every five
// polls through "waiting", "preparing", "settings changed", "downloading" and the empty text,
// with one new image among them.
std::vector<int> SensorStatuses(int polls) {
    std::vector<int> statuses;
    while (static_cast<int>(statuses.size()) < polls) {
        for (int round = 0; round < 19; ++round)
            for (const int status : {7, 6, 8, 10, 9}) statuses.insert(statuses.end(), 5, status);
        statuses.insert(statuses.end(), 12, 7);
        statuses.push_back(5);
        statuses.insert(statuses.end(), 12, 7);
    }
    return statuses;
}

std::string StatusScript(const std::vector<int>& statuses) {
    std::string script = "# one answer per poll\n";
    for (std::size_t i = 0; i < statuses.size();) {
        std::size_t run = 1;
        while (i + run < statuses.size() && statuses[i + run] == statuses[i]) ++run;
        script += "status " + std::to_string(statuses[i]) + (run > 1 ? "*" + std::to_string(run) : "") + "\n";
        i += run;
    }
    return script;
}

// changes[n]: how many XRAY_STATUS_CHANGED the host has after the first n polls (a status is
// sent when its text differs from the last one; 9 has the empty text, as at the start).
std::vector<int> ChangesAfterPolls(const std::vector<int>& statuses) {
    std::vector<int> changes{0};
    int last = 9;
    for (const int status : statuses) {
        changes.push_back(changes.back() + (status != last ? 1 : 0));
        last = status;
    }
    return changes;
}

// Posts `count` ticks in groups of kPacing; after each group waits (answering the program's own
// sends) until the host has the status messages the polls so far must have sent. The window's
// own timer may add a poll now and then, which only brings the messages sooner.
bool PostTicks(HWND window, const HostWindow& host, const std::vector<int>& changes, int& posted, int count) {
    for (int i = 1; i <= count; ++i) {
        if (!PostMessageW(window, WM_TIMER, kTimer1Id, 0)) return false;
        ++posted;
        if (i % kPacing != 0 && i != count) continue;
        const std::int64_t start = Ticks();
        while (host.Count(HostEvent::Kind::StatusChanged) < changes[static_cast<std::size_t>(posted)]) {
            if (MillisecondsBetween(start, Ticks()) > 60000) return false;
            PumpFor(1);
        }
    }
    return true;
}

std::wstring Change(double before, double after, int decimals) {
    const double difference = after - before;
    return Fixed(before, decimals) + L" -> " + Fixed(after, decimals) + L" (" + (difference >= 0 ? L"+" : L"") +
           Fixed(difference, decimals) + L")";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int ticks = argc > 1 ? std::max(1000, _wtoi(argv[1])) : 10000;

    const std::wstring folder = NewTempFolder(L"ticks");
    const std::wstring outDir = folder + L"out\\";
    CreateDirectoryW(outDir.c_str(), nullptr);
    const std::wstring scriptPath = folder + L"script.txt";
    const std::vector<int> statuses = SensorStatuses(kWarmUpTicks + ticks + 1000);
    const std::vector<int> changes = ChangesAfterPolls(statuses);
    if (!WriteTextFile(scriptPath, StatusScript(statuses))) return 1;

    HostWindow host;
    std::optional<ChildProcess> program = StartAutoAcquiringProgram(host.Handle(), outDir, scriptPath);
    const HWND window = program ? program->WaitForVisibleWindow(kProgramWindow, 30000) : nullptr;
    if (window == nullptr) {
        Say(L"the program's window did not appear\n");
        RemoveTree(folder);
        return 1;
    }

    Say(L"ticks: %d warm-up ticks, then %d...\n", kWarmUpTicks, ticks);
    int posted = 0;
    bool ok = PostTicks(window, host, changes, posted, kWarmUpTicks);
    PumpFor(500);
    const ResourceFigures before = ReadResources(program->Handle());
    Say(L"  before: USER %lu, GDI %lu, windows %lu, handles %lu, private %.1f KB\n", before.userObjects,
        before.gdiObjects, before.windows, before.kernelHandles, before.privateBytes / 1024.0);
    const int eventsBefore = static_cast<int>(host.Events().size());
    const std::int64_t start = Ticks();
    for (int done = 0; ok && done < ticks; done += 2500) {
        ok = PostTicks(window, host, changes, posted, std::min(2500, ticks - done));
        const ResourceFigures now = ReadResources(program->Handle());
        Say(L"  after %5d ticks: USER %lu, GDI %lu, windows %lu, handles %lu, private %.1f KB\n",
            std::min(done + 2500, ticks), now.userObjects, now.gdiObjects, now.windows, now.kernelHandles,
            now.privateBytes / 1024.0);
    }
    const double elapsed = MillisecondsBetween(start, Ticks());
    PumpFor(500);
    const ResourceFigures after = ReadResources(program->Handle());
    const int hostMessages = static_cast<int>(host.Events().size()) - eventsBefore;
    const int images = host.Count(HostEvent::Kind::NewImage);
    ok = ok && !program->HasEnded();
    program->Close(window, 15000);
    RemoveTree(folder);
    if (!ok) {
        Say(L"posting the ticks failed or the program ended\n");
        return 1;
    }
    Say(L"  %d ticks in %.1f s; %d host messages, %d images in all\n", ticks, elapsed / 1000, hostMessages, images);

    const std::wstring over = L" over " + std::to_wstring(ticks) + L" ticks";
    const bool guiAnswered = before.userObjects != 0 || before.gdiObjects != 0;
    const auto flatNote = [](double before, double after) {
        return after > before ? L"MISSES TARGET (grew by " + Fixed(after - before, 0) + L")" : std::wstring();
    };
    const std::wstring wineNote = L"Wine answers 0 to GetGuiResources (a stub): no figure; the rows below stand in";
    PrintRow(L"USER objects" + over, Change(before.userObjects, after.userObjects, 0), L"before: the first number",
             L"flat", guiAnswered ? flatNote(before.userObjects, after.userObjects) : wineNote);
    PrintRow(L"GDI objects" + over, Change(before.gdiObjects, after.gdiObjects, 0), L"before: the first number",
             L"flat", guiAnswered ? flatNote(before.gdiObjects, after.gdiObjects) : wineNote);
    PrintRow(L"Windows of the process (top-level and child)" + over, Change(before.windows, after.windows, 0),
             L"before: the first number", L"flat", flatNote(before.windows, after.windows));
    PrintRow(L"Kernel handles" + over +
                 (after.handlesFromSystemList ? L" (Wine's GetProcessHandleCount answers 0: counted in the system's "
                                                L"handle list)"
                                              : L" (GetProcessHandleCount)"),
             Change(before.kernelHandles, after.kernelHandles, 0), L"before: the first number", L"flat",
             flatNote(before.kernelHandles, after.kernelHandles));
    // The heap moves by a page or two on its own; growth beyond 64 KB (about 6 bytes a tick) is a leak.
    const double growthKb = (static_cast<double>(after.privateBytes) - static_cast<double>(before.privateBytes)) / 1024;
    PrintRow(L"Private bytes, KB" + over +
                 (after.privateFromPagefile ? L" (Wine answers 0 to PrivateUsage: PagefileUsage, which Wine fills with the resident anonymous memory)"
                                            : L" (PrivateUsage)"),
             Change(before.privateBytes / 1024.0, after.privateBytes / 1024.0, 0), L"before: the first number",
             L"flat (within 64 KB)",
             growthKb <= 64 ? L"" : L"MISSES TARGET (grew by " + Fixed(growthKb, 0) + L" KB)");
    return 0;
}
