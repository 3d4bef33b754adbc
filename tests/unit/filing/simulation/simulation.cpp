/*
 * Plays one schedule of program runs, exports, waits and faults against a simulated disc and then
 * judges what is left there. Simulate builds a World, whose Run dispatches the steps, lets Settle
 * close the open runs and do one run without faults per destination, and then has Check compare
 * the disc with what was taken and told. Work for a run is posted to its actor in the interleaver,
 * while faults and clock changes are applied at once. Images, tellings and shown events take
 * numbers from one shared sequence, from which the checks decide what came first. Breaches are
 * gathered as failures, which Outcome ranks by kind.
 */
#include "filing/simulation/simulation.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "fakes/dicom_writer.h"
#include "filing/simulation/interleaver.h"
#include "filing/simulation/product_adapter.h"
#include "filing/simulation/sim_disc.h"
#include "filing/simulation/sim_files.h"
#include "filing/simulation/sim_probe.h"
#include "filing/simulation/sim_text.h"
#include "platform/instance_lock.h"

namespace marvessa::sim {

namespace {

// Milliseconds, the unit of disc_.clock: kDay is 86,400,000 and kSettleWait 90,000,000, which is
// the 25 h that Settle lets pass.
constexpr std::uint64_t kDay = 24ull * 60 * 60 * 1000;
constexpr std::uint64_t kSettleWait = kDay + 60ull * 60 * 1000;

// Each wide character of the fake image becomes one byte of the file. The marker has to differ
// between images, because the checks recognise an image by its bytes alone, wherever it lies.
std::string ImageBytes(const std::string& marker) {
    const std::wstring image = fakes::WholeImage(marker);
    return std::string(image.begin(), image.end());
}

// The lock the copies of the program share over the temporary image of earlier versions; no
// schedule holds it.
class FreeLock final : public IInstanceLock {
public:
    LockOutcome Acquire(std::uint32_t) override { return LockOutcome::Acquired; }
    void Release() override {}
};

// Compares without regard to case. An empty part is never contained, although find would report it
// at position 0; otherwise a telling without a source name would match any log line.
bool Contains(std::wstring_view text, std::wstring_view part) {
    return !part.empty() && FoldName(text).find(FoldName(part)) != std::wstring::npos;
}

// The closing backslash makes this a key that can be compared by prefix: "C:\A\" is no prefix of
// "C:\AB\", whereas "C:\A" would be.
std::wstring FolderKeyOf(std::wstring_view path) { return FoldName(ParentOf(path)) + L"\\"; }

// n of "Rtg<patient>_<n>.dcm"; nothing for another name.
std::optional<std::int64_t> FiledNumber(const std::wstring& name, std::int32_t patient) {
    // Example for patient 12: "rtg12_7.dcm" gives 7, while "Rtg12_07.dcm", "Rtg12_.dcm" and
    // "Rtg123_7.dcm" give nothing. The underscore at the end of the head is what keeps patient 12
    // apart from patient 123.
    const std::wstring head = FoldName(L"Rtg" + std::to_wstring(patient) + L"_");
    const std::wstring folded = FoldName(name);
    if (!folded.starts_with(head) || !folded.ends_with(L".DCM")) return std::nullopt;
    // The 4 is the length of ".DCM". Head and ending cannot overlap, since the head ends in an
    // underscore and the ending holds none, so the subtraction never goes below zero.
    const std::wstring digits = folded.substr(head.size(), folded.size() - head.size() - 4);
    // Ten digits are at most 9,999,999,999, which fits the 64-bit sum below without overflow.
    // Refusing a leading zero leaves one spelling per number, and it refuses 0 itself.
    if (digits.empty() || digits.size() > 10 || digits.front() == L'0') return std::nullopt;
    std::int64_t n = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        n = n * 10 + (c - L'0');
    }
    return n;
}

class World {
public:
    // The schedule is kept by reference and must outlive the World. The interleaver is seeded from
    // the schedule's seed, so the switching between actors is tied to the schedule and not to the
    // time of day. The folders are made before any step, so that the first run finds them.
    explicit World(const Schedule& schedule)
        : schedule_(schedule), interleaver_(schedule.seed * 2654435761ull + 1, schedule.switchOneIn) {
        disc_.MakeDirectory(TrimSeparators(schedule.tempPath));
        for (const std::wstring& folder : kServerFolders) disc_.MakeDirectory(folder);
    }

    Outcome Run();

private:
    // An image begins as Taking and leaves that state once the fate of its export is known. A run
    // killed before that, for instance inside ExportPath, leaves it at Taking. CheckImages looks
    // only for images that reached Exported, since no other kind ever lay whole on the disc by way
    // of an export.
    enum class ImageState { Taking, Exported, Cut, NotExported };
    struct Image {
        int number = 0;  // 1, 2, ... in the order taken
        int run = -1;
        std::string bytes;
        std::wstring expectedFolder;  // folded, ends in "\"
        // Taken from sequence_, not from the clock, so two images taken at the same clock time
        // still have an order.
        std::uint64_t takenAt = 0;    // sequence number
        std::wstring exportedTo;
        ImageState state = ImageState::Taking;
        // Stays empty unless CheckImages finds exactly one copy, in the right folder and under a
        // proper name. The later checks pass over images without it, so an image that is lost or
        // filed twice is not reported again as never told or out of order.
        std::wstring filedAs;  // once checked
        std::int64_t filedNumber = 0;
    };
    // Open is the only state in which a run takes further steps. Killed also covers runs ended by
    // an escaped exception or by too many file calls, so these count among the outcome's kills.
    enum class Life { Open, Closed, Killed };
    struct RunState {
        int id = 0;
        std::uint32_t pid = 0;
        std::uint64_t start = 0;
        std::wstring outDir;
        std::int32_t patient = 0;
        std::wstring patientFolder;  // as composed
        bool settling = false;
        // The index of the run's thread in the interleaver. Once the run has ended, a later run
        // may use the same one.
        int actor = -1;
        std::unique_ptr<SimFiles> files;
        FreeLock lock;
        // Null until StartWork has run on the actor, and null again after Ended. The files above
        // exist from StartRun on, so faults can be set for a run whose start is posted but not yet
        // done.
        std::unique_ptr<ProgramFiling> program;
        Life life = Life::Open;
        std::optional<std::uint64_t> endedAt;
        std::set<std::wstring> given;  // folded working paths given to this run
    };
    struct Telling {
        int run = 0;
        std::wstring path;
        std::wstring source;
        std::uint64_t at = 0;
        bool cutByKill = false;  // the run was killed while the telling's source still lay unrecorded
    };
    // Keeps each event a run handed out, whatever its kind, so that the checks can look for log
    // lines later. A Filed event is kept here even when the host is not told of it.
    struct Shown {
        int run = 0;
        std::uint64_t at = 0;
        SimEvent event;
    };

