// How long the main window takes to answer while images are filed on the SMB share: the
// program with AutoAcquire on files into \\nas\xray\ (tools/smb-share), and a probe sends its
// main window WM_NULL about every 50 ms (SendMessageTimeoutW, from a thread of its own) and keeps
// the longest wait for an answer. Two runs on the same schedule, in the same bench run: the share
// at full speed, and the share with every listing, read, write and flush to the disc delayed (the
// fault layer's "delay readdir,read,write,fsync <ms>": FlushFileBuffers is the file system's
// fsync). Opens, closes (the file system's "flush") and attribute reads are never delayed: under
// Wine the wineserver makes those itself, and one held there stops every process of the prefix,
// this bench's probe included.
//
// The schedule of each run: the first image is filed on the share; once it is announced the share
// goes away ("fail all ENOTCONN"), the next image is kept in the program's Unfiled folder; once
// its box is answered the share comes back and the last image is filed, with the waiting one
// forwarded before it (or by the 30 s retry).
//
//   wine window_answer_bench.exe [delay ms, default 3000]
// It needs ./dev's share: MARVESSA_SHARE_UNC and MARVESSA_SHARE_FAULTS.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "filing/unfiled_layout.h"
#include "bench_support.h"
#include "support/files.h"
#include "support/utf8.h"
#include "support/window_answer_probe.h"
#include "support/window_search.h"
#include "support/wine_paths.h"

