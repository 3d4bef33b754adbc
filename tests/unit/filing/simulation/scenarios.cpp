/*
 * Writes down fixed schedules, each leading the filing into one course of events where an image
 * could be lost, filed twice, misfiled, filed out of order or left untold. ScheduleBuilder appends
 * steps in the order of its calls, so a fault has to be laid before the export, retry or close it
 * is to strike. Start gives the run number that later steps name. Scenarios pairs each schedule
 * with a description and the least number of faults it must meet, which FaultsNotMet compares with
 * the outcome.
 */
#include "filing/simulation/scenarios.h"

#include <utility>

namespace marvessa::sim {

// Lies under kShare, so an outage of that share takes this folder away. The trailing "\" is part
// of the text: the third scenario has two folders that differ by nothing else.
const std::wstring kPractice = L"\\\\nas\\xray\\practice\\";

namespace {

constexpr std::uint64_t kDay = 24ull * 60 * 60 * 1000;
const std::wstring kShare = L"\\\\nas\\xray";

// A rename or a copy into a patient folder under its final name ("...\Rtg12_3.dcm").
CallMatch IntoFinalName(std::string op) { return {{std::move(op)}, L"", L"\\RTG"}; }

}  // namespace

ScheduleBuilder::ScheduleBuilder(std::string name) { schedule_.name = std::move(name); }

ScheduleBuilder& ScheduleBuilder::TempPath(std::wstring path) {
    schedule_.tempPath = std::move(path);
    return *this;
}

ScheduleBuilder& ScheduleBuilder::EarlierImagesShown() {
    schedule_.earlierImagesShown = true;
    return *this;
}

// The reference is for filling in the step at once; the next Add may move the steps and leave it
// dangling.
Step& ScheduleBuilder::Add(StepKind kind, int run) {
    schedule_.steps.emplace_back();
    Step& step = schedule_.steps.back();
    step.kind = kind;
    step.run = run;
    return step;
}

// Returns the run's number instead of the builder, so it cannot stand inside a chain. Numbers
// count from 0 in the order of the Start calls: in the ninth scenario first is 0, one is 1 and
// other is 2.
int ScheduleBuilder::Start(std::uint32_t pid, const std::wstring& outDir, std::int32_t patient, bool overlap) {
    const int run = runs_++;
    Step& step = Add(StepKind::Start, run);
    step.pid = pid;
    step.outDir = outDir;
    step.patient = patient;
    step.overlap = overlap;
    return run;
}

ScheduleBuilder& ScheduleBuilder::Export(int run, bool tell, bool overlap) {
    Step& step = Add(StepKind::Export, run);
    step.tell = tell;
    step.overlap = overlap;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Retry(int run, bool tell, bool overlap) {
    Step& step = Add(StepKind::Retry, run);
    step.tell = tell;
    step.overlap = overlap;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Events(int run) {
    Add(StepKind::Events, run);
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Close(int run, bool overlap) {
    Add(StepKind::Close, run).overlap = overlap;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Wait(std::uint64_t ms) {
    Add(StepKind::Wait).ms = ms;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Outage(const std::wstring& volume, std::uint64_t ms, std::uint32_t code,
                                         std::uint64_t after) {
    Step& step = Add(StepKind::Outage);
    step.volume = volume;
    step.ms = ms;
    step.code = code;
    step.after = after;
    return *this;
}

// The step's ms carries how long the server stays away after the false report, where an Outage
// step carries its own length there.
ScheduleBuilder& ScheduleBuilder::DoneButReportedFailed(int run, CallMatch match, std::uint32_t code,
                                                        std::uint64_t outageMs, int nth) {
    Step& step = Add(StepKind::Unknown, run);
    step.match = std::move(match);
    step.code = code;
    step.ms = outageMs;
    step.nth = nth;
    return *this;
}

// Two times go into the step: holdMs is how long a file is held, ms how long the scanner is about.
// Hold below sets no such period.
ScheduleBuilder& ScheduleBuilder::Scanner(const std::wstring& folder, const std::wstring& nameContains,
                                          std::uint64_t holdMs, std::uint64_t forMs, bool exclusive) {
    Step& step = Add(StepKind::Scanner);
    step.folder = folder;
    step.text = nameContains;
    step.holdMs = holdMs;
    step.ms = forMs;
    step.exclusive = exclusive;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Hold(const std::wstring& folder, const std::wstring& nameContains, std::uint64_t holdMs,
                                       bool exclusive) {
    Step& step = Add(StepKind::Hold);
    step.folder = folder;
    step.text = nameContains;
    step.holdMs = holdMs;
    step.exclusive = exclusive;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::DiscFull(const std::wstring& volume, std::uint64_t ms, bool exportsOnly) {
    Step& step = Add(StepKind::DiscFull);
    step.volume = volume;
    step.ms = ms;
    step.exportsOnly = exportsOnly;
    return *this;
}

// useMatch tells this kill, tied to a certain call, from the one KillAfter makes, which goes by
// the number of calls in after.
ScheduleBuilder& ScheduleBuilder::KillAt(int run, CallMatch match, KillMode mode) {
    Step& step = Add(StepKind::Kill, run);
    step.useMatch = true;
    step.match = std::move(match);
    step.mode = mode;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::KillAfter(int run, std::uint64_t calls, KillMode mode) {
    Step& step = Add(StepKind::Kill, run);
    step.after = calls;
    step.mode = mode;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::SwitchAfter(int run, CallMatch match, int other) {
    Step& step = Add(StepKind::SwitchAfter, run);
    step.match = std::move(match);
    step.other = other;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Place(const std::wstring& path, const std::string& marker) {
    Step& step = Add(StepKind::Place);
    step.path = path;
    step.marker = marker;
    return *this;
}

ScheduleBuilder& ScheduleBuilder::Plant(const std::wstring& path, int image, bool cut) {
    Step& step = Add(StepKind::Plant);
    step.path = path;
    step.image = image;
    step.cut = cut;
    return *this;
}

// A scenario whose fault never struck would pass without having tested anything, so the shortfalls
// are named here. More faults than wanted are fine, and a wanted 0 is always met. With one kill
// wanted and none met the text is "kills: 0 of 1"; an empty text means that all were met.
std::string Scenario::FaultsNotMet(const Outcome& outcome) const {
    std::string missing;
    const auto need = [&](const char* what, int wanted, int got) {
        if (got < wanted)
            missing += std::string(missing.empty() ? "" : ", ") + what + ": " + std::to_string(got) + " of " +
                       std::to_string(wanted);
    };
    need("kills", kills, outcome.kills);
    need("renames or copies reported failed after they were done", unknownOutcomes, outcome.unknownOutcomes);
    need("calls refused for a held file", heldRefusals, outcome.heldRefusals);
    need("network errors", networkErrors, outcome.networkErrors);
    need("switches between the two runs", switches, outcome.switches);
    return missing;
}

// Each call builds the list anew, so a caller may change or move from its entries. The five
// numbers closing each entry stand in the order FaultsNotMet checks them: 0, 0, 1, 0, 0 asks for
// one call refused for a held file.
std::vector<Scenario> Scenarios() {
    std::vector<Scenario> scenarios;

    {  // 1. The telling's record is held by a scanner; the next image must not get the same working name.
        ScheduleBuilder b("ImageLostWhenItsRecordIsHeld");
        const int run = b.Start(1000, kPractice, 12);
        b.Scanner(kUnfiledFolder, L".announced", 3000, 60000).Export(run).Export(run).Close(run);
        scenarios.push_back({b.Done(), "a scanner opens the record of a telling; the next image is exported under the same working name",
                             0, 0, 1, 0, 0});
    }
    {  // 2. A waiting image's rename is done on the server, then the connection drops for longer than the wait.
        ScheduleBuilder b("FiledTwiceAfterAnUnknownRename");
        const int run = b.Start(1000, kPractice, 12);
        // The outage of 20 s makes the image wait; the 30 s that follow outlast it, so the retry
        // finds the server back.
        b.Outage(kShare, 20000).Export(run).Wait(30000);
        // With the server away for 10 s the program cannot look whether the rename took effect.
        // The second retry comes 30 s later, when it can; taking the reported error at its word
        // would file the image again.
        b.DoneButReportedFailed(run, IntoFinalName("Move"), 64, 10000).Retry(run).Wait(30000).Retry(run).Close(run);
        scenarios.push_back({b.Done(), "a waiting image's rename is done but reported failed, the server then away longer than the wait",
                             0, 1, 0, 1, 0});
    }
    {  // 3. OUTDIR texts that differ by their trailing "\" are two folders; letter case beyond ASCII is one.
        ScheduleBuilder b("MisfiledByTwoOutdirTexts");
        const int first = b.Start(1000, L"D:\\Xray\\", 12);
        b.Outage(L"D:", 20000).Export(first).Close(first).Wait(30000);
        const int second = b.Start(1004, L"D:\\Xray", 12);
        // This run exports nothing, so whatever it put into D:\Xray would be the image kept for
        // the other text.
        b.Close(second);
        const int third = b.Start(1008, L"D:\\Röntgen\\", 7);
        b.Outage(L"D:", 20000).Export(third).Close(third).Wait(30000);
        const int fourth = b.Start(1012, L"D:\\RÖNTGEN\\", 7);
        b.Export(fourth).Close(fourth);
        scenarios.push_back({b.Done(), "an image kept for D:\\Xray\\ meets a run for D:\\Xray; one kept for D:\\Röntgen\\ a run for D:\\RÖNTGEN\\",
                             0, 0, 0, 1, 0});
    }
    {  // 4. A new image must wait behind the older ones of its patient folder.
        ScheduleBuilder b("OutOfOrderAfterAShortOutageOrAHeldClaim");
        const int first = b.Start(1000, kPractice, 12);
        b.Outage(kShare, 20000).Export(first).Wait(30000);
        // The older image still waits when this outage of 2 s begins. The new one is exported into
        // it and must not be filed first, even if the server comes back between the two attempts.
        b.Outage(kShare, 2000, 53).Export(first).Retry(first).Close(first);
        const int second = b.Start(1004, kPractice, 12);
        b.Outage(kShare, 20000).Export(second).Wait(30000);
        // The same order is tried by other means: the server is there, but the older image's file
        // is held for 3 s while the new one is exported.
        b.Hold(kUnfiledFolder, L"RTG_IO_unfiled_12_", 3000).Export(second).Retry(second).Close(second);
        scenarios.push_back({b.Done(), "the waiting images are passed over for a short network error, or for a held claim, and a new image goes first",
                             0, 0, 1, 1, 0});
    }
    {  // 5. A move from the temporary directory on another volume, cut by a kill.
        ScheduleBuilder b("CrossVolumeMoveCutShort");
        b.TempPath(L"E:\\Temp\\");
        const int first = b.Start(1000, kPractice, 12);
        // The first export runs without a fault. Then C: refuses exports only, which sends the
        // next image to E: yet leaves room to move it to C:, and the outage keeps it from being
        // filed directly.
        b.Export(first).DiscFull(L"C:", 60000, true).Outage(kShare, 20000);
        // Both operations are matched, because a move between volumes may be done as a copy. The
        // kill in the middle can leave part of a file on C: for the second run to deal with.
        b.KillAt(first, {{"Move", "Copy"}, L"E:\\", L"C:\\"}, KillMode::During).Export(first).Wait(30000);
        const int second = b.Start(1004, kPractice, 12);
        b.Close(second);
        scenarios.push_back({b.Done(), "an image exported into the temporary directory on E: is moved into the unfiled folder on C: and the move is cut",
                             1, 0, 0, 1, 0});
    }
    {  // 6. A filing whose rename is done while the network drops; a run killed right after a rename.
        ScheduleBuilder b("FiledWhileTheNetworkWasDownIsTold");
        const int first = b.Start(1000, kPractice, 12);
        b.DoneButReportedFailed(first, IntoFinalName("Move"), 64, 8000).Export(first).Wait(30000).Retry(first).Close(first);
        const int second = b.Start(1004, kPractice, 12);
        // The rename is done, but the run ends before it can tell anyone; the third run exports
        // nothing and is there to tell of this image.
        b.KillAt(second, IntoFinalName("Move"), KillMode::After).Export(second);
        const int third = b.Start(1008, kPractice, 12);
        b.Close(third);
        scenarios.push_back({b.Done(), "a new image's rename is done while the network drops, another's just before a kill: both are told",
                             1, 1, 0, 1, 0});
    }
    {  // 7. The record of a telling fails during the close.
        ScheduleBuilder b("RecordFailingAtTheClose");
        const int first = b.Start(1000, kPractice, 12);
        // Export is given false for tell, which leaves the telling to the close, while the scanner
        // still holds files for 5 s each.
        b.Scanner(kUnfiledFolder, L"RTG_IO_12_", 5000, 60000).Export(first, false).Close(first).Wait(30000);
        const int second = b.Start(1004, kPractice, 12);
        b.Close(second);
        scenarios.push_back({b.Done(), "the window tells of an image at the close while a scanner holds its source: the record fails",
                             0, 0, 1, 0, 0});
    }
    {  // 8. Images an earlier version kept in the unfiled folder itself.
        ScheduleBuilder b("EarlierVersionImagesShown");
        b.EarlierImagesShown();
        b.Place(kUnfiledFolder + L"RTG_IO_unfiled_12_20261201-101010.dcm", "earlier version, patient 12, first");
        b.Place(kUnfiledFolder + L"RTG_IO_unfiled_12_20261201-101011.dcm", "earlier version, patient 12, second");
        // Neither run is for patient 5, so this image shows whether a run speaks of another
        // patient's images.
        b.Place(kUnfiledFolder + L"RTG_IO_unfiled_5_20261201-101012.dcm", "earlier version, patient 5");
        const int first = b.Start(1000, kPractice, 12);
        b.Export(first).Close(first);
        const int second = b.Start(1004, kPractice, 12);
        b.Close(second);
        scenarios.push_back({b.Done(), "images of an earlier version wait without a destination: each run of their patient says so once",
                             0, 0, 0, 0, 0});
    }
    {  // 9. A copy on its way, of an image that waited more than a day, while another copy of the program files.
        ScheduleBuilder b("CopyOnItsWayTakenForAStray");
        const int first = b.Start(1000, kPractice, 12);
        // 86,400,000 and 3,600,000 ms make 25 hours, just past the day after which a file could
        // pass for a stray.
        b.Outage(kShare, 20000).Export(first).Close(first).Wait(kDay + 3600000);
        // Keeps both new runs from filing the old image as they begin; it is over after the 30 s
        // wait, so the copy falls into the retry below.
        b.Outage(kShare, 20000);
        const int one = b.Start(1004, kPractice, 12);
        const int other = b.Start(1008, kPractice, 12);
        b.Wait(30000);
        // As soon as one has made its copy or move to the server, other does its whole export, and
        // only then does one go on. The export has to overlap the retry, or other would have no
        // work to switch to.
        b.SwitchAfter(one, {{"Copy", "Move"}, L"", L"\\\\NAS\\"}, other).Retry(one).Export(other, true, true);
        b.Close(one).Close(other);
        scenarios.push_back({b.Done(), "the copy of an image that waited a day looks a day old as it is written; another copy of the program files meanwhile",
                             0, 0, 0, 1, 1});
    }
    {  // 10. An export into the temporary directory itself, filed there, and a kill before its telling is recorded.
        ScheduleBuilder b("FiledMarkLeftInTheTemporaryDirectory");
        b.TempPath(L"E:\\Temp\\");
        const int first = b.Start(1000, kPractice, 12);
        b.DiscFull(L"C:", 30000, true).Scanner(L"E:\\Temp\\", L"", 1500, 60000);
        // The kill comes before the rename that makes the record, so the image is filed while
        // nothing yet says that it was told.
        b.KillAt(first, {{"Move"}, L"", L".ANNOUNCED"}, KillMode::Before).Export(first);
        const int second = b.Start(1004, kPractice, 12);
        b.Close(second);
        scenarios.push_back({b.Done(), "neither the unfiled folder nor its stand-in in the temporary directory takes an export, and the run is killed before the record of its telling",
                             1, 0, 1, 0, 0});
    }
    {  // 11. An image that cannot leave the temporary directory, and a later one kept back past it.
        ScheduleBuilder b("KeptBackPastAnImageInTheTemporaryDirectory");
        b.TempPath(L"E:\\Temp\\");
        const int first = b.Start(1000, kPractice, 12);
        // Counting the waits alone: the first export, at 0 s, finds C: full; the second, at 2 s,
        // finds room again while the server is still away; the retry, at 52 s, comes after the
        // outage of 45 s.
        b.Outage(kShare, 45000, 59).DiscFull(L"C:", 1000, true).Scanner(kUnfiledFolder, L"~moving_", 5000, 60000);
        b.Export(first).Wait(2000).Export(first).Wait(50000).Retry(first).Close(first);
        scenarios.push_back({b.Done(), "an export into the unfiled folder's stand-in cannot be kept back in the unfiled folder; the next, exported there, is kept back",
                             0, 0, 1, 1, 0});
    }
    return scenarios;
}

// Moves the entry out of a list that belongs to this call alone, so no other caller sees it
// emptied. The first match wins, hence names must differ; an unknown name gives nullopt.
std::optional<Scenario> FindScenario(const std::string& name) {
    for (Scenario& scenario : Scenarios())
        if (scenario.schedule.name == name) return std::move(scenario);
    return std::nullopt;
}

}  // namespace marvessa::sim