    void Note(int run, const std::wstring& line) {
        trace_.push_back(L"[" + Seconds(disc_.clock) + L"] " + (run >= 0 ? L"run " + std::to_wstring(run) + L": " : L"") + line);
    }
    // Records the breach and goes on: nothing is thrown, so one schedule can yield several
    // failures. The line also goes into the trace, where it stands among the events that led to
    // it.
    void Fail(const std::string& kind, const std::wstring& text) {
        failures_.push_back({kind, text});
        Note(-1, L"FAILED (" + Wide(kind) + L"): " + text);
    }

    void Dispatch(const Step& step);
    void PostToRun(const Step& step);
    RunState& StartRun(int id, std::uint32_t pid, const std::wstring& outDir, std::int32_t patient, bool settling);
    void Guarded(RunState& run, const std::function<void()>& work);
    void Ended(RunState& run, Life life);
    void StartWork(RunState& run);
    void ExportWork(RunState& run, bool tell);
    void CloseWork(RunState& run);
    void HandleEvents(RunState& run, bool tell);
    void CheckWorkingName(RunState& run, const std::wstring& path);
    void Settle();
    void RunUntilIdle();

    void Check();
    void CheckPatientFolders(std::map<int, std::vector<std::wstring>>& filed);
    void CheckImages(const std::map<int, std::vector<std::wstring>>& filed, const ListedByTheCheck& listed);
    void CheckTellings();
    void CheckOrder();
    // first was taken before later: by the same run earlier, or by a run that had ended by then.
    bool TakenBefore(const Image& first, const Image& later) const;
    void CheckShown();
    std::optional<int> WholeImageOf(const std::string& bytes) const;
    std::optional<int> CutImageOf(const std::string& bytes) const;
    std::wstring WhatLiesThere(const DiscFile& file) const;
    std::wstring Report(const std::vector<std::wstring>& lines) const;

