/*
 * Turns a seed into a schedule for the simulation: one to four sessions in which runs start,
 * export, retry, meet faults, are killed and close, with waits between. Explore builds an Explorer
 * and calls Make once, which moves the finished schedule out. Every choice is drawn from one Dice,
 * so a seed gives the same schedule again, and adding, dropping or reordering a draw changes what
 * follows it. A run is known by its index, under which its process number and destination are kept
 * for later steps.
 */
#include "filing/simulation/explorer.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace marvessa::sim {

namespace {

constexpr std::uint64_t kDay = 24ull * 60 * 60 * 1000;

// Draws by remainder straight from mt19937_64, whose sequence the C++ standard fixes;
// std::uniform_int_distribution may differ between libraries, and a seed would then not mean the
// same schedule everywhere.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : random_(seed ^ 0x9E3779B97F4A7C15ull) {}
    // The result lies in 0 to n - 1. For n == 0 it is 0 and no number is drawn, so the sequence
    // does not move on.
    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : random_() % n; }
    bool OneIn(std::uint64_t n) { return Below(n) == 0; }
    // `options` must not be empty: Below(0) gives 0, and options[0] would then read past the end.
    template <typename T>
    T Pick(const std::vector<T>& options) {
        return options[Below(options.size())];
    }

private:
    std::mt19937_64 random_;
};

struct Destination {
    std::wstring outDir;
    std::int32_t patient;
};

// OUTDIR texts that meet in one patient folder or just miss each other.
const std::vector<std::vector<Destination>> kFamilies = {
    {{L"\\\\nas\\xray\\practice\\", 12}, {L"\\\\NAS\\Xray\\Practice\\", 12}},
    {{L"\\\\nas\\xray\\practice\\", 12}, {L"\\\\nas\\xray\\practice", 12}},
    {{L"D:\\Röntgen\\", 7}, {L"D:\\RÖNTGEN\\", 7}},
    {{L"D:\\Xray\\", 12}, {L"D:\\Xray", 12}},
    {{L"\\\\nas\\xray\\practice\\", 12}, {L"\\\\nas\\xray\\practice\\", 5}},
    {{L"\\\\nas\\xray\\practice\\", 12}},
};

class Explorer {
public:
    explicit Explorer(std::uint64_t seed) : dice_(seed) {
        schedule_.seed = seed;
        schedule_.tempPath = dice_.OneIn(2) ? L"E:\\Temp\\" : L"C:\\Users\\dr\\AppData\\Local\\Temp\\";
        schedule_.switchOneIn = 1 + static_cast<unsigned>(dice_.Below(6));
        family_ = &kFamilies[dice_.Below(kFamilies.size())];
        // Gives 1000 to 1392 in steps of 8. StartRun adds 4 before use, so the first run's number
        // is between 1004 and 1396.
        nextPid_ = 1000 + 8 * static_cast<std::uint32_t>(dice_.Below(50));
    }

    Schedule Make() {
        // One schedule in five begins with an image already in the patient folder, for patient 12
        // say Rtg12_2.dcm, so that a number from 1 to 3 is taken before any run files.
        if (dice_.OneIn(5)) {
            Step earlier;
            earlier.kind = StepKind::Place;
            const Destination& first = family_->front();
            earlier.path = PatientFolderOf(first.outDir, first.patient) + L"Rtg" + std::to_wstring(first.patient) + L"_" +
                           std::to_wstring(1 + dice_.Below(3)) + L".dcm";
            earlier.marker = "earlier image " + std::to_string(schedule_.seed);
            Add(earlier);
        }
        const int sessions = 1 + static_cast<int>(dice_.Below(4));
        for (int session = 0; session < sessions; ++session) {
            Session();
            // One wait in twelve lasts a day and an hour, 90,000,000 ms. Otherwise 30000 is listed
            // twice and so comes up half the time.
            Wait(dice_.OneIn(12) ? kDay + 3600000 : dice_.Pick(std::vector<std::uint64_t>{100, 5000, 30000, 30000}));
        }
        return std::move(schedule_);
    }

private:
    void Add(Step step) { schedule_.steps.push_back(std::move(step)); }

