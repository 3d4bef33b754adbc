// The filing's deterministic simulation (filing/simulation): a fixed set of explored seeds and the
// ten hand-built schedules of the ways an image was lost, doubled, misfiled, misordered or left in
// the temporary directory, each checked for what it must leave behind; and the simulated disc,
// the interleaving of runs and the checks themselves, so that a schedule that passes means what
// it says. A failing schedule prints its whole report and the command that replays it
// (./dev simulate --seed N).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "filing/simulation/explorer.h"
#include "filing/simulation/interleaver.h"
#include "filing/simulation/scenarios.h"
#include "filing/simulation/sim_disc.h"
#include "filing/simulation/sim_files.h"
#include "filing/simulation/sim_text.h"
#include "filing/simulation/simulation.h"

namespace marvessa::sim {
namespace {

// --- the simulated disc -----------------------------------------------------------------------

struct OneRun {
    // The disc, the interleaver and the notes stand before files because members are built in the
    // order they are declared, and files is built from all three. The run works on this same disc,
    // so what a test puts there later is seen by the run's calls.
    SimDisc disc;
    Interleaver interleaver{1, 0};
    std::vector<std::wstring> notes;
    // The note taker keeps the address of this object, so a OneRun must stay where it was made:
    // the files of a copy would still write to the notes of the first.
    SimFiles files{disc, interleaver, -1, 1000, L"E:\\Temp\\", kUnfiledFolder,
                   [this](const std::wstring& line) { notes.push_back(line); }};
    // The folders lie on two drives and a network share, so that a move or copy between them
    // crosses volumes, and the tests can write to them without making folders first.
    OneRun() {
        disc.MakeDirectory(L"E:\\Temp");
        disc.MakeDirectory(L"C:\\Unfiled");
        disc.MakeDirectory(L"\\\\nas\\xray\\practice\\12");
    }
    // Reads the disc itself and not through files, so it still answers once the run is dead or its
    // network is away. A missing file gives "(none)", which is not the same as an empty file,
    // which gives an empty text.
    std::string Bytes(const std::wstring& path) const {
        const DiscFile* file = disc.Find(path);
        return file ? file->bytes : std::string("(none)");
    }
};

// A folder is made under the first spelling and asked for under the second.
struct SameName {
    const wchar_t* made;
    const wchar_t* asked;
    bool same;
};

// The pairs that must match differ in letter case or in a separator at the end. Ÿ and ÿ lie in
// different blocks of Unicode, so a fixed distance between capital and small letters would miss
// them. The last two pairs must stay apart: a separator inside a path counts, and ö is not o.
TEST(SimulationDisc, ComparesNamesAsWindowsDoesOverEveryLetterNotASCIIOnly) {
    const SameName cases[] = {
        {L"D:\\Röntgen", L"D:\\RÖNTGEN\\", true},   {L"D:\\Xray", L"d:\\XRAY", true},
        {L"\\\\nas\\xray\\Practice", L"\\\\NAS\\XRAY\\practice", true}, {L"D:\\Łódź", L"D:\\ŁÓDŹ", true},
        {L"D:\\Ÿves", L"D:\\ÿves", true},           {L"D:\\Рентген", L"D:\\РЕНТГЕН", true},
        {L"D:\\Xray\\12", L"D:\\Xray12", false},    {L"D:\\Röntgen", L"D:\\Rontgen", false},
    };
    for (const SameName& c : cases) {
        SCOPED_TRACE(Utf8(c.made) + " / " + Utf8(c.asked));
        // A new disc for each pair, so that no folder of an earlier pair can answer for this one.
        SimDisc disc;
        disc.MakeDirectory(c.made);
        EXPECT_EQ(disc.HasDirectory(c.asked), c.same);
    }
}

// One moment of the kill and the state the file must then be in.
struct KillCase {
    KillMode mode;
    bool throws;
    const char* left;  // "none", "part", "whole"
};

// The same write is killed before, during and after its work, each time in a run of its own,
// because a killed run cannot be used again.
TEST(SimulationDisc, AKilledWriteLeavesNothingPartOrTheWholeFileAsTheKillCame) {
    const KillCase cases[] = {{KillMode::Before, true, "none"}, {KillMode::During, true, "part"}, {KillMode::After, true, "whole"}};
    const std::string bytes = "0123456789abcdefghij";
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.left);
        OneRun run;
        run.files.KillAt({{"Write"}, L"", L""}, c.mode);
        EXPECT_THROW(run.files.WriteNewFile(L"C:\\Unfiled\\a.dcm", AsBytes(bytes)), ProcessKilled);
        const std::string left = run.Bytes(L"C:\\Unfiled\\a.dcm");
        // The order of the questions matters. The whole text also starts with itself, so "whole"
        // is asked before "part"; otherwise all 20 bytes would count as a part. A file made but
        // still empty counts as a part, since every text starts with the empty one.
        EXPECT_EQ(left == "(none)" ? "none" : left == bytes ? "whole" : bytes.starts_with(left) ? "part" : "other",
                  std::string(c.left));
        EXPECT_TRUE(run.files.Dead());
        EXPECT_THROW(run.files.PathExists(L"C:\\Unfiled\\a.dcm"), ProcessKilled) << "a dead run makes no more calls";
    }
}