    const Schedule& schedule_;
    SimDisc disc_;
    // Holds pointers so that a RunState stays where it is when StartRun enlarges the vector; the
    // work posted to an actor keeps a reference to its run.
    std::vector<std::unique_ptr<RunState>> runs_;
    std::deque<Image> images_;  // never moves an image: a run in the middle of its export holds one
    std::vector<Telling> tellings_;
    std::vector<Shown> shown_;
    std::vector<std::wstring> trace_;
    std::vector<Failure> failures_;
    std::map<std::wstring, std::string> fixtures_;  // folded path -> bytes
    // Raised before each use, so the first number given is 1. Takings, endings, shown events and
    // tellings share it, which makes their numbers comparable with one another.
    std::uint64_t sequence_ = 0;
    // The actor of the first step posted since the last RunUntilIdle, or -1 if there is none.
    int firstPosted_ = -1;
    std::vector<int> freeActors_;  // of runs that have ended
    Interleaver interleaver_;  // last: its threads end before anything they use goes
};

// Prepares a run without doing any of the program's work; that happens when the posted Start step
// reaches StartWork. The actor has to be chosen before the SimFiles object is built, because that
// object is given it.
World::RunState& World::StartRun(int id, std::uint32_t pid, const std::wstring& outDir, std::int32_t patient,
                                 bool settling) {
    if (static_cast<int>(runs_.size()) <= id) runs_.resize(id + 1);
    runs_[id] = std::make_unique<RunState>();
    RunState& run = *runs_[id];
    run.id = id;
    run.pid = pid;
    // Adding the id makes the starts of two runs differ even at the same clock time: runs 0 and 1
    // get the file time plus 1 and plus 2. Ended relies on this to tell two runs with the same pid
    // apart.
    run.start = SimDisc::FileTimeAt(disc_.clock) + static_cast<std::uint64_t>(id) + 1;
    run.outDir = outDir;
    run.patient = patient;
    run.patientFolder = PatientFolderOf(outDir, patient);
    run.settling = settling;
    // The thread of a run that has ended goes on with the next run: threads are dear, runs many.
    if (freeActors_.empty()) {
        run.actor = interleaver_.AddActor();
    } else {
        // The actor that has been free the longest is taken first.
        run.actor = freeActors_.front();
        freeActors_.erase(freeActors_.begin());
    }
    run.files = std::make_unique<SimFiles>(disc_, interleaver_, run.actor, pid, schedule_.tempPath, kUnfiledFolder,
                                           [this, id](const std::wstring& line) { Note(id, line); });
    run.files->tracing = schedule_.tracing;
    disc_.running[pid] = run.start;
    Note(id, L"starts as pid " + std::to_wstring(pid) + L", OUTDIR=" + outDir + L", PNR=" + std::to_wstring(patient) +
                 (settling ? L" (settling run)" : L""));
    return run;
}

// Runs one step on the run's actor and turns whatever ends the simulated process into a state of
// the run. The life is tested again here because a step is posted while the run is still open, and
// an earlier posted step may have ended it in the meantime.
void World::Guarded(RunState& run, const std::function<void()>& work) {
    if (run.life != Life::Open) {
        Note(run.id, L"(step left out: the run has ended)");
        return;
    }
    try {
        work();
    } catch (const ProcessKilled&) {
        // A kill is part of the schedule and no failure in itself. The two cases below are
        // failures, and the run is then treated as killed too, so that its unrecorded tellings are
        // judged by the same rule.
        Ended(run, Life::Killed);
    } catch (const RunawayRun&) {
        Fail("runaway", L"run " + std::to_wstring(run.id) + L" made more file calls in one step than any filing needs");
        Ended(run, Life::Killed);
    } catch (const std::exception& error) {
        Fail("exception", L"run " + std::to_wstring(run.id) + L": an error escaped the filing: " + Wide(error.what()));
        Ended(run, Life::Killed);
    }
}

void World::Ended(RunState& run, Life life) {
    run.life = life;
    run.endedAt = ++sequence_;
    // A pid can pass to a later run. The entry goes only if its start is this run's own; otherwise
    // a newer run with the same pid would vanish from the list of running processes.
    if (const auto found = disc_.running.find(run.pid); found != disc_.running.end() && found->second == run.start)
        disc_.running.erase(found);
    // Drops all that the program held in memory, as the end of a process does. The files object
    // stays, because Settle clears its faults and Run adds up its counters afterwards. No call
    // into the program is under way by now: a kill has already unwound it, and CloseWork has
    // finished with it.
    run.program.reset();
    freeActors_.push_back(run.actor);
    if (life != Life::Killed) return;
    // Tellings whose source still lies under its name were not recorded: the next run may tell
    // of them again.
    for (Telling& telling : tellings_)
        if (telling.run == run.id && (telling.source.empty() || disc_.Find(telling.source)))
            telling.cutByKill = true;
    Note(run.id, L"has ended: its objects are dropped, the disc is what is left");
}

// Takes the events the program has gathered and plays the host for those of kind Filed. With tell
// false the host is gone: the event is traced, but no telling is entered and Told is not called,
// so unless some run tells of the image, CheckTellings reports it as never told.
void World::HandleEvents(RunState& run, bool tell) {
    for (const SimEvent& event : run.program->TakeEvents()) {
        // Numbered before the telling below: a Filed event numbered 20 gives a telling numbered
        // 21, and a log line handled later has a number above 21. CheckTellings uses this to
        // accept only log lines that follow the telling.
        shown_.push_back({run.id, ++sequence_, event});
        switch (event.kind) {
            case SimEvent::Kind::Checked: break;
            case SimEvent::Kind::Log: Note(run.id, L"log: " + event.text); break;
            case SimEvent::Kind::Waiting:
                Note(run.id, std::to_wstring(event.count) + L" waiting for " + event.path);
                break;
            case SimEvent::Kind::KeptBack:
                Note(run.id, L"kept back: " + event.path + (event.text.empty() ? L"" : L" (the operator is told)"));
                break;
            case SimEvent::Kind::Filed:
                if (!tell) {
                    Note(run.id, L"filed " + event.path + L" after the close: the host is not told any more");
                    break;
                }
                // Entered before Told is called. If the run is killed inside that call, Ended
                // still finds the telling and can mark it as cut by the kill.
                tellings_.push_back({run.id, event.path, event.source, ++sequence_, false});
                Note(run.id, L"tells the host: " + event.path + (event.source.empty() ? L"" : L" (source " + event.source + L")"));
                run.program->Told(event.source);
                break;
        }
    }
}

// Must be called before the export, while the new file does not yet exist; afterwards the name
// check below would find the file itself.
void World::CheckWorkingName(RunState& run, const std::wstring& path) {
    const std::wstring key = FoldName(path);
    if (disc_.IsServerVolume(VolumeOf(path)))
        Fail("export onto a server", L"run " + std::to_wstring(run.id) + L" was given " + path + L" to export into");
    if (!run.given.insert(key).second)
        Fail("working name given twice", L"run " + std::to_wstring(run.id) + L" was given " + path + L" a second time");
    const std::wstring name = FoldName(NameOf(path));
    for (const std::wstring& there : disc_.NamesIn(ParentOf(path))) {
        const std::wstring folded = FoldName(there);
        // A longer name built on the given one counts as well: with "a.dcm" given,
        // "A.DCM.announced" in the folder is a clash, because the file and its companion would
        // belong to different images.
        if (folded == name || folded.starts_with(name + L"."))
            Fail("working name given twice", L"run " + std::to_wstring(run.id) + L" was given " + path + L" while " +
                                                 there + L" lies in its folder");
    }
}

void World::StartWork(RunState& run) {
    run.program = std::make_unique<ProgramFiling>(*run.files, run.lock);
    run.program->Begin(run.outDir, run.patient);
    // Events are handled after each of the two calls, so what Begin reports is told to the host
    // before Retry starts.
    HandleEvents(run, true);
    run.program->Retry();  // the window's first show
    HandleEvents(run, true);
}

// Takes one image and tries up to two places for it. With tell false the events stay with the
// program until a later step handles them, which lets a schedule put a kill or another run between
// the filing and the telling.
void World::ExportWork(RunState& run, bool tell) {
    images_.push_back({});
    const std::size_t index = images_.size() - 1;
    {
        Image& image = images_[index];
        image.number = static_cast<int>(images_.size());
        image.run = run.id;
        // Seed 7 and the third image give the marker "S7-I3". No two images of a schedule share a
        // marker, and that is what lets the checks trace a copy back to its image.
        image.bytes = ImageBytes("S" + std::to_string(schedule_.seed) + "-I" + std::to_string(image.number));
        image.expectedFolder = FoldName(run.patientFolder);
        image.takenAt = ++sequence_;
    }
    // Looks the image up anew at each use. The index is always one less than the image's number.
    const auto image = [&]() -> Image& { return images_[index]; };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::wstring path = run.program->ExportPath(attempt);
        // An empty path means that this attempt offers no place; the loop goes on to the next one
        // without reporting a failed export.
        if (path.empty()) continue;
        CheckWorkingName(run, path);
        image().exportedTo = path;
        std::uint32_t error = 0;
        try {
            error = run.files->ExportImage(path, image().bytes);
        } catch (const ProcessKilled&) {
            // The exception does not say how far the write got, so the disc decides: no file means
            // never exported, equal bytes mean exported whole, anything else means cut short. A
            // whole image has to be accounted for in the end even though its run died here.
            const DiscFile* left = disc_.Find(path);
            image().state = !left ? ImageState::NotExported
                                  : left->bytes == image().bytes ? ImageState::Exported : ImageState::Cut;
            Note(run.id, L"image " + std::to_wstring(image().number) +
                             (image().state == ImageState::Exported ? L" lies exported whole at "
                              : image().state == ImageState::Cut    ? L" lies cut short at "
                                                                    : L" was never exported to ") +
                             path);
            // Passed on to Guarded, which ends the run. Swallowing it here would let a killed
            // process carry on filing.
            throw;
        }
        if (error == 0) {
            // Set before FileImage is called, so that a kill during the filing leaves the image
            // marked as exported and CheckImages looks for it.
            image().state = ImageState::Exported;
            Note(run.id, L"image " + std::to_wstring(image().number) + L" exported to " + path);
            run.program->FileImage(path);
            if (tell) HandleEvents(run, true);
            return;
        }
        Note(run.id, L"image " + std::to_wstring(image().number) + L" could not be exported to " + path + L" (error " +
                         std::to_wstring(error) + L")");
        // The program is told before the next attempt asks it for another path.
        run.program->ExportFailed(path);
    }
    // Reached when neither attempt gave a whole file. The checks then demand no copy of this
    // image.
    image().state = ImageState::NotExported;
    Note(run.id, L"image " + std::to_wstring(image().number) + L" could not be exported anywhere (the window says so)");
    if (tell) HandleEvents(run, true);
}