namespace {

using namespace marvessa::bench;
using namespace std::chrono_literals;
using marvessa::test::WindowAnswerFigures;
using marvessa::test::WindowAnswerProbe;

constexpr int kImages = 3;
constexpr double kTargetMs = 250;
constexpr double kTargetRatio = 1.5;  // against the share at full speed, same run
constexpr double kRunLimitMs = 900000;
// Image 1 at the 11th poll, image 2 4 s of polls later, image 3 6 s after that.
constexpr char kScript[] = "# three exposures\nstatus 7*10 5 7*40 5 7*60 5 7\n";

std::wstring Environment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

// The share's fault layer, through its control file.
class Faults {
public:
    explicit Faults(std::wstring control) : control_(std::move(control)) {}
    ~Faults() { Set(""); }
    void Set(const std::string& line) { WriteTextFile(control_, line.empty() ? line : line + "\n"); }

private:
    std::wstring control_;
};

struct RunFigures {
    WindowAnswerFigures answers;
    int announced = 0;
    int exported = 0;
    int takenWhileAway = 0;  // images exported while the share was away
    int mostWaiting = 0;     // the most images seen waiting in Unfiled at once
    int boxes = 0;
    int filed = 0;
    int waiting = 0;
    bool transferred = false;
    bool complete = false;
};

int Exports(const std::wstring& tracePath) {
    const std::string trace = marvessa::test::ReadFileBytesIfPresent(tracePath).value_or("");
    int count = 0;
    for (std::size_t at = trace.find(" Slot83 "); at != std::string::npos; at = trace.find(" Slot83 ", at + 1)) ++count;
    return count;
}

// One run of the schedule; slowLine is the fault line while the share is there ("" at full speed).
std::optional<RunFigures> Run(const std::wstring& shareUnc, Faults& faults, const std::string& slowLine,
                              const wchar_t* name) {
    const std::wstring folder = NewTempFolder(std::wstring(L"answer-") + name);
    const std::wstring appData = folder + L"appdata";
    const std::wstring tracePath = folder + L"trace.txt";
    const std::wstring scriptPath = folder + L"script.txt";
    const std::wstring outDir = shareUnc + L"\\answer-" + name + L"\\";
    // The images that wait for outDir lie in that destination's folder of the unfiled folder.
    const std::wstring unfiled =
        appData + L"\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\" + marvessa::DestinationFolderName(outDir) + L"\\";
    faults.Set("");
    RemoveTree(outDir);
    CreateDirectoryW(appData.c_str(), nullptr);
    if (!CreateDirectoryW(outDir.c_str(), nullptr) || !WriteTextFile(scriptPath, kScript)) {
        Say(L"cannot prepare %ls or %ls\n", outDir.c_str(), folder.c_str());
        return std::nullopt;
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", appData.c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", tracePath.c_str());

    RunFigures figures;
    HostWindow host;
    {
        std::optional<ChildProcess> program = StartAutoAcquiringProgram(host.Handle(), outDir, scriptPath);
        const HWND window = program ? program->WaitForVisibleWindow(kProgramWindow, 60000) : nullptr;
        if (window == nullptr) {
            Say(L"the program's window did not appear\n");
            return std::nullopt;
        }
        faults.Set(slowLine);
        WindowAnswerProbe probe(window);
        enum class Share { There, Away, Back } share = Share::There;
        int exportsBeforeAway = 0;
        int boxesBeforeAway = 0;
        int lastExports = 0;
        std::int64_t lastExportAt = Ticks();
        std::int64_t awayAt = 0;
        const std::int64_t start = Ticks();
        const auto seconds = [&] { return MillisecondsBetween(start, Ticks()) / 1000; };
        while (host.Count(HostEvent::Kind::NewImage) < kImages && !program->HasEnded() &&
               MillisecondsBetween(start, Ticks()) < kRunLimitMs) {
            PumpFor(20);
            if (const HWND box = marvessa::test::FindMessageBox(program->Id(), 0ms)) {
                Say(L"  [%.1f s] box: %ls\n", seconds(), marvessa::test::MessageBoxText(box).c_str());
                marvessa::test::AnswerMessageBox(box);
                ++figures.boxes;
                PumpFor(200);
            }
            figures.mostWaiting = std::max(figures.mostWaiting, CountFiles(unfiled + L"*.dcm"));
            const int exports = Exports(tracePath);
            if (exports != lastExports) {
                lastExports = exports;
                lastExportAt = Ticks();
            }
            if (share == Share::There && host.Count(HostEvent::Kind::NewImage) >= 1) {
                faults.Set("fail all ENOTCONN");
                share = Share::Away;
                exportsBeforeAway = exports;
                boxesBeforeAway = figures.boxes;
                awayAt = Ticks();
                Say(L"  [%.1f s] the share is away\n", seconds());
            } else if (share == Share::Away && (exports > exportsBeforeAway || exports >= kImages) &&
                       MillisecondsBetween(lastExportAt, Ticks()) > 2500 &&
                       (figures.boxes > boxesBeforeAway || CountFiles(unfiled + L"RTG_IO_unfiled_*.dcm") > 0 ||
                        MillisecondsBetween(awayAt, Ticks()) > 60000)) {
                // Back once an image waits kept back in Unfiled, or the operator has been told of
                // one (or after a minute).
                faults.Set(slowLine);
                share = Share::Back;
                figures.takenWhileAway = exports - exportsBeforeAway;
                Say(L"  [%.1f s] the share is back\n", seconds());
            }
        }
        figures.answers = probe.Stop();
        faults.Set("");
        figures.announced = host.Count(HostEvent::Kind::NewImage);
        figures.exported = Exports(tracePath);
        program->Close(window, 60000);
        PumpFor(200);
        figures.transferred = host.Count(HostEvent::Kind::Transferred) == 1;
    }
    figures.filed = CountFiles(outDir + L"1\\Rtg1_*.dcm");
    figures.waiting = CountFiles(unfiled + L"*.dcm");
    figures.complete = figures.announced == kImages && figures.filed == kImages && figures.waiting == 0 &&
                       figures.transferred && figures.mostWaiting > 0;
    Say(L"  %ls: longest wait for an answer %lld ms (from %.1f s), %d of %d probes answered; %d exported, "
        L"%d while the share was away, %d boxes, at most %d waiting in Unfiled; %d filed, %d announced, %d left "
        L"waiting, XRAY_TRANSFERRED %ls\n",
        name, static_cast<long long>(figures.answers.longest.count()), figures.answers.longestFrom.count() / 1000.0,
        figures.answers.answered, figures.answers.probes, figures.exported, figures.takenWhileAway, figures.boxes, figures.mostWaiting,
        figures.filed, figures.announced, figures.waiting, figures.transferred ? L"received" : L"MISSING");
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", nullptr);
    RemoveTree(outDir);
    RemoveTree(folder);
    return figures;
}

std::wstring Describe(const RunFigures& figures) {
    std::wstring text = std::to_wstring(figures.answers.probes) + L" probes";
    if (!figures.complete)
        text += L"; NOT AS PLANNED: " + std::to_wstring(figures.filed) + L" of " + std::to_wstring(kImages) +
                L" filed, " + std::to_wstring(figures.announced) + L" announced, " + std::to_wstring(figures.waiting) +
                L" left waiting, " + std::to_wstring(figures.mostWaiting) + L" ever waiting";
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int delayMs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 3000;
    const std::wstring shareUnc = Environment(L"MARVESSA_SHARE_UNC");
    const std::wstring control = Environment(L"MARVESSA_SHARE_FAULTS");
    if (shareUnc.empty() || control.empty()) {
        Say(L"no SMB share (MARVESSA_SHARE_UNC, MARVESSA_SHARE_FAULTS): ./dev bench starts it\n");
        return 1;
    }
    Faults faults(marvessa::test::WindowsPathFromUnix(marvessa::test::ToUtf8(control)));
    const std::string slowLine = "delay readdir,read,write,fsync " + std::to_string(delayMs);

    Say(L"the main window's answers, the share at full speed...\n");
    const std::optional<RunFigures> full = Run(shareUnc, faults, "", L"full-speed");
    Say(L"the main window's answers, every listing, read, write and flush delayed %d ms...\n", delayMs);
    const std::optional<RunFigures> slow = Run(shareUnc, faults, slowLine, L"slow");
    if (!full || !slow) return 1;

    const double fullMs = static_cast<double>(full->answers.longest.count());
    const double slowMs = static_cast<double>(slow->answers.longest.count());
    const double ratio = slowMs / std::max(fullMs, 1.0);
    std::wstring note;
    if (slowMs > kTargetMs || ratio > kTargetRatio) note = L"MISSES TARGET";
    if (!slow->complete || !full->complete) note += std::wstring(note.empty() ? L"" : L"; ") + L"a run did not go as planned (see the log)";
    PrintRow(L"Main window's longest wait to answer WM_NULL (probed every 50 ms) while " + std::to_wstring(kImages) +
                 L" images are filed on the SMB share, 1 kept while the share is away and forwarded, every listing, read, "
                 L"write and flush delayed " + Fixed(delayMs / 1000.0, 1) + L" s",
             Fixed(slowMs, 0) + L" ms (" + Fixed(ratio, 2) + L"x; " + Describe(*slow) + L")",
             Fixed(fullMs, 0) + L" ms on the share at full speed, same schedule (" + Describe(*full) + L")",
             L"<= " + Fixed(kTargetMs, 0) + L" ms and <= " + Fixed(kTargetRatio, 1) + L"x", note);
    return 0;
}