    Step RunStep(StepKind kind, int run) {
        Step step;
        step.kind = kind;
        step.run = run;
        // With a single open run the second operand is not evaluated and no die is thrown; the
        // flag then stays false.
        step.overlap = open_.size() > 1 && dice_.OneIn(2);
        return step;
    }

    void Wait(std::uint64_t ms) {
        Step wait;
        wait.kind = StepKind::Wait;
        wait.ms = ms;
        Add(wait);
    }

    // Each start gets a new index, even when it takes over an ended run's process number, so steps
    // can tell the two runs apart.
    int StartRun() {
        const int run = runs_++;
        Step start;
        start.kind = StepKind::Start;
        start.run = run;
        bool again = false;
        if (!dead_.empty() && dice_.OneIn(4)) {
            const std::size_t which = dice_.Below(dead_.size());  // the system gives a number again
            start.pid = dead_[which];
            dead_.erase(dead_.begin() + static_cast<std::ptrdiff_t>(which));
            again = true;
        } else {
            nextPid_ += 4;
            start.pid = nextPid_;
        }
        // The front destination is the usual one. In a family of two the other comes up in 1/3 x
        // 1/2, or one start in six.
        const Destination destination = dice_.OneIn(3) ? dice_.Pick(*family_) : family_->front();
        start.outDir = destination.outDir;
        start.patient = destination.patient;
        start.overlap = !open_.empty() && dice_.OneIn(2);
        // The system gives a number again only once the process that had it has ended: a run
        // that begins while the steps before it still run may meet the close of a run of this
        // session still under way, so it gets a new number (the same dice are thrown).
        if (again && start.overlap && closedInSession_.contains(start.pid)) {
            // The number goes back among the free ones, so a later start can still be given it.
            dead_.push_back(start.pid);
            nextPid_ += 4;
            start.pid = nextPid_;
        }
        Add(start);
        open_.push_back(run);
        // These three lists grow together with runs_, one entry for each start and none ever
        // removed; that is what makes pids_[run], outDirs_[run] and patients_[run] valid.
        pids_.push_back(start.pid);
        outDirs_.push_back(start.outDir);
        patients_.push_back(start.patient);
        // The kill is only a step in the schedule: the run stays in open_, and later steps, its
        // Close included, may still name it.
        if (dice_.OneIn(3)) Kill(run);
        return run;
    }

    void Kill(int run) {
        Step kill;
        kill.kind = StepKind::Kill;
        kill.run = run;
        kill.mode = dice_.Pick(std::vector<KillMode>{KillMode::Before, KillMode::During, KillMode::After});
        // One kill in three is tied to a kind of operation; the others go by a count, up to 40 or
        // up to 200 with equal odds, which makes early kills the more frequent.
        if (dice_.OneIn(3)) {
            kill.useMatch = true;
            kill.match.ops = {dice_.Pick(std::vector<std::string>{"Move", "Copy", "Remove", "Flush", "Write", "Export", "Read",
                                                                  "List"})};
        } else {
            kill.after = 1 + dice_.Below(dice_.OneIn(2) ? 40 : 200);
        }
        Add(kill);
    }

    void Fault(int run) {
        const std::wstring& outDir = outDirs_[run];
        // The volume has to be the one the run's OUTDIR lies on, or an outage would not touch it:
        // the share for a UNC path, D: for the rest of the families.
        const std::wstring volume = outDir.starts_with(L"\\\\") ? L"\\\\nas\\xray" : L"D:";
        Step fault;
        switch (dice_.Below(6)) {
            // Two of the six faces lead here, so an outage is twice as likely as any other fault.
            case 0:
            case 5:
                fault.kind = StepKind::Outage;
                fault.volume = volume;
                fault.code = dice_.Pick(std::vector<std::uint32_t>{64, 53, 59, 121});
                fault.after = dice_.Below(60);
                fault.ms = dice_.Pick(std::vector<std::uint64_t>{800, 2500, 6000, 12000, 45000});
                break;
            case 1:
                fault.kind = StepKind::Unknown;
                fault.run = run;
                fault.nth = 1 + static_cast<int>(dice_.Below(3));
                fault.code = dice_.Pick(std::vector<std::uint32_t>{64, 59, 121});
                fault.ms = dice_.Pick(std::vector<std::uint64_t>{0, 1500, 6000});
                break;
            case 2:
                fault.kind = StepKind::Scanner;
                fault.folder = dice_.Pick(std::vector<std::wstring>{PatientFolderOf(outDir, patients_[run]), kUnfiledFolder,
                                                                    schedule_.tempPath});
                fault.after = dice_.Below(40);
                fault.ms = dice_.Pick(std::vector<std::uint64_t>{5000, 60000});
                fault.holdMs = dice_.Pick(std::vector<std::uint64_t>{300, 1500, 2500, 6000});
                fault.exclusive = dice_.OneIn(4);
                break;
            case 3:
                fault.kind = StepKind::DiscFull;
                fault.volume = L"C:";
                fault.ms = dice_.Pick(std::vector<std::uint64_t>{1000, 30000});
                fault.exportsOnly = dice_.OneIn(2);
                break;
            case 4:
                fault.kind = StepKind::Hold;
                fault.folder = dice_.OneIn(2) ? kUnfiledFolder : PatientFolderOf(outDir, patients_[run]);
                fault.text = dice_.OneIn(2) ? L"RTG" : L"";
                fault.holdMs = dice_.Pick(std::vector<std::uint64_t>{1500, 3000, 8000});
                fault.exclusive = dice_.OneIn(3);
                break;
        }
        Add(fault);
    }