void World::CloseWork(RunState& run) {
    run.program->Finish();
    HandleEvents(run, true);  // announced before the host hears that the program has ended
    run.program->Finish();    // the records of those tellings
    // What this last round files can no longer be told, hence the false.
    HandleEvents(run, false);
    Note(run.id, L"closed");
    // Comes last: a kill inside either Finish skips it, and Guarded then ends the run as killed
    // instead of closed.
    Ended(run, Life::Closed);
}

// Queues a step for the run's actor. A step for a run that never started or has ended is noted and
// left out, so a schedule stays playable when an earlier kill makes its later steps pointless.
void World::PostToRun(const Step& step) {
    if (step.run < 0 || step.run >= static_cast<int>(runs_.size()) || !runs_[step.run]) {
        Note(-1, L"(step left out: run " + std::to_wstring(step.run) + L" never started)");
        return;
    }
    RunState& run = *runs_[step.run];
    if (run.life != Life::Open) {
        Note(run.id, L"(step left out: the run has ended)");
        return;
    }
    if (firstPosted_ < 0) firstPosted_ = run.actor;
    // The work keeps its own copy and so does not depend on how long the caller's step lives.
    const Step copy = step;
    interleaver_.Post(run.actor, [this, &run, copy] {
        Guarded(run, [&] {
            switch (copy.kind) {
                case StepKind::Start: StartWork(run); break;
                case StepKind::Export: ExportWork(run, copy.tell); break;
                case StepKind::Retry:
                    run.program->Retry();
                    if (copy.tell) HandleEvents(run, true);
                    break;
                case StepKind::Events: HandleEvents(run, true); break;
                case StepKind::Close: CloseWork(run); break;
                default: break;
            }
        });
    });
}

void World::RunUntilIdle() {
    // The actor that was posted to first since the last call is named as the one to begin.
    interleaver_.Run(firstPosted_);
    firstPosted_ = -1;
}