TEST(SimulationDisc, AMoveAcrossVolumesCutShortLeavesPartOfTheImageUnderItsNewNameBesideTheOriginal) {
    OneRun run;
    run.disc.Put(L"E:\\Temp\\RTG_IO_12_1000.dcm", "a whole image, all of it", 0);
    // The match names both ends of the move, from E: to C:, so the kill falls on a move that has
    // to copy its bytes.
    run.files.KillAt({{"Move"}, L"E:\\", L"C:\\"}, KillMode::During);
    EXPECT_THROW(run.files.MoveFileNoReplace(L"E:\\Temp\\RTG_IO_12_1000.dcm", L"C:\\Unfiled\\kept.dcm"), ProcessKilled);
    EXPECT_EQ(run.Bytes(L"E:\\Temp\\RTG_IO_12_1000.dcm"), "a whole image, all of it");
    const std::string cut = run.Bytes(L"C:\\Unfiled\\kept.dcm");
    // Shorter alone is not enough: if nothing had been left, the text "(none)" with its 6
    // characters would also be shorter than the 24 of the image. The next check rules that out, as
    // the image does not start with it.
    EXPECT_LT(cut.size(), std::string("a whole image, all of it").size());
    EXPECT_TRUE(std::string("a whole image, all of it").starts_with(cut));
}

TEST(SimulationDisc, ARenameDoneOnTheServerIsReportedFailedAndTheServerIsAwayForAWhile) {
    OneRun run;
    const std::wstring folder = L"\\\\nas\\xray\\practice\\12\\";
    run.disc.Put(folder + L"~filing_Rtg12_1.dcm.tmp", "image", 0);
    // The rename is carried out, but its caller gets the 64 given here, and the share then stays
    // away until the clock has gone on by 6000.
    run.files.ReportDoneAsFailed({{"Move"}, L"", L""}, 1, 64, 6000);
    EXPECT_EQ(run.files.MoveFileNoReplace(folder + L"~filing_Rtg12_1.dcm.tmp", folder + L"Rtg12_1.dcm"), 64u);
    // Asked of the disc itself, since the run cannot see the share at this moment.
    EXPECT_EQ(run.Bytes(folder + L"Rtg12_1.dcm"), "image") << "done, though reported failed";
    // The two questions answer differently during the outage: the folder's presence admits that it
    // cannot tell, while PathExists just says no. A caller that took that no for proof would
    // believe the image gone, though it lies there under its new name.
    EXPECT_EQ(run.files.DirectoryPresence(folder), Presence::CannotTell);
    EXPECT_FALSE(run.files.PathExists(folder + L"Rtg12_1.dcm")) << "a network error reads as missing";
    run.files.Pause(6000);
    EXPECT_EQ(run.files.DirectoryPresence(folder), Presence::There);
    EXPECT_EQ(run.files.unknownOutcomes, 1);
}

