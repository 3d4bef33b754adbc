// Faults on an image's way that earlier filings got wrong: an image lost to a reused working name,
// filed twice after a try whose outcome was not known, filed out of order behind a server that
// did not answer, a half copy from another volume under a waiting name, a record dropped at
// close, images of an earlier version never mentioned, and a copy on its way taken for a stray.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "filing/filing_queue.h"
#include "filing/filing_work.h"
#include "filing/unfiled_images.h"
#include "fakes/dicom_writer.h"
#include "fakes/fakes.h"
#include "store/patient_folder.h"

namespace marvessa {
namespace {

const std::wstring kOutDir = L"\\\\nas\\xray\\";
const std::wstring kPatientFolder = L"\\\\nas\\xray\\12\\";
const auto kYes = [] { return true; };

std::wstring Filed(int n) { return kPatientFolder + L"Rtg12_" + std::to_wstring(n) + L".dcm"; }

// One run's worker and a window that tells the host of each filed image at once.
class ProgramRun {
public:
    explicit ProgramRun(fakes::FakeFileSystem& files, const std::wstring& outDir = kOutDir)
        : files_(files), lock_(log_), work_(files, lock_, [this](FilingEvent event) {
              events.push_back(std::move(event));
              return true;
          }) {
        work_.SetDestination({outDir, 12, true});
        work_.CheckDestination();
    }
    // Takes the events: each Filed image is told, and the telling answered (unless told is off).
    void Tell(bool answer = true) {
        for (const FilingEvent& event : std::exchange(events, {})) {
            all.push_back(event);
            if (event.kind != FilingEvent::Kind::Filed) continue;
            told.push_back(event.path);
            if (answer) work_.Told(event.source);
        }
    }
    std::vector<std::wstring> Lines() const {
        std::vector<std::wstring> lines;
        for (const FilingEvent& event : all)
            if (event.kind == FilingEvent::Kind::Log) lines.push_back(event.text);
        return lines;
    }
    FilingWork& Work() { return work_; }

