// Whether the run that left a working image or a claim goes on: by the run's mark where it has
// one (held while the run lives, let go by a kill), by its process where it has none; a number
// given again to another user's process never keeps a killed run's images.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "filing/unfiled_layout.h"
#include "filing/run_liveness.h"
#include "filing/unfiled_images.h"
#include "filing/waiting_images.h"
#include "fakes/fakes.h"

namespace marvessa {
namespace {

using fakes::FakeFileSystem;

constexpr std::uint64_t kSecond = 10000000ull;  // in 100 ns steps
constexpr std::uint32_t kOther = 777;           // the process number of the run asked about
// The image was written an hour ago; the run that wrote it and claimed started a minute before.
constexpr std::uint64_t kWritten = FakeFileSystem::kWriteTimeNow - 3600 * kSecond;
constexpr std::uint64_t kRunStart = kWritten - 60 * kSecond;
// This start lies 60 s after the writing, far beyond the 2 s allowed for the steps of the writing
// time, so a process with it cannot have written the image.
constexpr std::uint64_t kLaterStart = kWritten + 60 * kSecond;  // a later process of the same number

// One machine with a single image of process 777 in the waiting folder. The order of the members
// matters: `files` keeps its calls in `log`, and `image` and `mark` ask `files` for their folders
// while they are being initialised, so each must stand after what it uses.
struct Machine {
    fakes::CallLog log;
    FakeFileSystem files{log};
    std::wstring image = files.WaitingFolderOf(L"C:\\Xray\\") + L"RTG_IO_12_777.dcm";
    std::wstring mark = RunMarksFolder(files) + L"777.run";