TEST(SimulationDisc, AScannerHoldsEachNewFileAgainstRenameDeleteAndFlushButLetsItBeRead) {
    OneRun run;
    // The folder is given in capitals although the file is written under C:\Unfiled, so the
    // scanner must find its files whatever their letter case. The 3000 is how long it holds each
    // one.
    run.disc.scanners.push_back({L"C:\\UNFILED\\", L"", 0, 60000, 3000, false, std::nullopt});
    ASSERT_EQ(run.files.WriteNewFile(L"C:\\Unfiled\\a.dcm", AsBytes("image")), 0u);
    std::vector<std::uint8_t> read;
    // Reading comes first and succeeds during the hold; the three calls after it are each refused
    // with 32. They must leave the file as it was, because the last move still needs it under its
    // old name.
    EXPECT_EQ(run.files.ReadWholeFile(L"C:\\Unfiled\\a.dcm", 100, read), 0u);
    EXPECT_EQ(run.files.RemoveFile(L"C:\\Unfiled\\a.dcm"), 32u);
    EXPECT_EQ(run.files.MoveFileNoReplace(L"C:\\Unfiled\\a.dcm", L"C:\\Unfiled\\b.dcm"), 32u);
    EXPECT_EQ(run.files.FlushFile(L"C:\\Unfiled\\a.dcm"), 32u);
    run.files.Pause(3000);
    EXPECT_EQ(run.files.MoveFileNoReplace(L"C:\\Unfiled\\a.dcm", L"C:\\Unfiled\\b.dcm"), 0u) << "let go after its hold";
}

TEST(SimulationDisc, ACopyKeepsTheTimeItsSourceWasWritten) {
    OneRun run;
    run.disc.Put(L"C:\\Unfiled\\a.dcm", "image", 0);
    // Two days in milliseconds, set after the file was written at 0. The copy is made at this
    // later time, yet its age comes out as 172800 seconds: a copy made just now can already look
    // two days old, so its age does not tell when it was made.
    run.disc.clock = 2 * 24 * 3600 * 1000ull;
    ASSERT_EQ(run.files.CopyFileNoOverwrite(L"C:\\Unfiled\\a.dcm", L"\\\\nas\\xray\\practice\\12\\~filing_Rtg12_1.dcm.tmp"), 0u);
    EXPECT_EQ(run.files.FileAgeSeconds(L"\\\\nas\\xray\\practice\\12\\~filing_Rtg12_1.dcm.tmp"), 2 * 24 * 3600);
}

// --- the interleaving of two runs --------------------------------------------------------------

std::string Interleaved(std::uint64_t seed) {
    // Each run adds its letter once per turn, so this text is the record of who went on when.
    std::string order;
    Interleaver interleaver(seed, 2);
    const int a = interleaver.AddActor();
    const int b = interleaver.AddActor();
    // The actor and the letter are copied into the inner function because it runs after work has
    // returned, when references to them would no longer hold. The order and the interleaver
    // outlive it and can be shared.
    const auto work = [&](int actor, char name) {
        return [&, actor, name] {
            for (int i = 0; i < 20; ++i) {
                // The place where the other run may take over. It comes before each letter, so the
                // two can change places between any two letters.
                interleaver.Point(actor);
                order += name;
            }
        };
    };
    interleaver.Post(a, work(a, 'a'));
    interleaver.Post(b, work(b, 'b'));
    // Only the first actor is named here, yet the second one's work must be done as well when this
    // returns: the test counts 40 letters, 20 of each.
    interleaver.Run(a);
    return order;
}