// Applies one step. Steps that are work for a run go to its actor; the others change the disc, the
// clock or a run's fault settings right here, which with overlapping steps can be before the
// posted work is done.
void World::Dispatch(const Step& step) {
    // Gives null for a run that is unknown or has ended, and the fault steps below then do
    // nothing.
    const auto runFiles = [&]() -> SimFiles* {
        if (step.run < 0 || step.run >= static_cast<int>(runs_.size()) || !runs_[step.run]) return nullptr;
        RunState& run = *runs_[step.run];
        return run.life == Life::Open ? run.files.get() : nullptr;
    };
    switch (step.kind) {
        case StepKind::Start:
            StartRun(step.run, step.pid, step.outDir, step.patient, false);
            PostToRun(step);
            break;
        case StepKind::Export:
        case StepKind::Retry:
        case StepKind::Events:
        case StepKind::Close: PostToRun(step); break;
        case StepKind::Wait: disc_.clock += step.ms; break;
        case StepKind::Outage:
            // The beginning is counted in disc calls, not in time: with 100 calls made and after =
            // 5 it is set at call 105. Only the length is in milliseconds.
            disc_.outages.push_back({VolumeOf(step.volume), disc_.calls + step.after, step.ms, step.code, std::nullopt});
            break;
        case StepKind::Unknown:
            if (SimFiles* files = runFiles()) {
                CallMatch match = step.match;
                // Without named operations the fault is aimed at moves and copies.
                if (match.ops.empty()) match.ops = {"Move", "Copy"};
                files->ReportDoneAsFailed(match, step.nth, step.code, step.ms);
            }
            break;
        case StepKind::Scanner:
            // Trimming first and then adding one backslash gives the same folder key whether or
            // not the step's folder ends in one.
            disc_.scanners.push_back({FoldName(TrimSeparators(step.folder)) + L"\\", FoldName(step.text),
                                      disc_.calls + step.after, step.ms, step.holdMs, step.exclusive, std::nullopt});
            break;
        case StepKind::Hold: disc_.HoldMatching(step.folder, step.text, step.holdMs, step.exclusive); break;
        case StepKind::DiscFull:
            // Unlike an outage this is bound to the clock: it is set from now until step.ms later,
            // so a Wait step can bring it to an end.
            disc_.fullDiscs.push_back({VolumeOf(step.volume), disc_.clock, disc_.clock + step.ms, step.exportsOnly});
            break;
        case StepKind::Kill:
            if (SimFiles* files = runFiles()) {
                if (step.useMatch) {
                    files->KillAt(step.match, step.mode);
                } else {
                    // At least one call ahead: after 40 calls, both after = 0 and after = 1 mean
                    // call 41. Call 40 is already past and could not be hit.
                    files->KillAtCall(files->Calls() + std::max<std::uint64_t>(step.after, 1), step.mode);
                }
            }
            break;
        case StepKind::SwitchAfter:
            if (SimFiles* files = runFiles())
                if (step.other >= 0 && step.other < static_cast<int>(runs_.size()) && runs_[step.other])
                    files->SwitchAfter(step.match, runs_[step.other]->actor);
            break;
        case StepKind::Place: {
            // A file that lay there before the program came. It is entered in fixtures_, so it is
            // not taken for something a run filed, and CheckPatientFolders demands that it is
            // unchanged at the end. Cut keeps the first half of the bytes, 500 of 1000 for
            // instance.
            std::string bytes = ImageBytes(step.marker);
            if (step.cut) bytes.resize(bytes.size() / 2);
            disc_.MakeDirectory(ParentOf(step.path));
            disc_.Put(step.path, bytes, disc_.clock);
            fixtures_[FoldName(step.path)] = bytes;
            break;
        }
        case StepKind::Plant:
            // Image 0 stands for bytes that belong to no image; n stands for the n-th image taken
            // so far, at index n - 1. A number beyond those taken is ignored. Unlike Place this
            // makes no fixture, so the checks count the file as a copy of that image.
            if (step.image >= 0 && step.image <= static_cast<int>(images_.size())) {
                std::string bytes = step.image == 0 ? std::string("no image of ours") : images_[step.image - 1].bytes;
                if (step.cut) bytes.resize(bytes.size() - 4);
                disc_.MakeDirectory(ParentOf(step.path));
                disc_.Put(step.path, bytes, disc_.clock);
            }
            break;
    }
}

// Brings the schedule to a state in which the checks can demand a result. Open runs are closed
// first, while the faults still hold, so even a closing run can be killed. Only then do the faults
// end and the clean runs begin.
void World::Settle() {
    RunUntilIdle();
    for (auto& run : runs_) {
        if (!run || run->life != Life::Open) continue;
        Step close;
        close.kind = StepKind::Close;
        close.run = run->id;
        PostToRun(close);
        // Waits after each close, so the runs close one after another in the order of their ids.
        RunUntilIdle();
    }
    Note(-1, L"-- settling: every fault ends, the clock goes on by 25 h, then one clean run per destination --");
    disc_.ClearFaults();
    for (auto& run : runs_)
        if (run) run->files->ClearFaults();
    // Moves the clock on by more than a day before the clean runs start.
    disc_.clock += kSettleWait;
    std::vector<std::pair<std::wstring, std::int32_t>> destinations;
    std::uint32_t pid = 9000;
    for (auto& run : runs_) {
        if (!run) continue;
        // Ends up above the pid of each run so far and never below 9000: with pids 1200 and 9100
        // the first settling run gets 9104. A pid used earlier could make leftovers of that run
        // look like the settling run's own.
        pid = std::max(pid, run->pid + 4);
        const std::pair<std::wstring, std::int32_t> destination{run->outDir, run->patient};
        // Runs with the same OUTDIR text and patient share one settling run. The list is complete
        // before the next loop starts, because StartRun enlarges runs_ and must not do so while it
        // is being walked.
        if (std::find(destinations.begin(), destinations.end(), destination) == destinations.end())
            destinations.push_back(destination);
    }
    for (const auto& [outDir, patient] : destinations) {
        const int id = static_cast<int>(runs_.size());
        StartRun(id, pid, outDir, patient, true);
        pid += 4;
        Step start;
        start.kind = StepKind::Start;
        start.run = id;
        PostToRun(start);
        RunUntilIdle();
        Step close;
        close.kind = StepKind::Close;
        close.run = id;
        PostToRun(close);
        // The settling runs do not overlap: each has closed before the next one starts.
        RunUntilIdle();
    }
}

Outcome World::Run() {
    for (const Step& step : schedule_.steps) {
        // A step without overlap waits for all work posted before it. Steps marked as overlapping
        // join that work instead, and the interleaver can then switch between their runs.
        if (!step.overlap) RunUntilIdle();
        trace_.push_back(L"> " + Describe(step));
        Dispatch(step);
    }
    // Check depends on this having been done: a file that still waits is a failure only because a
    // clean run has had its chance to file it.
    Settle();
    Check();

    Outcome outcome;
    outcome.failures = failures_;
    for (const auto& run : runs_) {
        if (!run) continue;
        outcome.kills += run->life == Life::Killed ? 1 : 0;
        outcome.unknownOutcomes += run->files->unknownOutcomes;
        outcome.heldRefusals += run->files->heldRefusals;
        outcome.networkErrors += run->files->networkErrors;
        outcome.switches += run->files->switches;
    }
    outcome.interleavings = interleaver_.Interleavings();
    for (const Image& image : images_) outcome.imagesExported += image.state == ImageState::Exported ? 1 : 0;
    outcome.tellings = static_cast<int>(tellings_.size());
    // Built after Check, so that the trace and the list in it hold the failures the checks found.
    outcome.report = Report(trace_);
    return outcome;
}

// --- the checks ---------------------------------------------------------------------------