    std::vector<FilingEvent> events;
    std::vector<FilingEvent> all;
    std::vector<std::wstring> told;

private:
    fakes::FakeFileSystem& files_;
    fakes::CallLog log_;
    fakes::FakeInstanceLock lock_;
    FilingWork work_;
};

class FilingFaultsTest : public testing::Test {
protected:
    FilingFaultsTest() {
        files.AddDirectory(L"\\\\nas\\xray");
        files.AddDirectory(L"C:\\Temp");
        waiting = files.WaitingFolderOf(kOutDir);
    }
    // A fresh export of this run, as the window's thread makes it.
    std::wstring Export(FilingQueue& queue, const std::string& marker) {
        const std::wstring path = queue.ExportPath(0);
        files.AddFile(path, fakes::WholeImage(marker));
        return path;
    }
    fakes::CallLog log;
    fakes::FakeFileSystem files{log};
    std::wstring waiting;
};

TEST_F(FilingFaultsTest, AWorkingNameIsNeverGivenTwiceInARunNorWhileAnyStateOfItLiesOnTheDisc) {
    fakes::FakeInstanceLock lock{log};
    FilingQueue queue{files, lock, FilingQueue::Threading::Inline};
    // An earlier process of this number left an announced record and a claim of its first names.
    files.AddFile(AnnouncedName(waiting + L"RTG_IO_12_4242.dcm"), L"record");
    files.AddFile(waiting + ClaimedName(L"RTG_IO_12_4242_2.dcm", 4242, 7), L"claimed");
    queue.Begin({kOutDir, 12, true});
    const std::wstring first = queue.ExportPath(0);
    EXPECT_EQ(first, waiting + L"RTG_IO_12_4242_3.dcm");
    // Its name is free again once it has gone; still never given again in this run.
    EXPECT_EQ(queue.ExportPath(0), waiting + L"RTG_IO_12_4242_4.dcm");
    files.RemoveFile(AnnouncedName(waiting + L"RTG_IO_12_4242.dcm"));
    EXPECT_EQ(queue.ExportPath(0), waiting + L"RTG_IO_12_4242_5.dcm");
}

// The names a look at a folder finds taken: every state of this process's own names for this
// patient, in any letter case, and nothing else.
TEST_F(FilingFaultsTest, WorkingNamesPassOverEveryStateOfTheirOwnNamesAndNoOtherName) {
    const struct {
        const wchar_t* entry;
        const wchar_t* first;  // the first name given
    } cases[] = {
        {nullptr, L"RTG_IO_12_4242.dcm"},
        {L"RTG_IO_12_4242.dcm", L"RTG_IO_12_4242_2.dcm"},
        {L"rtg_io_12_4242.DCM", L"RTG_IO_12_4242_2.dcm"},
        {L"RTG_IO_12_4242.dcm.claim-1092-7", L"RTG_IO_12_4242_2.dcm"},
        {L"RTG_IO_12_4242.dcm.filed-1092-7", L"RTG_IO_12_4242_2.dcm"},
        {L"RTG_IO_12_4242.dcm.announced", L"RTG_IO_12_4242_2.dcm"},
        {L"RTG_IO_12_42420.dcm", L"RTG_IO_12_4242.dcm"},  // another process's
        {L"RTG_IO_13_4242.dcm", L"RTG_IO_12_4242.dcm"},   // another patient's
        {L"RTG_IO_12_4242_2.dcm", L"RTG_IO_12_4242.dcm"},
    };
    for (const auto& c : cases) {
        fakes::FakeFileSystem folder{log};
        folder.AddDirectory(L"C:\\Temp");
        if (c.entry != nullptr) folder.AddFile(std::wstring(L"C:\\Temp\\") + c.entry, L"left");
        const WorkingNames names = WorkingNames::LookedAt(folder, L"C:\\Temp\\", L"12");
        int n = 1;
        EXPECT_EQ(names.Next(n), std::wstring(L"C:\\Temp\\") + c.first) << (c.entry ? c.entry : L"(none)");
    }
    // Past a name taken further on, and never one given already.
    files.AddFile(L"C:\\Temp\\RTG_IO_12_4242_2.dcm.announced", L"record");
    const WorkingNames names = WorkingNames::LookedAt(files, L"C:\\Temp\\", L"12");
    int n = 1;
    EXPECT_EQ(names.Next(n), L"C:\\Temp\\RTG_IO_12_4242.dcm");
    EXPECT_EQ(names.Next(n), L"C:\\Temp\\RTG_IO_12_4242_3.dcm");
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(WorkingNames().Next(n).empty()) << "no folder";
}

// A kept-back name is free only while no state of it lies on the disc: claimed, filed, announced,
// or on its way in from another volume. Another patient's or another number's name takes nothing.
TEST_F(FilingFaultsTest, KeptBackNamesPassOverEveryStateOfTheirOwnNamesAndNoOtherName) {
    const std::wstring stamp = L"20261215-090507";  // the fake's clock
    const std::wstring first = L"RTG_IO_unfiled_12_" + stamp + L".dcm";
    const std::wstring second = L"RTG_IO_unfiled_12_" + stamp + L"_2.dcm";
    const struct {
        std::wstring entry;
        std::wstring keptAs;
    } cases[] = {
        {L"", first},
        {first, second},
        {ClaimedName(first, 1092, 7), second},
        {FiledMarkName(first, 1092, 7), second},
        {first + L".announced", second},
        {L"~moving_" + first, second},
        {L"RTG_IO_UNFILED_12_" + stamp + L".DCM.CLAIM-1092-7", second},
        {second, first},
        {ClaimedName(second, 1092, 7), first},
        {L"RTG_IO_unfiled_123_" + stamp + L".dcm", first},  // another patient's
        {L"RTG_IO_unfiled_12_" + stamp + L"_12.dcm", first},
    };
    for (const auto& c : cases) {
        fakes::FakeFileSystem folder{log};
        folder.AddDirectory(L"C:\\Temp");
        const std::wstring waitingFolder = folder.WaitingFolderOf(kOutDir);
        if (!c.entry.empty()) folder.AddFile(waitingFolder + c.entry, L"left");
        folder.AddFile(L"C:\\Temp\\RTG_IO_12_4242.dcm", L"image");
        const MovedAside moved = MoveAsUnfiled(folder, L"C:\\Temp\\RTG_IO_12_4242.dcm", waitingFolder, L"12");
        EXPECT_EQ(moved.keptAs, waitingFolder + c.keptAs) << c.entry;
        EXPECT_EQ(folder.Content(waitingFolder + c.keptAs), L"image") << c.entry;
        if (!c.entry.empty()) {
            EXPECT_EQ(folder.Content(waitingFolder + c.entry), L"left") << c.entry;
        }
    }
    // A name set aside as not whole passes over them alike.
    const std::wstring notWhole = L"RTG_IO_notwhole_12_" + stamp + L".dcm";
    files.AddFile(waiting + L"~moving_" + notWhole, L"on its way");
    files.AddFile(L"C:\\Temp\\RTG_IO_12_4242.dcm", L"half");
    EXPECT_EQ(MoveAsNotWhole(files, L"C:\\Temp\\RTG_IO_12_4242.dcm", waiting, L"12").keptAs,
              waiting + L"RTG_IO_notwhole_12_" + stamp + L"_2.dcm");
}

// Another copy of the program claimed a kept-back image and files it while this run keeps its own
// image back in the same second: this run's gets a name of its own, so that copy's claim can be
// given back once it has ended, and both are filed in the order taken.
TEST_F(FilingFaultsTest, AnImageKeptBackNeverTakesTheNameOfAnImageAnotherCopyHasClaimed) {
    const std::wstring older = waiting + L"RTG_IO_unfiled_12_20261215-090507.dcm";
    const std::wstring claimed = waiting + ClaimedName(L"RTG_IO_unfiled_12_20261215-090507.dcm", 999, 77);
    files.AddFile(claimed, fakes::WholeImage("older"));
    files.SetAge(claimed, 60);
    files.runningProcesses.insert(999);
    files.processStarts[999] = 77;
    ProgramRun run(files);
    files.StopAnswering(kOutDir);
    const std::wstring fresh = waiting + L"RTG_IO_12_4242.dcm";
    files.AddFile(fresh, fakes::WholeImage("newer"));
    run.Work().FileImage(fresh, kYes);
    run.Tell();
    EXPECT_TRUE(files.HasFile(waiting + L"RTG_IO_unfiled_12_20261215-090507_2.dcm"));
    EXPECT_FALSE(files.HasFile(older)) << "the claimed image's name stays its own";

    files.Kill(999);  // that copy ends before it filed the image
    files.AnswerAgain(kOutDir);
    run.Work().FileWaitingImages(kYes);
    run.Tell();
    EXPECT_EQ(run.told, (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), fakes::WholeImage("older"));
    EXPECT_EQ(files.Content(Filed(2)), fakes::WholeImage("newer"));
    EXPECT_EQ(files.FilesIn(waiting), std::vector<std::wstring>{L"destination.txt"});
}

// A record whose delete fails is tried again later; meanwhile the next image is exported under
// a name of its own, and the record never touches it.
TEST_F(FilingFaultsTest, ARecordHeldUpNeverTakesTheNextImage) {
    fakes::FakeInstanceLock lock{log};
    FilingQueue queue{files, lock, FilingQueue::Threading::Inline};
    queue.Begin({kOutDir, 12, true});
    const std::wstring firstPath = Export(queue, "first");
    const std::wstring announced = AnnouncedName(firstPath);
    files.MakeUndeletable(announced);
    queue.FileImage(firstPath);
    for (const FilingEvent& event : queue.TakeEvents())
        if (event.kind == FilingEvent::Kind::Filed) queue.Told(event.source);
    ASSERT_TRUE(files.HasFile(announced));

    const std::wstring secondPath = Export(queue, "second");
    EXPECT_NE(secondPath, firstPath);
    files.MakeDeletable(announced);
    queue.FileImage(secondPath);
    EXPECT_EQ(files.Content(Filed(1)), fakes::WholeImage("first"));
    EXPECT_EQ(files.Content(Filed(2)), fakes::WholeImage("second"));
    EXPECT_FALSE(files.HasFile(announced));
}

// The rename to Rtg12_1.dcm is done on the server, the connection drops for longer than the
// wait-out: the outcome is not known. The next try finds the image filed and tells of it.
TEST_F(FilingFaultsTest, AFilingWhoseOutcomeWasNotKnownIsSearchedForAndNeverFiledTwice) {
    ProgramRun run(files);
    const std::wstring path = waiting + L"RTG_IO_12_4242.dcm";
    files.AddFile(path, fakes::WholeImage("first"));
    files.renameErrorAfterMoving = 64;  // ERROR_NETNAME_DELETED, after the rename was done
    // Look-ups of the filed name fail too, so the rename cannot be seen to have been done.
    files.FailLookUpsOf(Filed(1));
    run.Work().FileImage(path, kYes);
    run.Tell();
    EXPECT_TRUE(run.told.empty());
    ASSERT_TRUE(files.HasFile(Filed(1))) << "done on the server all the same";

    files.renameErrorAfterMoving = 0;
    files.AnswerLookUpsOf(Filed(1));
    run.Work().FileWaitingImages(kYes);
    run.Tell();
    EXPECT_EQ(run.told, std::vector<std::wstring>{Filed(1)});
    EXPECT_FALSE(files.HasFile(Filed(2))) << "filed once";
    EXPECT_EQ(files.FilesIn(waiting), std::vector<std::wstring>{L"destination.txt"});
}

// The destination does not answer when the new image comes: the images taken earlier are not
// overtaken; once it answers they are filed in the order taken.
TEST_F(FilingFaultsTest, ANewImageWaitsBehindTheImagesTakenBeforeItWhenTheServerDoesNotAnswer) {
    files.AddFile(waiting + L"RTG_IO_unfiled_12_20261214-100000.dcm", fakes::WholeImage("older"));
    files.SetAge(waiting + L"RTG_IO_unfiled_12_20261214-100000.dcm", 3600);
    ProgramRun run(files);
    files.StopAnswering(kOutDir);
    const std::wstring fresh = waiting + L"RTG_IO_12_4242.dcm";
    files.AddFile(fresh, fakes::WholeImage("newer"));
    run.Work().FileImage(fresh, kYes);
    run.Tell();
    EXPECT_FALSE(files.HasFile(Filed(1))) << "nothing filed past the older image";

    files.AnswerAgain(kOutDir);
    run.Work().FileWaitingImages(kYes);
    run.Tell();
    EXPECT_EQ(run.told, (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), fakes::WholeImage("older"));
    EXPECT_EQ(files.Content(Filed(2)), fakes::WholeImage("newer"));
}

// An earlier image lies filed, its filed mark still in the waiting folder: another copy of the
// program that still runs has not yet recorded its telling, or a copy that ended left the mark,
// which a scanner holds so it cannot be given back yet. An image this run takes meanwhile waits
// behind it, neither filed nor told. Once that copy has recorded its telling, the later image is
// filed and told; once the mark can be given back (the copy ended, or the scanner let go), this
// run tells of the earlier image first, never of the later one before it.
TEST_F(FilingFaultsTest, AFiledMarkNotYetRecordedHoldsBackTheImagesTakenAfterIt) {
    enum class Then { CopyRecords, CopyEnds, ScannerLetsGo };
    const struct {
        const char* what;
        bool copyRuns;
        Then then;
        std::vector<std::wstring> told;
    } cases[] = {
        {"another copy that runs records its telling", true, Then::CopyRecords, {Filed(2)}},
        {"another copy that runs ends before its telling is recorded", true, Then::CopyEnds, {Filed(1), Filed(2)}},
        {"a copy that ended left it, held by a scanner", false, Then::ScannerLetsGo, {Filed(1), Filed(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fakes::CallLog callLog;
        fakes::FakeFileSystem disc{callLog};
        disc.AddDirectory(L"\\\\nas\\xray\\12");
        disc.AddDirectory(L"C:\\Temp");
        const std::wstring folder = disc.WaitingFolderOf(kOutDir);
        disc.AddFile(Filed(1), fakes::WholeImage("earlier"));
        const std::wstring mark = folder + FiledMarkName(L"RTG_IO_12_4000.dcm", 4000, 7);
        disc.AddFile(mark, fakes::WholeImage("earlier"));
        disc.SetAge(mark, 60);
        if (c.copyRuns) {
            disc.runningProcesses.insert(4000);
            disc.processStarts[4000] = 7;
        } else {
            disc.Hold(mark, fakes::FakeFileSystem::kForGood);
        }
        ProgramRun run(disc);
        const std::wstring fresh = folder + L"RTG_IO_12_4242.dcm";
        disc.AddFile(fresh, fakes::WholeImage("later"));
        run.Work().FileImage(fresh, kYes);
        run.Tell();
        EXPECT_TRUE(run.told.empty()) << "nothing told past the earlier image";
        EXPECT_FALSE(disc.HasFile(Filed(2))) << "nothing filed past the earlier image";

        switch (c.then) {
            case Then::CopyRecords: ASSERT_TRUE(RecordAnnouncedImage(disc, mark, false)); break;
            case Then::CopyEnds: disc.Kill(4000); break;
            case Then::ScannerLetsGo: disc.Hold(mark, 0); break;
        }
        run.Work().FileWaitingImages(kYes);
        run.Tell();
        EXPECT_EQ(run.told, c.told);
        EXPECT_EQ(disc.Content(Filed(2)), fakes::WholeImage("later"));
        EXPECT_FALSE(disc.HasFile(Filed(3))) << "the earlier image is not filed again";
        EXPECT_EQ(disc.FilesIn(folder), std::vector<std::wstring>{L"destination.txt"});
    }
}

// A claim of a run that ended whose waiting name another image has taken meanwhile can never be
// given back: it holds back none of the images after it.
TEST_F(FilingFaultsTest, AClaimThatCanNeverBeGivenBackHoldsBackNothing) {
    const std::wstring name = L"RTG_IO_unfiled_12_20261214-100000.dcm";
    files.AddFile(waiting + ClaimedName(name, 4000, 7), fakes::WholeImage("claimed"));
    files.SetAge(waiting + ClaimedName(name, 4000, 7), 120);
    files.AddFile(waiting + name, fakes::WholeImage("kept under the same name"));
    files.SetAge(waiting + name, 60);
    ProgramRun run(files);
    const std::wstring fresh = waiting + L"RTG_IO_12_4242.dcm";
    files.AddFile(fresh, fakes::WholeImage("later"));
    run.Work().FileImage(fresh, kYes);
    run.Tell();
    EXPECT_EQ(run.told, (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), fakes::WholeImage("kept under the same name"));
    EXPECT_EQ(files.Content(Filed(2)), fakes::WholeImage("later"));
}

// An image moved into the unfiled folder from another volume (an export to the temporary
// directory on D:) goes through a name no image has: a copy cut short never lies under a waiting
// name, and the original is filed once.
TEST_F(FilingFaultsTest, AMoveFromAnotherVolumeCutShortLeavesNoHalfImageUnderAWaitingName) {
    files.tempPath = L"D:\\Temp\\";
    files.AddDirectory(L"D:\\Temp");
    files.StopAnswering(kOutDir);
    ProgramRun run(files);
    const std::wstring exported = L"D:\\Temp\\RTG_IO_12_4242.dcm";
    files.AddFile(exported, fakes::WholeImage("taken"));
    files.copiesComeShort = true;  // the copy is cut short
    run.Work().FileImage(exported, kYes);
    run.Tell();
    for (const std::wstring& name : files.FilesIn(waiting)) {
        if (name == L"destination.txt") continue;
        EXPECT_EQ(files.Content(waiting + name), fakes::WholeImage("taken")) << testing::PrintToString(name);
    }
    // The original stays whole until a whole copy lies in the unfiled folder: with the copy cut
    // short it is renamed, on its own volume, into its destination's folder of the stand-in there,
    // so that it is never left where nothing records its destination.
    const std::wstring standIn = L"D:\\Temp\\Marvessa Unfiled\\" + DestinationFolderName(kOutDir) + L"\\";
    std::vector<std::wstring> kept = files.FilesIn(standIn);
    std::erase(kept, L"destination.txt");
    ASSERT_EQ(kept.size(), 1u) << "the original, kept back in the stand-in";
    EXPECT_EQ(files.Content(standIn + kept[0]), fakes::WholeImage("taken"));
    EXPECT_FALSE(files.HasFile(exported));

    files.copiesComeShort = false;
    files.AnswerAgain(kOutDir);
    run.Work().FileWaitingImages(kYes);
    run.Tell();
    EXPECT_EQ(run.told, std::vector<std::wstring>{Filed(1)});
    EXPECT_EQ(files.Content(Filed(1)), fakes::WholeImage("taken"));
    EXPECT_FALSE(files.HasFile(Filed(2)));
}

// The window tells the host of what the close filed; the queue takes those answers after its
// Finish and records them before the close ends.
TEST_F(FilingFaultsTest, AnImageToldDuringTheCloseIsRecordedBeforeItEnds) {
    fakes::FakeInstanceLock lock{log};
    FilingQueue queue{files, lock, FilingQueue::Threading::Inline};
    queue.Begin({kOutDir, 12, true});
    queue.FileImage(Export(queue, "first"));
    EXPECT_TRUE(queue.Finish(1000));
    for (const FilingEvent& event : queue.TakeEvents())
        if (event.kind == FilingEvent::Kind::Filed) queue.Told(event.source);
    EXPECT_TRUE(queue.Finish(1000));
    EXPECT_EQ(files.FilesIn(waiting), std::vector<std::wstring>{L"destination.txt"});
}

TEST_F(FilingFaultsTest, ImagesOfAnEarlierVersionWithoutADestinationAreToldOfOnceARunAndNeverFiled) {
    files.AddFile(files.unfiledFolder + L"RTG_IO_unfiled_12_20261001-080000.dcm", fakes::WholeImage("old 1"));
    files.AddFile(files.unfiledFolder + L"RTG_IO_unfiled_12_20261002-080000.dcm", fakes::WholeImage("old 2"));
    files.AddFile(files.unfiledFolder + L"RTG_IO_unfiled_7_20261002-080000.dcm", fakes::WholeImage("other"));
    ProgramRun run(files);
    run.Work().FileWaitingImages(kYes);
    run.Work().FileWaitingImages(kYes);
    run.Tell();
    const std::vector<std::wstring> lines = run.Lines();
    const std::wstring told = L"2 images of patient 12 from an earlier version of the program wait for a person in " +
                              files.unfiledFolder;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::wstring& line) { return line.starts_with(told); }),
              1)
        << testing::PrintToString(lines);
    EXPECT_TRUE(run.told.empty());
    EXPECT_TRUE(files.HasFile(files.unfiledFolder + L"RTG_IO_unfiled_12_20261001-080000.dcm"));
}

// Our copy on its way keeps its source's time of writing, a day old for an image that waited a
// day: another filing into the folder meanwhile never takes it for one a crash left.
TEST_F(FilingFaultsTest, ACopyOnItsWayOfAnImageThatWaitedADayIsNoStray) {
    files.AddDirectory(kPatientFolder);
    const std::wstring onItsWay = kPatientFolder + L"~filing_Rtg12_1.dcm.20261215090500.tmp";
    files.AddFile(onItsWay, fakes::WholeImage("waited a day"));
    files.SetAge(onItsWay, 2 * 86400);
    files.AddFile(L"C:\\Temp\\image.dcm", fakes::WholeImage("another"));
    RunSettings settings;
    settings.OutDir = kOutDir;
    settings.PatientNr = 12;
    const FilingResult result = FileIntoPatientFolder(settings, files, L"C:\\Temp\\image.dcm", false);
    EXPECT_TRUE(result.filed);
    EXPECT_TRUE(result.strayCopies.empty()) << testing::PrintToString(result.strayCopies);
    EXPECT_TRUE(files.HasFile(onItsWay));
    // One begun more than a day ago is a crash's leftover.
    files.now.day = 17;
    EXPECT_EQ(FileIntoPatientFolder(settings, files, L"C:\\Temp\\image.dcm", false).strayCopies,
              std::vector<std::wstring>{onItsWay});
}

// A copy a crash left in the patient folder more than a day ago holds the same bytes as an image
// that still waits; while the server fails to compare it, whether its image lies filed or waits
// cannot be told. It stays where it is: kept back beside its image, it would be filed and told a
// second time. The next filing looks at it again and deletes it once it compares equal.
TEST_F(FilingFaultsTest, AnUnfinishedCopyThatCannotBeComparedNowStaysWhereItIsAndIsNeverToldASecondTime) {
    files.AddDirectory(kPatientFolder);
    const std::wstring stray = kPatientFolder + L"~filing_Rtg12_1.dcm.20261213090500-fa0.tmp";
    files.AddFile(stray, fakes::WholeImage("taken"));
    files.SetAge(stray, 2 * 86400);
    const std::wstring left = waiting + L"RTG_IO_12_4000.dcm";  // its run ended before the copy was renamed
    files.AddFile(left, fakes::WholeImage("taken"));
    files.SetAge(left, 2 * 86400);
    files.FailLookUpsOf(stray);
    ProgramRun run(files);
    run.Work().FileWaitingImages(kYes);
    run.Tell();
    EXPECT_EQ(run.told, std::vector<std::wstring>{Filed(1)});
    EXPECT_TRUE(files.HasFile(stray)) << "left for a later look";
    EXPECT_EQ(files.FilesIn(waiting), std::vector<std::wstring>{L"destination.txt"}) << "never kept beside its image";

    files.AnswerLookUpsOf(stray);
    const std::wstring fresh = waiting + L"RTG_IO_12_4242.dcm";
    files.AddFile(fresh, fakes::WholeImage("later"));
    run.Work().FileImage(fresh, kYes);
    run.Tell();
    EXPECT_EQ(run.told, (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(2)), fakes::WholeImage("later"));
    EXPECT_FALSE(files.HasFile(Filed(3)));
    EXPECT_FALSE(files.HasFile(stray)) << "its image lies filed under the name it was meant for";
}

// A run moved an image kept back in the unfiled folder's stand-in (the system disc was full) into
// the unfiled folder on another volume, a copy, and was killed after the copy got its kept-back
// name, before the original went. The next run files the image once and tells of it once; an
// image of the stand-in written at the same moment with other bytes is an image of its own.
TEST_F(FilingFaultsTest, TheOriginalAMoveFromTheStandInLeftBesideItsCopyIsNeitherFiledNorToldASecondTime) {
    files.tempPath = L"D:\\Temp\\";
    const std::wstring standIn = L"D:\\Temp\\Marvessa Unfiled\\" + DestinationFolderName(kOutDir) + L"\\";
    files.AddDirectory(standIn);
    files.AddFile(standIn + L"destination.txt", files.Content(waiting + L"destination.txt"));
    const std::wstring original = standIn + L"RTG_IO_12_4000.dcm";
    const std::wstring copy = waiting + L"RTG_IO_unfiled_12_20261215-090300.dcm";
    const std::wstring other = standIn + L"RTG_IO_12_4000_2.dcm";
    files.AddFile(original, fakes::WholeImage("moved"));
    files.AddFile(copy, fakes::WholeImage("moved"));
    files.AddFile(other, fakes::WholeImage("taken as well"));
    for (const std::wstring& path : {original, copy, other}) files.SetAge(path, 120);
    ProgramRun run(files);
    run.Work().FileWaitingImages(kYes);
    run.Tell();
    EXPECT_EQ(run.told, (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), fakes::WholeImage("moved"));
    EXPECT_EQ(files.Content(Filed(2)), fakes::WholeImage("taken as well"));
    EXPECT_FALSE(files.HasFile(Filed(3)));
    EXPECT_EQ(files.FilesIn(waiting), std::vector<std::wstring>{L"destination.txt"});
    EXPECT_EQ(files.FilesIn(standIn), std::vector<std::wstring>{L"destination.txt"});
}

}  // namespace
}  // namespace marvessa