TEST(SimulationInterleaver, TwoRunsChangePlacesAtTheirCallsTheSameWayForTheSameSeed) {
    const std::string first = Interleaved(42);
    EXPECT_EQ(first.size(), 40u);
    EXPECT_EQ(first, Interleaved(42));
    // Without this, an interleaver that ran one actor to its end and then the other would pass the
    // two checks above.
    EXPECT_NE(first, std::string(20, 'a') + std::string(20, 'b')) << "the two never changed places";
    EXPECT_NE(first, Interleaved(43)) << "another seed, another interleaving";
}

// --- the checks catch what they are for -------------------------------------------------------

struct Planted {
    const char* name;
    // No path means that nothing is planted: the case that shows the checks stay silent over a
    // good run.
    const wchar_t* path;
    // The number of the exported image whose bytes are planted, the first being 1. With 0 the file
    // holds something that is no image of the schedule.
    int image;
    bool cut;
    const char* kind;  // nullptr: no failure
};

// Each case files one image as usual and plants a file after the export. The last case uses
// practice12, which is what the practice path gives with 12 put on without a separator: a copy
// there counts as a second filing too.
TEST(SimulationChecks, EachCatchesWhatAppearedInThePatientFolderWithoutTheProgram) {
    const Planted cases[] = {
        {"nothing planted", nullptr, 0, false, nullptr},
        {"a second copy", L"\\\\nas\\xray\\practice\\12\\Rtg12_7.dcm", 1, false, "filed twice"},
        {"a cut copy", L"\\\\nas\\xray\\practice\\12\\Rtg12_8.dcm", 1, true, "not whole"},
        {"something else", L"\\\\nas\\xray\\practice\\12\\Rtg12_9.dcm", 0, false, "something else filed"},
        {"a copy in another folder", L"\\\\nas\\xray\\practice12\\Rtg12_1.dcm", 1, false, "filed twice"},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleBuilder b(std::string("Planted: ") + c.name);
        const int run = b.Start(1000, kPractice, 12);
        b.Export(run);
        if (c.path) b.Plant(c.path, c.image, c.cut);
        b.Close(run);
        const Outcome outcome = Simulate(b.Done());
        if (!c.kind) {
            EXPECT_FALSE(outcome.Failed()) << Utf8(outcome.report);
        } else {
            // Asks only that the expected kind is among the failures; a planted file may cause
            // others as well.
            EXPECT_TRUE(outcome.Has(c.kind)) << Utf8(outcome.report);
        }
        // A planted file must not change the count of tellings, as the program never filed it.
        EXPECT_EQ(outcome.tellings, 1) << "the image itself was filed and told";
    }
}

TEST(SimulationChecks, AnImageKeptByAKilledRunIsFiledAndToldByTheNext) {
    ScheduleBuilder b("KilledAfterItsExport");
    const int first = b.Start(1000, kPractice, 12);
    // The kill comes after the export is done, so the image is whole on the disc when its run
    // ends. The first run is never closed; the second, of the same patient, has to find the image,
    // file it and tell the host.
    b.KillAt(first, {{"Export"}, L"", L""}, KillMode::After).Export(first);
    const int second = b.Start(1004, kPractice, 12);
    b.Close(second);
    const Outcome outcome = Simulate(b.Done());
    // Shows that the kill took place. Had it missed its call, the first run would have filed the
    // image itself and the test would prove nothing.
    EXPECT_EQ(outcome.kills, 1);
    EXPECT_EQ(outcome.imagesExported, 1);
    EXPECT_FALSE(outcome.Failed()) << Utf8(outcome.report);
    EXPECT_EQ(outcome.tellings, 1);
}