    Machine() {
        files.AddDirectory(RunMarksFolder(files));
        files.AddFile(image, L"image");
        // The cases place their process starts around this writing time, so it is set by hand
        // rather than left to the fake.
        files.SetWriteTime(image, kWritten);
    }
    // The fake takes file contents as wide text, so the mark's bytes are widened one by one; they
    // are ASCII digits and a line break, and nothing is lost.
    static std::wstring Content(std::uint64_t start) {
        const std::vector<std::uint8_t> bytes = RunMarkContent(start);
        return std::wstring(bytes.begin(), bytes.end());
    }
    // Replaces the start if the number already has one. The cases lean on this: after a Kill,
    // Runs(kLaterStart) turns 777 into a later process.
    void Runs(std::uint64_t start) {
        files.runningProcesses.insert(kOther);
        files.processStarts[kOther] = start;
    }
    // Process and mark agree on the start here; a case that wants them to differ changes the
    // process afterwards, as the mark keeps what was written.
    void HoldsMark(std::uint64_t start) {
        Runs(start);
        files.HoldAs(kOther, mark, Content(start));
    }
    // The process exists but its start cannot be read, so by itself it can neither confirm nor
    // rule out the run asked about.
    void AnotherUsersProcessHasTheNumber() { Runs(IFileSystem::kStartNotKnown); }
};

// The two expectations can differ for one arrangement. A working image carries no start, so the
// run's start is weighed against the writing time with 2 s to spare; a claim carries its run's
// start and needs that very value. A mark held with kWritten therefore speaks for the image but
// not for a claim of kRunStart.
struct LivenessCase {
    const char* name;
    std::function<void(Machine&)> arrange;
    bool workingImageRunGoesOn;
    bool claimingRunGoesOn;  // of a claim that carries kRunStart
    // The run that goes on began after the image's last writing, within the 2 s: it may be its
    // export or an earlier run's of that number.
    bool notToldApart = false;
};

// Each row sets up a mark, a process or both. Read in order, the rows show the precedence: a held
// mark decides by its own start, an unheld readable one is overruled only by a process whose start
// is known and fits, and a damaged or absent one leaves the process to decide.
TEST(RunLiveness, TheMarkTellsWhereThereIsOneAndTheProcessWhereThereIsNone) {
    const LivenessCase cases[] = {
        {"mark held with the run's start", [](Machine& m) { m.HoldsMark(kRunStart); }, true, true},
        {"mark held with a start within the 2 s of the writing time's steps",
         [](Machine& m) { m.HoldsMark(kWritten + 2 * kSecond); }, true, false, true},
        {"mark held with the writing time's start", [](Machine& m) { m.HoldsMark(kWritten); }, true, false},
        {"mark held by a later process of the same number", [](Machine& m) { m.HoldsMark(kLaterStart); }, false, false},
        {"mark held, the process not to be looked at", [](Machine& m) {
             // HoldsMark comes first since it also sets the process's start; the next call
             // overwrites that start alone, and the held mark is then what answers.
             m.HoldsMark(kRunStart);
             m.AnotherUsersProcessHasTheNumber();
         }, true, true},
        {"mark not held: the run was killed", [](Machine& m) {
             m.HoldsMark(kRunStart);
             m.files.Kill(kOther);
         }, false, false},
        {"mark not held, the number now another user's process", [](Machine& m) {
             m.HoldsMark(kRunStart);
             // The kill lets go of the mark but its file stays. That file makes the difference:
             // with the same unreadable process and no mark, in the last row, the run counts as
             // going on.
             m.files.Kill(kOther);
             m.AnotherUsersProcessHasTheNumber();
         }, false, false},
        {"mark not held, the number now this user's later process", [](Machine& m) {
             m.HoldsMark(kRunStart);
             m.files.Kill(kOther);
             m.Runs(kLaterStart);
         }, false, false},
        {"mark not held, a run of that number without a mark of its own at work", [](Machine& m) {
             // This mark's start is two hours before the writing, so it belongs to an earlier run
             // of 777. The process started 60 s before the writing and has no mark; the old one
             // must not declare it ended.
             m.HoldsMark(kWritten - 7200 * kSecond);
             m.files.Kill(kOther);
             m.Runs(kRunStart);
         }, true, true},
        {"mark damaged, its run running", [](Machine& m) {
             m.Runs(kRunStart);
             // Eight digits without a line break do not parse as a mark, so even a held one is
             // passed over and the process's start of kRunStart decides.
             m.files.HoldAs(kOther, m.mark, L"01d9b2c3");
         }, true, true},
        {"mark damaged, the number another user's", [](Machine& m) {
             // With neither a readable mark nor a readable start nothing can be told, and the run
             // is taken to go on: its image is left alone rather than taken from a run that may be
             // at work.
             m.AnotherUsersProcessHasTheNumber();
             m.files.AddFile(m.mark, L"garbage");
         }, true, true},
        {"no mark, the process running since before", [](Machine& m) { m.Runs(kRunStart); }, true, true},
        {"no mark, a later process of the same number", [](Machine& m) { m.Runs(kLaterStart); }, false, false},
        {"no mark, a process of that number begun a second after the writing",
         [](Machine& m) { m.Runs(kWritten + kSecond); }, true, false, true},
        {"no mark and no process of that number", [](Machine&) {}, false, false},
        {"no mark, another user's process: cannot be told", [](Machine& m) { m.AnotherUsersProcessHasTheNumber(); },
         true, true},
    };
    // A fresh Machine for each row keeps marks and processes from leaking into the next.
    for (const LivenessCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        c.arrange(m);
        EXPECT_EQ(WorkingImageRunGoesOn(m.files, kOther, m.image), c.workingImageRunGoesOn);
        EXPECT_EQ(WorkingImageOwnerRuns(m.files, kOther, m.image), c.workingImageRunGoesOn);
        EXPECT_EQ(ClaimingRunGoesOn(m.files, kOther, kRunStart), c.claimingRunGoesOn);
        EXPECT_EQ(ClaimerRuns(m.files, kOther, kRunStart), c.claimingRunGoesOn);
        // This answer splits "goes on" in two. A start of kWritten gives AtWork, kWritten + 1 s
        // gives NotToldApart, and kWritten + 60 s gives Ended.
        EXPECT_EQ(WhoseWorkingImage(m.files, kOther, m.image),
                  !c.workingImageRunGoesOn ? WorkingImageRun::Ended
                  : c.notToldApart         ? WorkingImageRun::NotToldApart
                                           : WorkingImageRun::AtWork);
    }
}

TEST(RunLiveness, AWorkingImageWhoseWritingTimeCannotBeReadIsLeftToAHeldMarksRun) {
    Machine m;
    // With the writing time readable, this later start would mean the run has ended, as in the
    // table above. Without it there is nothing to compare, and the held mark alone keeps the image
    // with its run.
    m.HoldsMark(kLaterStart);
    m.files.RemoveFile(m.image);  // gone meanwhile: its time cannot be read
    EXPECT_TRUE(WorkingImageRunGoesOn(m.files, kOther, m.image));
}

TEST(RunLiveness, AMarkHoldsTheStartAsHexadecimalDigitsAndALineBreak) {
    // Sixteen digits and the two bytes of the line break make 18 bytes. Reading is strict about
    // that length, so a mark cut short while being written is refused instead of yielding another
    // start.
    const std::vector<std::uint8_t> bytes = RunMarkContent(0x01d9b2c3e4f56789ull);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "01d9b2c3e4f56789\r\n");
    EXPECT_EQ(ReadRunMarkContent(bytes), 0x01d9b2c3e4f56789ull);
    const auto read = [](std::string text) { return ReadRunMarkContent(std::vector<std::uint8_t>(text.begin(), text.end())); };
    EXPECT_EQ(read("01D9B2C3E4F56789\r\n"), 0x01d9b2c3e4f56789ull);
    // Zero is a value that was read, distinct from the empty result for a malformed mark.
    EXPECT_EQ(read("0000000000000000\r\n"), 0u);
    for (const char* wrong : {"", "01d9b2c3e4f5678\r\n", "01d9b2c3e4f56789\n", "01d9b2c3e4f56789\r\nx",
                              "01d9b2c3e4f5678g\r\n", "01d9b2c3e4f56789"})
        EXPECT_FALSE(read(wrong).has_value()) << wrong;
    EXPECT_EQ(RunMarkName(4242), L"4242.run");
    EXPECT_EQ(ReadRunMarkName(L"4242.run"), 4242u);
    EXPECT_EQ(ReadRunMarkName(L"4294967295.run"), 4294967295u);
    // A name must be exactly what RunMarkName would make: 4294967296 is one more than 32 bits
    // hold, and 042 would be a second name for 42.
    for (const wchar_t* wrong : {L".run", L"4294967296.run", L"042.run", L"42.runs", L"42x.run", L"42.RUN", L"42"})
        EXPECT_FALSE(ReadRunMarkName(wrong).has_value()) << testing::PrintToString(std::wstring(wrong));
}

// --- this run's mark --------------------------------------------------------------------------

class MarkThisRunTest : public testing::Test {
protected:
    // 4242 is the number this run has in the fake, as the name of its mark shows. C:\Temp has to
    // exist because images left there can name a run too.
    MarkThisRunTest() {
        files.processStarts[4242] = kRunStart;
        files.AddDirectory(L"C:\\Temp");
    }
    // The result must be kept in a variable: the mark is let go when the RunMark is destroyed, so
    // an ignored result would leave a mark nobody holds.
    RunMark Mark() {
        return MarkThisRun(files, [this](const std::wstring& line) { lines.push_back(line); });
    }
    std::wstring MarkOf(std::uint32_t processId) { return RunMarksFolder(files) + RunMarkName(processId); }
    // A mark that an ended run of processId left.
    void LeftBy(std::uint32_t processId) { files.AddFile(MarkOf(processId), Machine::Content(kRunStart)); }