std::optional<int> World::WholeImageOf(const std::string& bytes) const {
    for (std::size_t i = 0; i < images_.size(); ++i)
        if (images_[i].bytes == bytes) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> World::CutImageOf(const std::string& bytes) const {
    // A cut image is a true beginning of a whole one: not empty and shorter. If the bytes begin
    // several images alike, the first of them is named.
    for (std::size_t i = 0; i < images_.size(); ++i)
        if (!bytes.empty() && bytes.size() < images_[i].bytes.size() && images_[i].bytes.starts_with(bytes))
            return static_cast<int>(i);
    return std::nullopt;
}

std::wstring World::WhatLiesThere(const DiscFile& file) const {
    // Asked first, so that a file placed by the schedule is named as such whatever its bytes are.
    if (fixtures_.count(FoldName(file.path))) return L"there before";
    if (const auto whole = WholeImageOf(file.bytes))
        return L"image " + std::to_wstring(*whole + 1) + L" (run " + std::to_wstring(images_[*whole].run) + L")";
    if (const auto cut = CutImageOf(file.bytes)) return L"part of image " + std::to_wstring(*cut + 1);
    if (file.path.ends_with(L".txt")) return L"a record";
    return std::to_wstring(file.bytes.size()) + L" bytes of something else";
}

// Fills filed with the paths of the whole copies on the server volumes, keyed by index in images_,
// for CheckImages to use. An empty file there matches neither a whole nor a cut image and is
// reported as something else filed.
void World::CheckPatientFolders(std::map<int, std::vector<std::wstring>>& filed) {
    for (const auto& [key, file] : disc_.Files()) {
        if (!disc_.IsServerVolume(VolumeOf(file.path))) continue;
        if (fixtures_.count(key)) continue;
        if (NameOf(file.path).starts_with(L"~")) continue;  // the program's own temporary name, counted by nothing
        if (const auto whole = WholeImageOf(file.bytes)) {
            filed[*whole].push_back(file.path);
        } else if (const auto cut = CutImageOf(file.bytes)) {
            Fail("not whole", L"part of image " + std::to_wstring(*cut + 1) + L" lies in a patient folder as " + file.path);
        } else {
            Fail("something else filed", file.path + L" appeared in a patient folder (" + WhatLiesThere(file) + L")");
        }
    }
    for (const auto& [key, bytes] : fixtures_) {
        const DiscFile* file = disc_.Find(key);
        // Compares the bytes, so a file replaced under its old name is found as well as one that
        // is gone.
        if (!file || file->bytes != bytes) Fail("earlier file changed", key + L", there before, was changed or taken away");
    }
}

// Settles the fate of each exported image and sets filedAs and filedNumber, which CheckTellings
// and CheckOrder need. It must run after CheckPatientFolders and before those two.
void World::CheckImages(const std::map<int, std::vector<std::wstring>>& filed, const ListedByTheCheck& listed) {
    const std::wstring unfiled = FoldName(kUnfiledFolder);
    const std::wstring temp = FoldName(schedule_.tempPath);
    const auto isListed = [](const std::vector<std::wstring>& list, const std::wstring& path) {
        return std::any_of(list.begin(), list.end(), [&](const std::wstring& item) { return FoldName(item) == FoldName(path); });
    };
    for (std::size_t i = 0; i < images_.size(); ++i) {
        Image& image = images_[i];
        const std::wstring what = L"image " + std::to_wstring(image.number) + L" (taken by run " + std::to_wstring(image.run) +
                                  L" for " + runs_[image.run]->patientFolder + L")";
        if (image.state != ImageState::Exported) continue;
        // Its copies outside the patient folders.
        std::vector<std::wstring> waiting, keptForAPerson, inTemp;
        for (const auto& [key, file] : disc_.Files()) {
            // Only whole copies off the servers are of interest here; those on the servers are
            // already in filed.
            if (file.bytes != image.bytes || disc_.IsServerVolume(VolumeOf(file.path))) continue;
            if (key.ends_with(L".ANNOUNCED")) continue;  // a record of its telling, to be deleted
            const std::wstring folder = FolderKeyOf(file.path);
            // The order of these tests decides what a copy counts as. The temporary directory
            // comes first, so a copy there is a failure even if the workstation check lists it. A
            // copy that fits none of the cases does not count, and an image with no other copy is
            // then lost.
            if (folder.starts_with(temp)) {
                inTemp.push_back(file.path);
            } else if (isListed(listed.notWhole, file.path)) {
                Fail("whole image set aside", what + L" is whole and was set aside as not whole: " + file.path);
            } else if (isListed(listed.withoutDestination, file.path)) {
                keptForAPerson.push_back(file.path);
            } else if (folder.starts_with(unfiled)) {
                waiting.push_back(file.path);
            }
        }
        const auto found = filed.find(static_cast<int>(i));
        const std::vector<std::wstring> copies = found == filed.end() ? std::vector<std::wstring>() : found->second;
        for (const std::wstring& path : waiting)
            Fail(copies.empty() ? "still waiting" : "waits although filed",
                 what + L" still lies at " + path + L" after a clean run for its destination");
        for (const std::wstring& path : inTemp)
            Fail("left in the temporary directory", what + L" lies at " + path + L", where Windows' clean-up deletes it");
        for (const std::wstring& path : keptForAPerson) {
            if (!copies.empty()) {
                Fail("kept although filed", what + L" lies filed, and a copy is kept for a person as " + path);
            } else {
                // No failure: a person can still find the image, so it is only noted in the trace.
                Note(-1, what + L" is kept for a person as " + path + L" (the workstation check lists it)");
            }
        }
        if (copies.empty()) {
            // A copy found elsewhere has been reported or noted above, so "lost" is left for an
            // image without any.
            if (waiting.empty() && inTemp.empty() && keptForAPerson.empty()) Fail("lost", what + L" is nowhere");
            continue;
        }
        // From here on the first breach found ends the look at this image, so two copies are not
        // also tested for folder and name.
        if (copies.size() > 1) {
            std::wstring list;
            for (const std::wstring& path : copies) list += L" " + path;
            Fail("filed twice", what + L" lies " + std::to_wstring(copies.size()) + L" times:" + list);
            continue;
        }
        if (FolderKeyOf(copies[0]) != image.expectedFolder) {
            Fail("misfiled", what + L" lies in the wrong patient folder: " + copies[0]);
            continue;
        }
        const std::optional<std::int64_t> n = FiledNumber(NameOf(copies[0]), runs_[image.run]->patient);
        if (!n) {
            Fail("badly named", what + L" lies as " + copies[0]);
            continue;
        }
        // Exactly one copy, in the expected folder, with a number that could be read.
        image.filedAs = copies[0];
        image.filedNumber = *n;
    }
}

void World::CheckTellings() {
    // True when the run logged, after this telling, a line that names the telling's source file.
    // That is taken as its word that the record could not be written, and it allows a later run to
    // tell again.
    const auto loggedAbsence = [&](const Telling& telling) {
        if (telling.source.empty()) return false;
        return std::any_of(shown_.begin(), shown_.end(), [&](const Shown& shown) {
            return shown.run == telling.run && shown.at > telling.at && shown.event.kind == SimEvent::Kind::Log &&
                   Contains(shown.event.text, NameOf(telling.source));
        });
    };
    for (const Image& image : images_) {
        if (image.filedAs.empty()) continue;
        // In the order of telling, since tellings_ is only ever added to at the end.
        std::vector<const Telling*> told;
        for (const Telling& telling : tellings_)
            if (FoldName(telling.path) == FoldName(image.filedAs)) told.push_back(&telling);
        const std::wstring what = L"image " + std::to_wstring(image.number) + L", filed as " + image.filedAs;
        if (told.empty()) {
            Fail("never told", what + L", was never told to the host");
            continue;
        }
        // Compares neighbours, so three tellings are judged as two pairs, each with its own
        // excuse.
        for (std::size_t k = 1; k < told.size(); ++k) {
            const Telling& before = *told[k - 1];
            const Telling& again = *told[k];
            const bool excused = before.cutByKill || loggedAbsence(before);
            // An excuse holds only for another run. The same run still knows in memory what it has
            // told and may not repeat it.
            if (excused && again.run != before.run) continue;
            Fail("told twice", what + L", was told by run " + std::to_wstring(before.run) + L" and again by run " +
                                   std::to_wstring(again.run) +
                                   (excused ? L" (the same run)"
                                            : L", though run " + std::to_wstring(before.run) +
                                                  L" was not killed before recording its telling and logged no failed record"));
        }
    }
    // Each run tells of the images in the order they were taken.
    std::map<int, std::vector<const Image*>> imagesTold;
    std::set<std::pair<int, std::wstring>> seen;
    for (const Telling& telling : tellings_) {
        const RunState& run = *runs_[telling.run];
        // Judged by the disc as it is at the end, not as it was at the time of the telling.
        const DiscFile* file = disc_.Find(telling.path);
        if (!file || !WholeImageOf(file->bytes))
            Fail("told of no image", L"run " + std::to_wstring(run.id) + L" told the host of " + telling.path +
                                         L", which " + (file ? L"holds " + WhatLiesThere(*file) : L"is not there"));
        if (FolderKeyOf(telling.path) != FoldName(run.patientFolder))
            Fail("told of another folder", L"run " + std::to_wstring(run.id) + L" (" + run.patientFolder + L") told the host of " +
                                               telling.path);
        // Only a run's first telling of a path counts for the order; a repeat has been judged
        // above.
        if (!seen.insert({telling.run, FoldName(telling.path)}).second) continue;
        for (const Image& image : images_)
            if (!image.filedAs.empty() && FoldName(image.filedAs) == FoldName(telling.path)) imagesTold[run.id].push_back(&image);
    }
    for (const auto& [run, told] : imagesTold)
        for (std::size_t a = 0; a < told.size(); ++a)
            for (std::size_t b = a + 1; b < told.size(); ++b)
                if (TakenBefore(*told[b], *told[a]))
                    Fail("told out of order", L"run " + std::to_wstring(run) + L" told the host of " + told[a]->filedAs +
                                                  L" (image " + std::to_wstring(told[a]->number) + L") before " +
                                                  told[b]->filedAs + L" (image " + std::to_wstring(told[b]->number) +
                                                  L", taken before it)");
}

bool World::TakenBefore(const Image& first, const Image& later) const {
    const RunState& firstRun = *runs_[first.run];
    // Example: run 1 ended at 40 and run 2 takes an image at 55, so all images of run 1 come
    // first. Had run 1 still been open at 55, neither image would count as the earlier, and the
    // two could be numbered either way.
    return (first.run == later.run && first.takenAt < later.takenAt) || (firstRun.endedAt && *firstRun.endedAt < later.takenAt);
}

void World::CheckOrder() {
    for (const Image& first : images_) {
        if (first.filedAs.empty()) continue;
        for (const Image& later : images_) {
            // Numbers are compared only within one patient folder.
            if (later.filedAs.empty() || &first == &later || first.expectedFolder != later.expectedFolder) continue;
            // An image taken first but filed as number 5, with the later one as 4, is reported.
            // Gaps in the numbers are allowed.
            if (TakenBefore(first, later) && first.filedNumber > later.filedNumber)
                Fail("numbered out of order",
                     L"image " + std::to_wstring(first.number) + L" (run " + std::to_wstring(first.run) + L") was taken before image " +
                         std::to_wstring(later.number) + L" (run " + std::to_wstring(later.run) + L") but lies as " + first.filedAs +
                         L", after " + later.filedAs);
        }
    }
}

// Applies only to schedules that ask for it. Each run, the settling ones included, must have said
// exactly once how many placed images wait for its patient.
void World::CheckShown() {
    if (!schedule_.earlierImagesShown) return;
    const std::wstring unfiled = FoldName(kUnfiledFolder);
    for (const auto& run : runs_) {
        if (!run) continue;
        // The underscore after the number keeps the files of patient 12 out of the count for
        // patient 1.
        const std::wstring prefix = FoldName(L"RTG_IO_unfiled_" + std::to_wstring(run->patient) + L"_");
        std::size_t count = 0;
        for (const auto& [key, bytes] : fixtures_)
            if (FolderKeyOf(key) == unfiled && FoldName(NameOf(key)).starts_with(prefix)) ++count;
        // With nothing waiting for the patient, no message is required.
        if (count == 0) continue;
        std::size_t lines = 0;
        for (const Shown& shown : shown_)
            if (shown.run == run->id && shown.event.kind == SimEvent::Kind::Log && Contains(shown.event.text, kUnfiledFolder) &&
                Contains(shown.event.text, std::to_wstring(count)))
                ++lines;
        if (lines != 1)
            Fail("earlier images not shown", L"run " + std::to_wstring(run->id) + L" of patient " + std::to_wstring(run->patient) +
                                                 L" said " + std::to_wstring(lines) + L" times (not once) that " +
                                                 std::to_wstring(count) + L" images of an earlier version wait in " +
                                                 kUnfiledFolder);
    }
}

// The order of the calls matters: the first finds the filed copies, the second turns them into
// filedAs and filedNumber, and the next two read those.
void World::Check() {
    // What the workstation check lists for a person, as it sees the disc now.
    SimFiles view(disc_, interleaver_, -1, 0, schedule_.tempPath, kUnfiledFolder, [](const std::wstring&) {});
    SimProbe probe(disc_);
    const ListedByTheCheck listed = WhatTheCheckLists(view, probe, kUnfiledFolder, schedule_.tempPath);
    std::map<int, std::vector<std::wstring>> filed;
    CheckPatientFolders(filed);
    CheckImages(filed, listed);
    CheckTellings();
    CheckOrder();
    CheckShown();
}

// Puts the replay command, the schedule, the trace, the files left on the disc and the failures
// into one text, so a failed schedule can be followed without running it again.
std::wstring World::Report(const std::vector<std::wstring>& lines) const {
    std::wstring report = L"== " + (schedule_.name.empty() ? L"seed " + std::to_wstring(schedule_.seed) : Wide(schedule_.name)) +
                          L"   (replay: " + Wide(ReplayCommand(schedule_)) + L")\n";
    report += L"temporary directory " + schedule_.tempPath + L", unfiled folder " + kUnfiledFolder + L"\n";
    report += L"-- the schedule\n";
    for (std::size_t i = 0; i < schedule_.steps.size(); ++i)
        report += L"  " + std::to_wstring(i + 1) + L". " + Describe(schedule_.steps[i]) + L"\n";
    report += L"-- what happened\n";
    for (const std::wstring& line : lines) report += L"  " + line + L"\n";
    report += L"-- the disc at the end\n";
    for (const auto& [key, file] : disc_.Files()) report += L"  " + file.path + L"   " + WhatLiesThere(file) + L"\n";
    report += L"-- " + std::to_wstring(failures_.size()) + L" failures\n";
    for (const Failure& failure : failures_) report += L"  " + Wide(failure.kind) + L": " + failure.text + L"\n";
    return report;
}

}  // namespace