// The unfiled folder refuses the export (C: full) and a scanner in the temporary directory holds
// the record of the stand-in's destination folder, so the image is exported into the temporary
// directory itself, where nothing records where it goes. kill: where its run ends.
Outcome ExportedWhereNoDestinationIsRecorded(const CallMatch& kill, KillMode mode) {
    ScheduleBuilder b("ExportedWhereNoDestinationIsRecorded");
    b.TempPath(L"E:\\Temp\\");
    const int first = b.Start(1000, kPractice, 12);
    b.Scanner(L"E:\\Temp\\", L"", 1500, 60000).DiscFull(L"C:", 1000, true);
    // The kill is set before the export it has to meet, and the wait lets time go by before the
    // next run starts.
    b.KillAt(first, kill, mode).Export(first).Wait(30000);
    const int second = b.Start(1004, kPractice, 12);
    b.Close(second);
    return Simulate(b.Done());
}

// Both kills fall after the image has reached its patient folder while its original may still lie
// in the temporary directory. The next run must see that the two are one image, and neither keep
// the original for a person nor file it again.
TEST(SimulationChecks, AnImageExportedWhereNoDestinationIsRecordedIsNeverKeptForAPersonOnceFiled) {
    // The matches are written in capitals although the runs use E:\Temp and \\nas; the kill count
    // of 1 below shows that they still meet their calls.
    const struct {
        const char* what;
        CallMatch kill;
        KillMode mode;
    } cases[] = {
        {"killed right after its filing", {{"Move"}, L"", L"\\\\NAS\\"}, KillMode::After},
        {"killed before its original in the temporary directory goes", {{"Remove"}, L"E:\\TEMP\\RTG_IO_", L""},
         KillMode::Before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = ExportedWhereNoDestinationIsRecorded(c.kill, c.mode);
        // This and the next two checks prove that the schedule went the way it was built to: the
        // kill came, the scanner refused a call, and the image lies right in E:\Temp with no
        // folder between. Without them a change in the program's calls could let the test pass
        // without ever reaching this case.
        EXPECT_EQ(outcome.kills, 1) << Utf8(outcome.report);
        EXPECT_GE(outcome.heldRefusals, 1) << Utf8(outcome.report);
        EXPECT_NE(outcome.report.find(L"image 1 exported to E:\\Temp\\RTG_IO_12_1000"), std::wstring::npos)
            << "exported into the temporary directory itself\n"
            << Utf8(outcome.report);
        EXPECT_FALSE(outcome.Failed()) << Utf8(outcome.report);
        EXPECT_EQ(outcome.tellings, 1);
    }
}

// As above, its run killed before its original in the temporary directory goes, but the scanner
// holds that original longer than the next run tries to delete it: the next run files the image
// from its destination's folder and announces it, and the original stays. A run after it finds
// that original with no copy of it left in any destination's folder: it lies filed, and is
// deleted, never kept for a person.
TEST(SimulationChecks, AnImageExportedWhereNoDestinationIsRecordedIsNeverKeptForAPersonOnceAnnounced) {
    ScheduleBuilder b("FiledAndAnnouncedWhileItsOriginalIsHeld");
    b.TempPath(L"E:\\Temp\\");
    const int first = b.Start(1000, kPractice, 12);
    // The hold is 6000 here against 1500 in the schedule above, so that it lasts beyond the second
    // run's tries to delete the original.
    b.Scanner(L"E:\\Temp\\", L"", 6000, 60000).DiscFull(L"C:", 1000, true);
    // No wait follows the export this time: the second run has to start while the original is
    // still held.
    b.KillAt(first, {{"Remove"}, L"E:\\TEMP\\RTG_IO_", L""}, KillMode::Before).Export(first);
    const int second = b.Start(1004, kPractice, 12);
    // The wait of 10000 is longer than the hold of 6000, so the third run finds the original free
    // to be deleted.
    b.Close(second).Wait(10000);
    const int third = b.Start(1008, kPractice, 12);
    b.Close(third);
    const Outcome outcome = Simulate(b.Done());
    EXPECT_EQ(outcome.kills, 1) << Utf8(outcome.report);
    EXPECT_NE(outcome.report.find(L"image 1 exported to E:\\Temp\\RTG_IO_12_1000"), std::wstring::npos)
        << "exported into the temporary directory itself\n"
        << Utf8(outcome.report);
    // Runs are numbered from 0, so run 1 is the second one.
    EXPECT_NE(outcome.report.find(L"run 1: tells the host"), std::wstring::npos) << "filed and told by the next run\n"
                                                                                  << Utf8(outcome.report);
    EXPECT_FALSE(outcome.Failed()) << Utf8(outcome.report);
    // The third run meets the original of an image already announced and must not tell the host
    // again.
    EXPECT_EQ(outcome.tellings, 1);
}

// --- the eleven scenarios --------------------------------------------------------------------------

void ExpectScenarioPasses(const std::string& name) {
    const std::optional<Scenario> scenario = FindScenario(name);
    // Stops this helper before the scenario is used below, as there would be nothing to read from
    // it.
    ASSERT_TRUE(scenario.has_value()) << name;
    const Outcome outcome = Simulate(scenario->schedule);
    // A scenario is worth something only while its faults still hit. When the program makes other
    // calls, a kill or a refusal may miss its moment, and the schedule would then pass without
    // testing anything; this reports it apart from the failures of the filing.
    EXPECT_EQ(scenario->FaultsNotMet(outcome), "") << "the schedule no longer meets the faults it was made for:\n"
                                                   << Utf8(outcome.report);
    EXPECT_FALSE(outcome.Failed()) << scenario->what << "\n" << Utf8(outcome.report);
}

// Each scenario has a test of its own, so that it can be run and reported by its name. The text
// must be the name FindScenario knows.
TEST(SimulationScenario, ImageLostWhenItsRecordIsHeld) { ExpectScenarioPasses("ImageLostWhenItsRecordIsHeld"); }
TEST(SimulationScenario, FiledTwiceAfterAnUnknownRename) { ExpectScenarioPasses("FiledTwiceAfterAnUnknownRename"); }
TEST(SimulationScenario, MisfiledByTwoOutdirTexts) { ExpectScenarioPasses("MisfiledByTwoOutdirTexts"); }
TEST(SimulationScenario, OutOfOrderAfterAShortOutageOrAHeldClaim) {
    ExpectScenarioPasses("OutOfOrderAfterAShortOutageOrAHeldClaim");
}
TEST(SimulationScenario, CrossVolumeMoveCutShort) { ExpectScenarioPasses("CrossVolumeMoveCutShort"); }
TEST(SimulationScenario, FiledWhileTheNetworkWasDownIsTold) { ExpectScenarioPasses("FiledWhileTheNetworkWasDownIsTold"); }
TEST(SimulationScenario, RecordFailingAtTheClose) { ExpectScenarioPasses("RecordFailingAtTheClose"); }
TEST(SimulationScenario, EarlierVersionImagesShown) { ExpectScenarioPasses("EarlierVersionImagesShown"); }
TEST(SimulationScenario, CopyOnItsWayTakenForAStray) { ExpectScenarioPasses("CopyOnItsWayTakenForAStray"); }

TEST(SimulationScenario, FiledMarkLeftInTheTemporaryDirectory) {
    ExpectScenarioPasses("FiledMarkLeftInTheTemporaryDirectory");
}

TEST(SimulationScenario, KeptBackPastAnImageInTheTemporaryDirectory) {
    ExpectScenarioPasses("KeptBackPastAnImageInTheTemporaryDirectory");
}

// Compares the number only. A scenario added to the list makes this fail until it gets its own
// test above and the count is raised.
TEST(SimulationScenario, TheElevenAreAllHere) { EXPECT_EQ(Scenarios().size(), 11u); }

// --- the explored schedules ----------------------------------------------------------------------

// The system gives a process's number again only once the process that had it has ended: no
// explored schedule starts a run under the number of a run that is open, or whose close may
// still be under way (a step that overlaps begins before the steps before it have ended).
TEST(SimulationExplorer, ANumberIsGivenAgainOnlyOnceTheRunThatHadItHasEnded) {
    int numbersGivenAgain = 0;
    for (std::uint64_t seed = 1; seed <= 6000; ++seed) {
        // The schedules are only made here and not run, which is why so many seeds can be looked
        // at.
        const Schedule schedule = Explore(seed);
        // A run leaves this map by its Close step alone. One that a kill ends earlier still holds
        // its number here, which makes the check stricter.
        std::map<int, std::uint32_t> open;     // run: its number
        std::map<int, std::uint32_t> closing;  // closed, perhaps still under way
        std::set<std::uint32_t> used;
        for (const Step& step : schedule.steps) {
            // A step that does not overlap begins after the steps before it have ended, so the
            // closes among them are over and their numbers are free. Say run 0 has number 1000 and
            // closes: a start with 1000 that overlaps fails below, while one that does not overlap
            // is allowed and counts as a number given again.
            if (!step.overlap) closing.clear();
            // The number moves to the closing runs before any later start is looked at, so that it
            // is never free in between.
            if (step.kind == StepKind::Close && open.contains(step.run)) {
                closing[step.run] = open[step.run];
                open.erase(step.run);
            }
            if (step.kind != StepKind::Start) continue;
            for (const auto& [run, pid] : open)
                ASSERT_NE(pid, step.pid) << "seed " << seed << ": run " << step.run << " starts as run " << run << " runs";
            for (const auto& [run, pid] : closing)
                ASSERT_NE(pid, step.pid) << "seed " << seed << ": run " << step.run << " starts as run " << run
                                         << " may still be closing";
            // The insert fails when an earlier run of this schedule had the same number, which is
            // allowed by now, since the checks above have passed.
            if (!used.insert(step.pid).second) ++numbersGivenAgain;
            open[step.run] = step.pid;
        }
    }
    // Keeps the test from passing empty: if numbers were never given again, the checks above could
    // not fail.
    EXPECT_GT(numbersGivenAgain, 50) << "numbers are still given again";
}

// --- the fixed seeds -------------------------------------------------------------------------------

constexpr int kSeedBlocks = 8;
// Eight blocks of 50 give the seeds 1 to 400. The test of the kinds of fault below goes over the
// same range, so a change here also moves the counts it asks for.
constexpr std::uint64_t kSeedsPerBlock = 50;

class SimulationSeeds : public testing::TestWithParam<int> {};

// The parameter is the number of a block: block 0 runs the seeds 1 to 50 and block 7 those from
// 351 to 400. A failing seed does not stop the block, so that one run of the tests names every
// seed that fails.
TEST_P(SimulationSeeds, EveryImageIsFiledOnceWholeInOrderAndTold) {
    const std::uint64_t first = 1 + static_cast<std::uint64_t>(GetParam()) * kSeedsPerBlock;
    std::string failed;
    std::string firstReport;
    int failures = 0;
    for (std::uint64_t seed = first; seed < first + kSeedsPerBlock; ++seed) {
        const Outcome outcome = Simulate(Explore(seed));
        if (!outcome.Failed()) continue;
        ++failures;
        std::string kinds;
        for (const std::string& kind : outcome.Kinds()) kinds += (kinds.empty() ? "" : ", ") + kind;
        // Worst needs at least one failure, which holds here because seeds without one were passed
        // over above.
        failed += "  seed " + std::to_string(seed) + " [" + kinds + "]: " + Utf8(outcome.Worst().text) +
                  "\n    replay: ./dev simulate --seed " + std::to_string(seed) + "\n";
        // Only the first report is printed in full; the other failing seeds can be replayed from
        // their commands.
        if (firstReport.empty()) firstReport = Utf8(outcome.report);
    }
    EXPECT_EQ(failures, 0) << failures << " of seeds " << first << " to " << first + kSeedsPerBlock - 1 << " failed:\n"
                           << failed << "the first of them:\n"
                           << firstReport;
}

// The end of the range is left out, so the blocks are 0 to 7, each a test of its own.
INSTANTIATE_TEST_SUITE_P(Fixed, SimulationSeeds, testing::Range(0, kSeedBlocks));

// Explored seeds beyond the fixed ones that each found a fault of the filing when the pass began
// to read a folder from one listing. (A change of the calls a pass makes moves the moment each
// kill and fault hits, so these are regression checks for that change, not for every tree.)
TEST(SimulationSeeds, ThoseThatFoundAFaultOfTheOneListingPass) {
    // A seed stands for its schedule only as long as Explore draws the same steps from it. After a
    // change there these numbers lead to other schedules, and the faults named beside them no
    // longer describe what is run.
    const struct {
        std::uint64_t seed;
        const char* fault;
    } seeds[] = {
        {17115, "another copy claimed an image between the listing and its reading: its claim held back nothing"},
        {55080, "the same with a working image whose run could not be told apart"},
        {4412, "a leftover in the temporary directory that could not be compared with its waiting copy was kept for a person"},
    };
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.fault);
        const Outcome outcome = Simulate(Explore(s.seed));
        EXPECT_FALSE(outcome.Failed()) << "./dev simulate --seed " << s.seed << "\n" << Utf8(outcome.report);
    }
}

