// How long the main window takes to answer while the host takes its time: the program with
// AutoAcquire on takes three images into a local folder, and the host window takes 7 s in each
// XRAY_NEW_IMAGE handler without pumping (a host that imports each image there; Windows counts
// its window as hung after 5 s of that). A probe sends the program's main window WM_NULL about
// every 50 ms (SendMessageTimeoutW, from a thread of its own) and keeps the longest wait for an
// answer. A thread that sent messages to the host answers such a probe even while it waits for
// the host, so the longest pause between two of AutoAcquire's polls (the simulator's trace, read
// every 20 ms from a thread of its own) is taken too: the timer's ticks are posted messages, which
// only a free thread takes. Beside it, in the same run, the same schedule with a host that
// answers at once.
//
//   wine slow_host_bench.exe [handler ms, default 7000]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "bench_support.h"
#include "support/files.h"
#include "support/window_answer_probe.h"

namespace {

using namespace marvessa::bench;
using marvessa::test::WindowAnswerFigures;
using marvessa::test::WindowAnswerProbe;

constexpr int kImages = 3;
constexpr double kTargetMs = 250;
// Three exposures 2 s apart (100 ms polls), after a second of idle.
constexpr char kScript[] = "# three exposures\nstatus 7*10 5 7*20 5 7*20 5 7\n";

// The longest time without a new poll of the sensor, from the simulator's trace.
class PollWatch {
public:
    explicit PollWatch(std::wstring tracePath) : tracePath_(std::move(tracePath)), thread_([this] { Run(); }) {}
    ~PollWatch() { Stop(); }
    double Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return longestMs_;
    }
    int Polls() const { return polls_; }

private:
    void Run() {
        std::int64_t lastPollAt = 0;
        while (!stop_) {
            const std::string trace = marvessa::test::ReadFileBytesIfPresent(tracePath_).value_or("");
            int polls = 0;
            for (std::size_t at = trace.find("GetImageStatus "); at != std::string::npos;
                 at = trace.find("GetImageStatus ", at + 1))
                ++polls;
            const std::int64_t now = Ticks();
            if (polls != polls_) {
                if (polls_ > 0) longestMs_ = std::max(longestMs_, MillisecondsBetween(lastPollAt, now));
                polls_ = polls;
                lastPollAt = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::wstring tracePath_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0};
    double longestMs_ = 0;
    std::thread thread_;
};

struct RunFigures {
    double longestPollPauseMs = 0;
    int polls = 0;
    WindowAnswerFigures answers;
    int announced = 0;
    int filed = 0;
    bool transferred = false;
    bool lastIsTransferred = false;
    double seconds = 0;  // until the host had every image
};

std::optional<RunFigures> Run(DWORD handlerMs, const wchar_t* name) {
    const std::wstring folder = NewTempFolder(std::wstring(L"slow-host-") + name);
    const std::wstring outDir = folder + L"out\\";
    const std::wstring scriptPath = folder + L"script.txt";
    const std::wstring appData = folder + L"appdata";
    const std::wstring tracePath = folder + L"trace.txt";
    CreateDirectoryW(appData.c_str(), nullptr);
    if (!CreateDirectoryW(outDir.c_str(), nullptr) || !WriteTextFile(scriptPath, kScript)) {
        Say(L"cannot prepare %ls\n", folder.c_str());
        return std::nullopt;
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", appData.c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", tracePath.c_str());
    RunFigures figures;
    {
        HostWindow host;
        host.SetNewImageHandlerTime(handlerMs);
        std::optional<ChildProcess> program = StartAutoAcquiringProgram(host.Handle(), outDir, scriptPath);
        const HWND window = program ? program->WaitForVisibleWindow(kProgramWindow, 60000) : nullptr;
        if (window == nullptr) {
            Say(L"the program's window did not appear\n");
            return std::nullopt;
        }
        WindowAnswerProbe probe(window);
        PollWatch polls(tracePath);
        const std::int64_t start = Ticks();
        // The host's own thread: each XRAY_NEW_IMAGE handler holds it (and this loop) that long.
        while (host.Count(HostEvent::Kind::NewImage) < kImages && !program->HasEnded() &&
               MillisecondsBetween(start, Ticks()) < 120000)
            PumpFor(20);
        figures.seconds = MillisecondsBetween(start, Ticks()) / 1000;
        figures.answers = probe.Stop();
        figures.longestPollPauseMs = polls.Stop();
        figures.polls = polls.Polls();
        figures.announced = host.Count(HostEvent::Kind::NewImage);
        program->Close(window, 60000);
        PumpFor(200);
        figures.transferred = host.Count(HostEvent::Kind::Transferred) == 1;
        figures.lastIsTransferred = !host.Events().empty() && host.Events().back().kind == HostEvent::Kind::Transferred;
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", nullptr);
    figures.filed = CountFiles(outDir + L"1\\Rtg1_*.dcm");
    Say(L"  %ls: longest wait for an answer %lld ms (from %.1f s), %d of %d probes answered; longest pause between "
        L"polls %.0f ms (%d polls); %d filed, %d announced within %.1f s, XRAY_TRANSFERRED %ls\n",
        name, static_cast<long long>(figures.answers.longest.count()), figures.answers.longestFrom.count() / 1000.0,
        figures.answers.answered, figures.answers.probes, figures.longestPollPauseMs, figures.polls, figures.filed,
        figures.announced, figures.seconds,
        figures.transferred && figures.lastIsTransferred ? L"received last" : L"MISSING");
    RemoveTree(folder);
    return figures;
}

std::wstring Describe(const RunFigures& figures) {
    std::wstring text = std::to_wstring(figures.answers.probes) + L" probes; " + std::to_wstring(figures.announced) +
                        L" of " + std::to_wstring(kImages) + L" announced within " + Fixed(figures.seconds, 1) + L" s";
    if (figures.filed != kImages || figures.announced != kImages || !figures.transferred || !figures.lastIsTransferred)
        text += L"; NOT AS PLANNED: " + std::to_wstring(figures.filed) + L" filed, XRAY_TRANSFERRED " +
                (figures.transferred && figures.lastIsTransferred ? L"last" : L"missing");
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const DWORD handlerMs = argc > 1 ? static_cast<DWORD>(std::max(1, _wtoi(argv[1]))) : 7000;
    Say(L"the main window's answers, a host that answers at once...\n");
    const std::optional<RunFigures> quick = Run(0, L"quick-host");
    Say(L"the main window's answers, a host that takes %lu ms in each XRAY_NEW_IMAGE handler...\n", handlerMs);
    const std::optional<RunFigures> slow = Run(handlerMs, L"slow-host");
    if (!quick || !slow) return 1;
    const double slowMs = static_cast<double>(slow->answers.longest.count());
    const double quickMs = static_cast<double>(quick->answers.longest.count());
    std::wstring note;
    if (slowMs > kTargetMs) note = L"MISSES TARGET";
    if (slow->announced != kImages || quick->announced != kImages || !slow->transferred || !quick->transferred)
        note += std::wstring(note.empty() ? L"" : L"; ") + L"a run did not go as planned (see the log)";
    PrintRow(L"Main window's longest wait to answer WM_NULL (probed every 50 ms) while the host takes " +
                 Fixed(handlerMs / 1000.0, 1) + L" s in each XRAY_NEW_IMAGE handler, " + std::to_wstring(kImages) +
                 L" images by AutoAcquire",
             Fixed(slowMs, 0) + L" ms (" + Describe(*slow) + L")",
             Fixed(quickMs, 0) + L" ms with a host that answers at once, same schedule (" + Describe(*quick) + L")",
             L"<= " + Fixed(kTargetMs, 0) + L" ms", note);
    PrintRow(L"AutoAcquire's longest pause between two polls of the sensor (100 ms timer) while the host takes " +
                 Fixed(handlerMs / 1000.0, 1) + L" s in each XRAY_NEW_IMAGE handler, same run",
             Fixed(slow->longestPollPauseMs, 0) + L" ms (" + std::to_wstring(slow->polls) + L" polls)",
             Fixed(quick->longestPollPauseMs, 0) + L" ms with a host that answers at once (" +
                 std::to_wstring(quick->polls) + L" polls)",
             L"<= " + Fixed(kTargetMs, 0) + L" ms", slow->longestPollPauseMs > kTargetMs ? L"MISSES TARGET" : L"");
    return 0;
}