    fakes::CallLog log;
    FakeFileSystem files{log};
    std::vector<std::wstring> lines;
};

TEST_F(MarkThisRunTest, IsHeldWithTheRunsStartUntilItGoesAndTellsOtherCopiesTheRunGoesOn) {
    const std::wstring image = files.WaitingFolderOf(L"C:\\Xray\\") + L"RTG_IO_12_4242.dcm";
    files.AddFile(image, L"image");
    files.SetWriteTime(image, kWritten);
    {
        // The block around this variable stands for the run's life; its end lets go of the mark.
        const RunMark mark = Mark();
        EXPECT_TRUE(mark.IsHeld());
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        EXPECT_TRUE(files.HasDirectory(RunMarksFolder(files)));
        EXPECT_EQ(files.Content(MarkOf(4242)), Machine::Content(kRunStart));
        EXPECT_TRUE(files.HeldByAProcess(MarkOf(4242)));
        // Even when the process cannot be looked at, the mark says the run goes on.
        files.processStarts[4242] = IFileSystem::kStartNotKnown;
        EXPECT_TRUE(WorkingImageRunGoesOn(files, 4242, image));
        EXPECT_TRUE(ClaimingRunGoesOn(files, 4242, kRunStart));
        // One step of 100 ns off is already another run: a claim's start gets no tolerance.
        EXPECT_FALSE(ClaimingRunGoesOn(files, 4242, kRunStart + 1));  // an earlier run's claim
    }
    EXPECT_FALSE(files.HeldByAProcess(MarkOf(4242)));
    EXPECT_TRUE(files.HasFile(MarkOf(4242)));  // it tells that the run has ended
    // The process's start is still unreadable here, so these two answers come from the mark that
    // now lies unheld.
    EXPECT_FALSE(WorkingImageRunGoesOn(files, 4242, image));
    EXPECT_FALSE(ClaimingRunGoesOn(files, 4242, kRunStart));
}

TEST_F(MarkThisRunTest, AKillLetsGoOfIt) {
    const RunMark mark = Mark();
    ASSERT_TRUE(mark.IsHeld());
    // `mark` is still in scope, so no destructor has run: letting go must follow from the process
    // ending alone.
    files.Kill(4242);
    EXPECT_FALSE(files.HeldByAProcess(MarkOf(4242)));
    files.runningProcesses.insert(4242);  // the number given again to another user's process
    files.processStarts[4242] = IFileSystem::kStartNotKnown;
    EXPECT_FALSE(ClaimingRunGoesOn(files, 4242, kRunStart));
}

TEST_F(MarkThisRunTest, ReplacesTheMarkAnEarlierRunOfTheSameNumberLeft) {
    files.AddDirectory(RunMarksFolder(files));
    // Were the old content kept, the held mark would carry a start an hour early and disown this
    // run's own claims, which carry kRunStart.
    files.AddFile(MarkOf(4242), Machine::Content(kRunStart - 3600 * kSecond));
    const RunMark mark = Mark();
    EXPECT_TRUE(mark.IsHeld());
    EXPECT_EQ(files.Content(MarkOf(4242)), Machine::Content(kRunStart));
}

TEST_F(MarkThisRunTest, WaitsOutAnotherCopyReadingTheMarkAtThatMoment) {
    files.AddDirectory(RunMarksFolder(files));
    files.AddFile(MarkOf(4242), Machine::Content(kRunStart - 3600 * kSecond));
    // Another copy has the file open until the fake clock reaches 100; the check of the clock
    // below shows that the mark was waited for and not given up.
    files.Hold(MarkOf(4242), 100);
    const RunMark mark = Mark();
    EXPECT_TRUE(mark.IsHeld());
    EXPECT_EQ(files.Content(MarkOf(4242)), Machine::Content(kRunStart));
    EXPECT_GE(files.clock, 100u);
}

TEST_F(MarkThisRunTest, OneThatCannotBeMadeIsSaidAndAnEarlierRunsMarkOfTheNumberGoes) {
    files.AddDirectory(RunMarksFolder(files));
    LeftBy(4242);  // an earlier run's, with the same start even: it must not speak for this run
    // Making the mark now fails with error 5, whose text appears in the line expected below.
    files.holdError = 5;
    const RunMark mark = Mark();
    EXPECT_FALSE(mark.IsHeld());
    EXPECT_FALSE(files.HasFile(MarkOf(4242)));
    EXPECT_EQ(lines, std::vector<std::wstring>{L"This run's mark " + MarkOf(4242) +
                                               L" could not be made (System text 5.); other copies of the program tell "
                                               L"whether this run goes on by its process alone"});
    // its images are told by its process, as before marks
    EXPECT_TRUE(ClaimingRunGoesOn(files, 4242, kRunStart));
}

TEST_F(MarkThisRunTest, OneWhoseFolderCannotBeMadeIsSaid) {
    files.uncreatableDirectories.insert(L"c:\\users\\dr\\appdata\\local\\marvessa\\marvessa sirona sensorkoppling\\unfiled\\runs");
    const RunMark mark = Mark();
    EXPECT_FALSE(mark.IsHeld());
    // ASSERT and not EXPECT, as the next line reads lines[0] and would run past an empty vector.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"could not be made (System text 3.)"), std::wstring::npos) << testing::PrintToString(lines);
}

TEST_F(MarkThisRunTest, NoneIsMadeWithoutAnUnfiledFolder) {
    files.unfiledFolder.clear();
    const RunMark mark = Mark();
    EXPECT_FALSE(mark.IsHeld());
    EXPECT_EQ(lines, std::vector<std::wstring>{L"This run makes no mark: the system names no folder for local application data"});
    // rfind with position 0 matches at the beginning alone, so this says that no call starting
    // with files.Hold was made.
    for (const std::wstring& call : log.calls) EXPECT_NE(call.rfind(L"files.Hold", 0), 0u) << testing::PrintToString(call);
}

TEST_F(MarkThisRunTest, MarksOfEndedRunsGoOnceNothingNamesTheirProcessAndHeldOnesStay) {
    const std::wstring waiting = files.WaitingFolderOf(L"C:\\Xray\\");
    files.AddDirectory(RunMarksFolder(files));
    struct Left {
        std::uint32_t processId;
        std::function<void()> named;  // what still names it, if anything
        bool stays;
    };
    // A left mark is kept as long as something still names its process, since it is what tells
    // that this run has ended. The number may stand as the writer's in an image's name, plain,
    // announced or claimed by another run (105 inside a claim of 999), or as the claimer's (104),
    // in the waiting, unfiled or temporary folder.
    const Left marks[] = {
        {101, [] {}, false},
        {102, [&] { files.AddFile(waiting + L"RTG_IO_12_102.dcm"); }, true},
        {103, [&] { files.AddFile(waiting + L"RTG_IO_12_103_2.dcm" + std::wstring(kAnnouncedSuffix)); }, true},
        {104, [&] { files.AddFile(waiting + ClaimedName(L"RTG_IO_unfiled_12_20261214-100000.dcm", 104, kRunStart)); }, true},
        {105, [&] { files.AddFile(waiting + ClaimedName(L"RTG_IO_12_105.dcm", 999, kRunStart)); }, true},
        {106, [&] { files.AddFile(files.unfiledFolder + L"RTG_IO_7_106.dcm"); }, true},
        {107, [&] { files.AddFile(L"C:\\Temp\\RTG_IO_12_107.dcm"); }, true},
        // Names that carry the number otherwise name no run of it.
        {108, [&] { files.AddFile(waiting + L"RTG_IO_unfiled_108_20261214-100000.dcm"); }, false},
        {109, [&] { files.AddFile(L"C:\\Xray\\12\\RTG_IO_12_109.dcm"); }, false},
    };
    for (const Left& left : marks) {
        // Marks and names must all be in place before Mark() is called, because making this run's
        // mark also clears away the others.
        LeftBy(left.processId);
        left.named();
    }
    // A held mark needs no name to stay: its run may not have written an image yet.
    files.HoldAs(110, MarkOf(110), Machine::Content(kRunStart));  // a copy at work, nothing named yet
    files.AddFile(RunMarksFolder(files) + L"notes.txt");           // not a mark

    const RunMark mark = Mark();
    ASSERT_TRUE(mark.IsHeld());
    for (const Left& left : marks)
        EXPECT_EQ(files.HasFile(MarkOf(left.processId)), left.stays) << left.processId;
    EXPECT_TRUE(files.HasFile(MarkOf(110)));
    EXPECT_TRUE(files.HasFile(RunMarksFolder(files) + L"notes.txt"));
    EXPECT_TRUE(files.HasFile(MarkOf(4242)));
}

TEST_F(MarkThisRunTest, TheNamesAreLookedThroughOnlyWhenAMarkOfAnEndedRunIsThere) {
    files.AddDirectory(RunMarksFolder(files));
    files.HoldAs(110, MarkOf(110), Machine::Content(kRunStart));
    const RunMark mark = Mark();
    ASSERT_TRUE(mark.IsHeld());
    // These two listings look for names that keep a mark. With 110 held and no other mark there,
    // nothing could be removed and they are spared.
    EXPECT_FALSE(log.Has(L"files.ListEntries " + files.unfiledFolder + L"*"));
    EXPECT_FALSE(log.Has(L"files.ListEntries C:\\Temp\\RTG_IO_*"));
}

// --- what the filing makes of it ----------------------------------------------------------------

TEST(RunLivenessInTheFiling, AKilledRunsImagesWaitThoughAnotherUsersProcessHasItsNumberNow) {
    Machine m;
    // Everything up to and including the last backslash, so that file names can be appended
    // directly.
    const std::wstring waiting = m.image.substr(0, m.image.rfind(L'\\') + 1);
    const std::wstring claimedName = ClaimedName(L"RTG_IO_unfiled_12_20261214-100000.dcm", kOther, kRunStart);
    m.files.AddFile(waiting + claimedName, L"claimed");
    m.HoldsMark(kRunStart);
    // Neither image is on offer while 777 goes on: one is still its working image, the other its
    // claim.
    EXPECT_TRUE(WaitingImagesOf(m.files, waiting, L"12").empty());
    TidyWaitingFolder(m.files, waiting, [](const std::wstring&) {});
    EXPECT_TRUE(m.files.HasFile(waiting + claimedName));

    m.files.Kill(kOther);
    m.AnotherUsersProcessHasTheNumber();
    std::vector<std::wstring> lines;
    // The same call that left the claim alone above now gives the image back under its plain name,
    // with one line to say so.
    TidyWaitingFolder(m.files, waiting, [&lines](const std::wstring& line) { lines.push_back(line); });
    EXPECT_FALSE(m.files.HasFile(waiting + claimedName));
    EXPECT_EQ(lines.size(), 1u);
    std::vector<std::wstring> paths;
    for (const WaitingImage& image : WaitingImagesOf(m.files, waiting, L"12")) paths.push_back(image.path);
    // The order of the listing is not relied on. Sorted, the working image comes first, as the 1
    // after RTG_IO_ sorts before the u of unfiled.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::wstring>{m.image, waiting + L"RTG_IO_unfiled_12_20261214-100000.dcm"}));
}

}  // namespace
}  // namespace marvessa