namespace {

// The strings must match the kinds given to Fail letter for letter. A new kind has to be added
// here as well, or it ranks below all the others.
const std::vector<std::string> kKindsWorstFirst = {
    "exception", "runaway", "lost", "filed twice", "misfiled", "not whole", "something else filed",
    "whole image set aside", "told of no image", "told of another folder", "never told", "told twice",
    "numbered out of order", "told out of order", "still waiting", "waits although filed",
    "left in the temporary directory", "kept although filed", "earlier images not shown",
    "earlier file changed", "badly named", "export onto a server", "working name given twice"};

std::size_t Rank(const std::string& kind) {
    // The position in the list, so smaller is worse: "exception" is 0 and "lost" is 2. An unlisted
    // kind gets the length of the list.
    return static_cast<std::size_t>(std::find(kKindsWorstFirst.begin(), kKindsWorstFirst.end(), kind) -
                                    kKindsWorstFirst.begin());
}

}  // namespace

// Call it only when there are failures, since the end of an empty list must not be read. Of
// several failures equally bad, the one recorded first is returned, as a reference that lasts no
// longer than this Outcome.
const Failure& Outcome::Worst() const {
    return *std::min_element(failures.begin(), failures.end(),
                             [](const Failure& a, const Failure& b) { return Rank(a.kind) < Rank(b.kind); });
}

// Each kind appears once, worst first, however many failures it has.
std::vector<std::string> Outcome::Kinds() const {
    std::vector<std::string> kinds;
    for (const Failure& failure : failures)
        if (std::find(kinds.begin(), kinds.end(), failure.kind) == kinds.end()) kinds.push_back(failure.kind);
    std::sort(kinds.begin(), kinds.end(), [](const std::string& a, const std::string& b) { return Rank(a) < Rank(b); });
    return kinds;
}

bool Outcome::Has(const std::string& kind) const {
    return std::any_of(failures.begin(), failures.end(), [&](const Failure& failure) { return failure.kind == kind; });
}

// The World and its threads are gone when this returns; the Outcome is a value of its own.
Outcome Simulate(const Schedule& schedule) {
    World world(schedule);
    return world.Run();
}

// A name takes precedence over the seed: a named schedule is replayed by its name, any other is
// made again from its seed.
std::string ReplayCommand(const Schedule& schedule) {
    if (!schedule.name.empty()) return "./dev simulate --scenario " + schedule.name;
    return "./dev simulate --seed " + std::to_string(schedule.seed);
}

}  // namespace marvessa::sim