TEST(SimulationExplorer, TheSameSeedGivesTheSameScheduleAndTheSameOutcome) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // The report holds the schedule, what happened and the disc at the end, so comparing this
        // one text covers both halves. Everything is made anew on each side, so nothing carried
        // over can make them equal. The replay command rests on this.
        EXPECT_EQ(Simulate(Explore(seed)).report, Simulate(Explore(seed)).report);
    }
}

TEST(SimulationExplorer, TheFixedSeedsMeetEveryKindOfFault) {
    // Used only to add up counts. Whether the seeds pass is not asked here but in the test of the
    // blocks.
    Outcome sum;
    int concurrent = 0, inTemp = 0, longWaits = 0;
    for (std::uint64_t seed = 1; seed <= kSeedBlocks * kSeedsPerBlock; ++seed) {  // every fixed seed
        const Schedule schedule = Explore(seed);
        const Outcome outcome = Simulate(schedule);
        sum.kills += outcome.kills;
        sum.unknownOutcomes += outcome.unknownOutcomes;
        sum.heldRefusals += outcome.heldRefusals;
        sum.networkErrors += outcome.networkErrors;
        sum.interleavings += outcome.interleavings;
        sum.imagesExported += outcome.imagesExported;
        concurrent += outcome.interleavings > 0 ? 1 : 0;
        // Counts a seed once, however many of its images were exported under its temporary
        // directory. The directory is taken from the schedule, as it need not be the same for each
        // seed.
        inTemp += outcome.report.find(L"exported to " + schedule.tempPath) != std::wstring::npos ? 1 : 0;
        // A day is 86400000 milliseconds, and a wait of exactly that does not count.
        for (const Step& step : schedule.steps) longWaits += step.kind == StepKind::Wait && step.ms > 24 * 3600 * 1000ull;
    }
    // These are lower bounds and not exact counts, so that small changes to the program or the
    // explorer do not break them. If one fails, the fixed seeds have stopped meeting that kind of
    // fault often enough, and their passing says less than it did.
    EXPECT_GT(sum.kills, 10);
    EXPECT_GT(sum.unknownOutcomes, 5);
    EXPECT_GT(sum.heldRefusals, 10);
    EXPECT_GT(sum.networkErrors, 10);
    EXPECT_GT(concurrent, 5) << "seeds where two runs' calls interleave";
    EXPECT_GT(inTemp, 2) << "seeds with an image exported into the temporary directory";
    EXPECT_GT(longWaits, 2) << "seeds where images wait more than a day";
    EXPECT_GT(sum.imagesExported, 100);
}

}  // namespace
}  // namespace marvessa::sim
