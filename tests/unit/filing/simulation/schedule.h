#pragma once
// A schedule: what the simulated world does, step by step. Runs of the program start, take
// images, retry, take their events, close; the clock goes on; faults come and go; runs are
// killed. A step of a run waits for the steps before it to end unless it overlaps them, so two
// copies of the program can work at the same time, their calls interleaved.
#include <cstdint>
#include <string>
#include <vector>

#include "filing/simulation/sim_files.h"

namespace marvessa::sim {

enum class StepKind {
    Start,        // run: the program starts (pid, outDir, patient)
    Export,       // run: the operator takes an image
    Retry,        // run: the queue tries the waiting images again
    Events,       // run: the window takes the events that wait and tells the host
    Close,        // run: the program closes
    Wait,         // the clock goes on by ms
    Outage,       // volume: away (code) from `after` calls on, for ms
    Unknown,      // run: its nth rename or copy onto a server (match) is done and reported failed
                  // (code); the server is then away for ms
    Scanner,      // folder: new names there (whose name contains text) held for holdMs, from
                  // `after` calls on, for ms
    Hold,         // folder: the files there whose name contains text held for holdMs from now
    DiscFull,     // volume: full for ms (exportsOnly: only the vendor's exports fail)
    Kill,         // run: killed at its `after`-th call from now, or at its first call matching
    SwitchAfter,  // run: after its first call matching, run `other` goes on to the end of its step
    Place,        // a file that was there before (path, marker; cut: only part of it)
    Plant,        // a file that was not the program's doing appears (path; image: that image's bytes,
                  // 0 other bytes; cut: without its last bytes)
};

struct Step {
    StepKind kind = StepKind::Wait;
    int run = -1;
    bool overlap = false;  // begins while the steps before it still run
    bool tell = true;      // Export, Retry: the window takes the events at once
    // Start
    std::uint32_t pid = 0;
    std::wstring outDir;
    std::int32_t patient = 0;
    // faults and the rest
    std::wstring volume;
    std::wstring folder;
    std::wstring text;
    CallMatch match;
    bool useMatch = false;
    std::uint64_t after = 0;
    std::uint64_t ms = 0;
    std::uint64_t holdMs = 0;
    std::uint32_t code = 0;
    int nth = 1;
    KillMode mode = KillMode::Before;
    bool exclusive = false;
    bool exportsOnly = false;
    int other = -1;
    std::wstring path;
    std::string marker;
    int image = 0;
    bool cut = false;
};

struct Schedule {
    std::uint64_t seed = 0;
    std::string name;  // of a scenario; empty for an explored seed
    std::wstring tempPath = L"C:\\Users\\dr\\AppData\\Local\\Temp\\";
    unsigned switchOneIn = 0;  // how often overlapping runs change places at a call (0: never)
    bool tracing = false;      // every file call into the trace
    // Images an earlier version kept in the unfiled folder itself: each run of their patient
    // must show once how many wait there.
    bool earlierImagesShown = false;
    std::vector<Step> steps;
};

// The server folders that are there before anything runs, and the unfiled folder's path.
extern const std::wstring kUnfiledFolder;
extern const std::vector<std::wstring> kServerFolders;

// The patient folder a run files into, as the program composes it: OUTDIR directly followed by
// the number, then "\".
std::wstring PatientFolderOf(const std::wstring& outDir, std::int32_t patient);

// One line saying what the step does.
std::wstring Describe(const Step& step);

}  // namespace marvessa::sim