    void Session() {
        open_.clear();
        closedInSession_.clear();  // the wait between sessions lets every close end
        StartRun();
        if (dice_.OneIn(5)) StartRun();  // a second copy from the start
        const int steps = 1 + static_cast<int>(dice_.Below(9));
        for (int k = 0; k < steps; ++k) {
            // A further copy joins only while one run is open, so a session has at most two open
            // at a time.
            if (open_.size() == 1 && dice_.OneIn(8)) StartRun();
            const int run = dice_.Pick(open_);
            const std::uint64_t roll = dice_.Below(100);
            // Out of 100 rolls, 35 export, 15 retry, 8 handle events, 12 wait, 20 bring a fault, 5
            // kill and 5 close.
            if (roll < 35) {
                Step step = RunStep(StepKind::Export, run);
                step.tell = !dice_.OneIn(4);
                Add(step);
            } else if (roll < 50) {
                Step step = RunStep(StepKind::Retry, run);
                step.tell = !dice_.OneIn(5);
                Add(step);
            } else if (roll < 58) {
                Add(RunStep(StepKind::Events, run));
            } else if (roll < 70) {
                Wait(dice_.Pick(std::vector<std::uint64_t>{50, 500, 2000, 5000, 30000, 30000}));
            } else if (roll < 90) {
                Fault(run);
            } else if (roll < 95) {
                Kill(run);
            } else if (open_.size() > 1) {
                Add(RunStep(StepKind::Close, run));
                open_.erase(std::find(open_.begin(), open_.end(), run));
                dead_.push_back(pids_[run]);
                closedInSession_.insert(pids_[run]);
            }
        }
        for (const int run : std::vector<int>(open_)) {
            // One closing in six is preceded by a kill and a retry; the Close is added all the
            // same, so every run started in the session gets one.
            if (dice_.OneIn(6)) {
                Step kill;
                kill.kind = StepKind::Kill;
                kill.run = run;
                kill.after = 1 + dice_.Below(30);
                kill.mode = dice_.Pick(std::vector<KillMode>{KillMode::Before, KillMode::During, KillMode::After});
                Add(kill);
                Add(RunStep(StepKind::Retry, run));
            }
            Add(RunStep(StepKind::Close, run));
            dead_.push_back(pids_[run]);
            closedInSession_.insert(pids_[run]);
        }
        open_.clear();
    }

    Dice dice_;
    Schedule schedule_;
    const std::vector<Destination>* family_ = nullptr;
    std::uint32_t nextPid_ = 1000;
    int runs_ = 0;
    std::vector<int> open_;
    // Process numbers of closed runs, free for StartRun to give again. They are kept across
    // sessions, unlike closedInSession_.
    std::vector<std::uint32_t> dead_;
    std::set<std::uint32_t> closedInSession_;  // numbers of runs closed since the session began
    std::vector<std::uint32_t> pids_;
    std::vector<std::wstring> outDirs_;
    std::vector<std::int32_t> patients_;
};

}  // namespace

Schedule Explore(std::uint64_t seed) { return Explorer(seed).Make(); }

}  // namespace marvessa::sim
