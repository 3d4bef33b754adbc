// Images that wait in the unfiled folder for their patient's folder: which names are this
// patient's, the order they are filed in, and when they are filed (at start-up, before each image
// the program files, by the queue's own retry while they wait) against runs, boxes and the closing.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "filing/unfiled_layout.h"
#include "filing/waiting_images.h"
#include "fakes/dicom_writer.h"
#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FakeFileSystem;
using fakes::FakePlatform;
using fakes::FormFixture;

const std::wstring kUnfiled = L"C:\\Users\\dr\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";
const std::wstring kFolder = L"C:\\Xray\\12\\";
// The folder of the images that wait for C:\Xray\, and that of another practice's destination.
const std::wstring kWaiting = kUnfiled + DestinationFolderName(L"C:\\Xray\\") + L"\\";
const std::wstring kOtherWaiting = kUnfiled + DestinationFolderName(L"\\\\nas\\training\\") + L"\\";
const std::wstring kKept1 = kWaiting + L"RTG_IO_unfiled_12_20261214-100000.dcm";
const std::wstring kKept2 = kWaiting + L"RTG_IO_unfiled_12_20261214-100000_2.dcm";
const std::wstring kKept3 = kWaiting + L"RTG_IO_unfiled_12_20261214-110000.dcm";
const std::wstring kOtherPatient = kWaiting + L"RTG_IO_unfiled_123_20261214-090000.dcm";
const std::wstring kUnknown = kWaiting + L"RTG_IO_unfiled_unknown_20261214-090000.dcm";
const std::wstring kDeadWorking = kWaiting + L"RTG_IO_12_777.dcm";     // its process has ended
const std::wstring kLiveWorking = kWaiting + L"RTG_IO_12_888.dcm";     // its process still runs
const std::wstring kOwnWorking = kWaiting + L"RTG_IO_12_4242_2.dcm";   // this process's
// Kept by an earlier build, which recorded no destination; and one kept for another destination.
const std::wstring kNoDestination = kUnfiled + L"RTG_IO_unfiled_12_20261214-080000.dcm";
const std::wstring kOtherDestination = kOtherWaiting + L"RTG_IO_unfiled_12_20261214-080000.dcm";

// The name this process (4242, started at 1 in the fake) claims a waiting image under.
std::wstring Claimed(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\') + 1;
    return path.substr(0, slash) + ClaimedName(path.substr(slash), 4242, 1);
}
const std::wstring kInvalidDestination =
    L"The destination directory is invalid!\r\rIn the System register, choose a valid destination xray directory!";

std::wstring Filed(int n) { return kFolder + L"Rtg12_" + std::to_wstring(n) + L".dcm"; }

// --- names ----------------------------------------------------------------------------------

struct NameCase {
    std::wstring name;
    bool waits;
    std::wstring stamp = L"";
    std::optional<std::uint32_t> processId = std::nullopt;
    std::uint32_t n = 1;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << testing::PrintToString(c.name); }
};

class WaitingNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(WaitingNameTest, OnlyThisPatientsKeptBackAndWorkingNamesWait) {
    const NameCase& c = GetParam();
    const std::optional<WaitingName> read = ReadWaitingName(c.name, L"12");
    ASSERT_EQ(read.has_value(), c.waits);
    if (!read) return;
    EXPECT_EQ(read->stamp, c.stamp);
    EXPECT_EQ(read->processId, c.processId);
    EXPECT_EQ(read->n, c.n);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WaitingNameTest,
    testing::Values(NameCase{L"RTG_IO_unfiled_12_20261215-090507.dcm", true, L"20261215-090507"},
                    NameCase{L"RTG_IO_unfiled_12_20261215-090507_3.dcm", true, L"20261215-090507", std::nullopt, 3},
                    NameCase{L"rtg_io_UNFILED_12_20261215-090507.DCM", true, L"20261215-090507"},
                    NameCase{L"RTG_IO_12_4242.dcm", true, L"", 4242u},
                    NameCase{L"RTG_IO_12_4242_2.dcm", true, L"", 4242u, 2},
                    // Another patient's, the unknown patient's and every other shape wait for no one here.
                    NameCase{L"RTG_IO_unfiled_123_20261215-090507.dcm", false},
                    NameCase{L"RTG_IO_unfiled_1_20261215-090507.dcm", false},
                    NameCase{L"RTG_IO_unfiled_012_20261215-090507.dcm", false},
                    NameCase{L"RTG_IO_unfiled_unknown_20261215-090507.dcm", false},
                    NameCase{L"RTG_IO_123_4242.dcm", false},
                    NameCase{L"RTG_IO_tmp.dcm", false},
                    NameCase{L"RTG_IO_12_.dcm", false},
                    NameCase{L"RTG_IO_12_42x.dcm", false},
                    NameCase{L"RTG_IO_12_99999999999.dcm", false},
                    NameCase{L"RTG_IO_unfiled_12_2026121-090507.dcm", false},
                    NameCase{L"RTG_IO_unfiled_12_20261215_090507.dcm", false},
                    NameCase{L"RTG_IO_unfiled_12_20261215-090507_1.dcm", false},
                    NameCase{L"RTG_IO_unfiled_12_20261215-090507.dcm.tmp", false},
                    NameCase{L"RTG_IO_unfiled_12_20261215-090507.txt", false},
                    NameCase{L"Rtg12_1.dcm", false}));

TEST(WaitingImagesOfTest, AreThisPatientsInTheOrderTheyWereTakenWithoutRunningProcessesWorkingImages) {
    FakePlatform p;
    p.files.WaitingFolderOf(L"C:\\Xray\\");
    const std::wstring claimedByAnother = kWaiting + ClaimedName(L"RTG_IO_unfiled_12_20261214-120000.dcm", 888, 1);
    for (const std::wstring& path :
         {kKept3, kKept2, kKept1, kOtherPatient, kUnknown, kDeadWorking, kLiveWorking, kOwnWorking, claimedByAnother})
        p.files.AddFile(path, path);
    p.files.runningProcesses.insert(888);
    p.files.SetAge(kDeadWorking, 3600);  // exported an hour before the others were kept back
    std::vector<std::wstring> paths;
    for (const WaitingImage& image : WaitingImagesOf(p.files, kWaiting, L"12")) paths.push_back(image.path);
    EXPECT_EQ(paths, (std::vector<std::wstring>{kDeadWorking, kKept1, kKept2, kKept3}));
}

TEST(WaitingImagesOfTest, AWorkingImageWhoseProcessNumberWasGivenAgainToALaterProcessWaits) {
    FakePlatform p;
    p.files.WaitingFolderOf(L"C:\\Xray\\");
    p.files.AddFile(kLiveWorking, L"image");
    p.files.runningProcesses.insert(888);
    p.files.SetWriteTime(kLiveWorking, 5000000000);
    p.files.processStarts[888] = 5000000000 + 10 * 10000000ull;  // started 10 s after the image was written
    EXPECT_EQ(WaitingImagesOf(p.files, kWaiting, L"12").size(), 1u);
    p.files.processStarts[888] = 5000000000 - 10000000ull;  // started before: still at work on it
    EXPECT_TRUE(WaitingImagesOf(p.files, kWaiting, L"12").empty());
    p.files.processStarts[888] = IFileSystem::kStartNotKnown;  // another user's, which cannot be looked at
    EXPECT_TRUE(WaitingImagesOf(p.files, kWaiting, L"12").empty());
}

// --- the form files them --------------------------------------------------------------------

class WaitingImagesTest : public FormFixture {
protected:
    WaitingImagesTest() { files.WaitingFolderOf(L"C:\\Xray\\"); }
    // A waiting image is read whole before it is filed: each is a whole image marked by its text.
    void AddWaiting(const std::wstring& path, const std::wstring& marker) { files.AddFile(path, Img(marker)); }
    static std::wstring Img(const std::wstring& marker) {
        if (marker.starts_with(L"image ")) return marker;  // the fake vendor's export, whole as it came
        return fakes::WholeImage(std::string(marker.begin(), marker.end()));
    }
    // What is left in the destination's folder, its record aside.
    std::vector<std::wstring> LeftWaiting() const {
        std::vector<std::wstring> names = files.FilesIn(kWaiting);
        std::erase(names, L"destination.txt");
        return names;
    }
    std::vector<std::wstring> Announced() const {
        std::vector<std::wstring> paths;
        for (const auto& m : host.SentWith(Id(L"XRAY_NEW_IMAGE"))) paths.push_back(m.atomText.value_or(L""));
        return paths;
    }
    void StartShown(const std::wstring& arguments = L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\") {
        Start(arguments);
        form.EnableDebugView();
        form.FormShow();
    }
};

TEST_F(WaitingImagesTest, AtStartUpThisPatientsImagesAreFiledInOrderAnnouncedAndLoggedAndNoOtherIsTouched) {
    AddWaiting(kKept3, L"third");
    AddWaiting(kKept1, L"first");
    AddWaiting(kKept2, L"second");
    AddWaiting(kOtherPatient, L"other patient");
    AddWaiting(kUnknown, L"unknown patient");
    AddWaiting(kLiveWorking, L"another copy at work");
    AddWaiting(kNoDestination, L"kept by an earlier build");
    files.WaitingFolderOf(L"\\\\nas\\training\\");
    AddWaiting(kOtherDestination, L"kept for another practice");
    files.runningProcesses.insert(888);

    StartShown();

    EXPECT_EQ(files.Content(Filed(1)), Img(L"first"));
    EXPECT_EQ(files.Content(Filed(2)), Img(L"second"));
    EXPECT_EQ(files.Content(Filed(3)), Img(L"third"));
    EXPECT_FALSE(files.HasFile(Filed(4)));
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2), Filed(3)}));
    for (const auto& m : host.SentWith(Id(L"XRAY_NEW_IMAGE"))) EXPECT_EQ(m.wParam, 12u);
    EXPECT_EQ(LeftWaiting().size(), 3u) << testing::PrintToString(LeftWaiting());
    for (const std::wstring& left : {kOtherPatient, kUnknown, kLiveWorking, kNoDestination, kOtherDestination})
        EXPECT_TRUE(files.HasFile(left)) << testing::PrintToString(left);
    EXPECT_FALSE(files.HasDirectory(L"C:\\Xray\\123"));
    EXPECT_NE(std::find(view.listLines.begin(), view.listLines.end(), L"Waiting image " + kKept1 + L" filed as " + Filed(1)),
              view.listLines.end());
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_FALSE(RetryWaiting()) << "none of this patient's images waits any more: no retry is due";
}

TEST_F(WaitingImagesTest, WithoutAPatientNothingIsFiled) {
    AddWaiting(kWaiting + L"RTG_IO_unfiled_0_20261214-100000.dcm", L"patient 0");
    StartShown(L"HWND=4660 OUTDIR=C:\\Xray\\");
    EXPECT_FALSE(RetryWaiting()) << "without a patient no retry is ever due";
    EXPECT_TRUE(Announced().empty());
    EXPECT_TRUE(files.HasFile(kWaiting + L"RTG_IO_unfiled_0_20261214-100000.dcm"));
}

TEST_F(WaitingImagesTest, AnIdenticalCopyInThePatientFolderCountsAsFiledIsAnnouncedAndTheWaitingCopyGoes) {
    files.AddDirectory(kFolder);
    files.AddFile(Filed(1), Img(L"first"));  // filed by an earlier run that ended before it deleted its source
    AddWaiting(kKept1, L"first");
    AddWaiting(kKept2, L"second");

    StartShown();

    EXPECT_FALSE(files.HasFile(kKept1));
    EXPECT_EQ(files.Content(Filed(2)), Img(L"second"));
    EXPECT_FALSE(files.HasFile(Filed(3)));
    // The earlier run may have ended before it told the host: it is told now.
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_TRUE(LeftWaiting().empty()) << testing::PrintToString(LeftWaiting());
}

TEST_F(WaitingImagesTest, AFiledCopyIsFoundByItsContentAloneWhateverItsTimeOfWriting) {
    files.AddDirectory(kFolder);
    files.AddFile(Filed(1), Img(L"other image"));
    files.AddFile(Filed(2), Img(L"first"));  // the same image, its time of writing read long after
    files.SetAge(Filed(2), 7200);
    AddWaiting(kKept1, L"first");
    StartShown();
    EXPECT_FALSE(files.HasFile(Filed(3)));
    EXPECT_EQ(Announced(), std::vector<std::wstring>{Filed(2)});
    EXPECT_TRUE(LeftWaiting().empty());
}

TEST_F(WaitingImagesTest, AWaitingCopyThatCannotBeDeletedAfterItsFilingIsNeverFiledOrAnnouncedAgain) {
    AddWaiting(kKept1, L"first");
    files.MakeUndeletable(AnnouncedName(kKept1));
    StartShown();
    EXPECT_EQ(Announced(), std::vector<std::wstring>{Filed(1)});
    EXPECT_TRUE(files.HasFile(AnnouncedName(kKept1)));  // the record that it was told

    EXPECT_FALSE(RetryWaiting()) << "nothing waits: the queue does not try again by itself";
    form.Button2Click();  // the next image: its filing looks at what waits first
    EXPECT_EQ(files.Content(Filed(2)), L"image 1") << "the told image is never filed again";
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));

    files.MakeDeletable(AnnouncedName(kKept1));
    form.Button2Click();
    EXPECT_TRUE(LeftWaiting().empty()) << testing::PrintToString(LeftWaiting());
    EXPECT_EQ(files.Content(Filed(3)), L"image 2");
    EXPECT_FALSE(files.HasFile(Filed(4)));
}

TEST_F(WaitingImagesTest, AWorkingImageOfAnEndedRunIsFiledOnlyWhenItIsAWholeImage) {
    const std::wstring whole = kWaiting + L"RTG_IO_12_777.dcm";
    const std::wstring cut = kWaiting + L"RTG_IO_12_777_2.dcm";
    files.AddFile(whole, fakes::WholeImage("first"));
    files.AddFile(cut, fakes::CutShort(fakes::WholeImage("second")));
    files.SetAge(whole, 60);
    StartShown();

    EXPECT_EQ(files.Content(Filed(1)), fakes::WholeImage("first"));
    EXPECT_FALSE(files.HasFile(Filed(2)));
    EXPECT_EQ(Announced(), std::vector<std::wstring>{Filed(1)});
    const std::wstring aside = kWaiting + L"RTG_IO_notwhole_12_20261215-090507.dcm";
    ASSERT_EQ(LeftWaiting(), std::vector<std::wstring>{L"RTG_IO_notwhole_12_20261215-090507.dcm"});
    EXPECT_EQ(files.Content(aside), fakes::CutShort(fakes::WholeImage("second")));
    EXPECT_TRUE(std::any_of(view.listLines.begin(), view.listLines.end(), [&](const std::wstring& line) {
        return line.starts_with(L"Working image " + cut + L" of an earlier run is not a whole image (") &&
               line.ends_with(L"; set aside as " + aside + L", never filed");
    })) << testing::PrintToString(view.listLines);

    EXPECT_FALSE(RetryWaiting()) << "set aside for good: nothing waits";
    EXPECT_EQ(Announced().size(), 1u);
    EXPECT_TRUE(files.HasFile(aside));
}

TEST_F(WaitingImagesTest, ARetryThatFailsStopsAtTheFirstImageQuietlyAndLogsTheReasonOnce) {
    AddWaiting(kKept1, L"first");
    AddWaiting(kKept2, L"second");
    files.copyError = 112;  // the share is full
    StartShown();
    EXPECT_TRUE(RetryWaiting());
    EXPECT_TRUE(RetryWaiting());

    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_TRUE(Announced().empty());
    EXPECT_EQ(log.Count(L"files.Copy " + Claimed(kKept2) + L" -> " + kFolder + L"~filing_Rtg12_1.dcm.20261215090507-1092.tmp"), 0u);
    EXPECT_EQ(log.Count(L"files.Copy " + Claimed(kKept1) + L" -> " + kFolder + L"~filing_Rtg12_1.dcm.20261215090507-1092.tmp"), 3u);
    EXPECT_TRUE(files.HasFile(kKept1));  // its claim given back
    const auto failures = std::count_if(view.listLines.begin(), view.listLines.end(), [](const std::wstring& line) {
        return line.rfind(L"Waiting image " + kKept1 + L" not filed yet: ", 0) == 0;
    });
    EXPECT_EQ(failures, 1);

    files.copyError = 0;
    EXPECT_TRUE(RetryWaiting());
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_TRUE(LeftWaiting().empty());
}

TEST_F(WaitingImagesTest, AnImageClaimedByAnotherCopyOfTheProgramIsLeftToItUntilThatCopyEnds) {
    // Another copy (in another session, say, whose lock this one never sees) claimed it.
    const std::wstring claimedByAnother = kWaiting + ClaimedName(L"RTG_IO_unfiled_12_20261214-100000.dcm", 999, 77);
    AddWaiting(claimedByAnother, L"first");
    AddWaiting(kKept2, L"second");
    files.runningProcesses.insert(999);
    files.processStarts[999] = 77;
    instanceLock.nextOutcome = LockOutcome::Unavailable;  // no lock can be had: the claim is what counts
    StartShown();
    EXPECT_EQ(Announced(), std::vector<std::wstring>{Filed(1)});
    EXPECT_EQ(files.Content(Filed(1)), Img(L"second"));
    EXPECT_TRUE(files.HasFile(claimedByAnother));

    EXPECT_FALSE(RetryWaiting()) << "an image another copy claimed does not wait for this one";

    files.processStarts[999] = 88;  // its number now belongs to a later process: the claimer ended
    form.Button2Click();  // the next image's filing looks at what waits first
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2), Filed(3)}));
    EXPECT_EQ(files.Content(Filed(2)), Img(L"first"));
    EXPECT_EQ(files.Content(Filed(3)), L"image 1");
    EXPECT_TRUE(LeftWaiting().empty()) << testing::PrintToString(LeftWaiting());
}

TEST_F(WaitingImagesTest, AClaimOfACopyThatEndedWhichCouldNotBeGivenBackYetHoldsBackTheImagesAfterIt) {
    const std::wstring claimedByEnded = kWaiting + ClaimedName(L"RTG_IO_unfiled_12_20261214-100000.dcm", 999, 77);
    AddWaiting(claimedByEnded, L"first");  // its copy was killed while it filed it
    files.Hold(claimedByEnded, FakeFileSystem::kForGood);  // a scanner has it open: it cannot be given back
    StartShown();
    form.Button2Click();
    EXPECT_TRUE(Announced().empty()) << "the new image never goes before the image taken earlier";
    EXPECT_TRUE(files.HasFile(claimedByEnded));

    files.Hold(claimedByEnded, 0);  // let go
    EXPECT_TRUE(RetryWaiting());
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), Img(L"first"));
    EXPECT_EQ(files.Content(Filed(2)), L"image 1");
}

TEST_F(WaitingImagesTest, AClaimOfThisRunThatCouldNotBeGivenBackIsTakenUpAgainBeforeTheImagesAfterIt) {
    AddWaiting(kKept1, L"first");
    files.Hold(Claimed(kKept1), FakeFileSystem::kForGood);  // a scanner opens the claimed name at once
    StartShown();
    EXPECT_TRUE(Announced().empty());
    ASSERT_TRUE(files.HasFile(Claimed(kKept1))) << "neither read nor given back";

    files.Hold(Claimed(kKept1), 0);  // let go
    form.Button2Click();
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), Img(L"first"));
    EXPECT_EQ(files.Content(Filed(2)), L"image 1");
    EXPECT_TRUE(LeftWaiting().empty()) << testing::PrintToString(LeftWaiting());
}

TEST_F(WaitingImagesTest, AClaimOfThisRunWhoseImageLiesFiledIsNeverFiledOrToldAgain) {
    AddWaiting(kKept1, L"first");
    // Filed, but its mark cannot be made nor its record: it stays under this run's claim.
    files.beforeMove = [&](const std::wstring& to) {
        if (to.find(L".filed-") != std::wstring::npos || to.ends_with(L".announced")) files.Hold(Claimed(kKept1), 3000);
    };
    StartShown();
    EXPECT_EQ(Announced(), std::vector<std::wstring>{Filed(1)});
    ASSERT_TRUE(files.HasFile(Claimed(kKept1)));
    form.Button2Click();
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(2)), L"image 1");
    EXPECT_FALSE(files.HasFile(Filed(3)));
}

TEST_F(WaitingImagesTest, AWorkingImageThatALaterRunOfItsNumberMayHaveWrittenHoldsBackTheImagesAfterIt) {
    // Left by a run that was killed; the system gave its number to a run that began a second later,
    // which may as well have written it (times kept in 2 s steps): neither is told apart.
    AddWaiting(kLiveWorking, L"first");
    files.SetWriteTime(kLiveWorking, 5000000000);
    files.runningProcesses.insert(888);
    files.processStarts[888] = 5000000000 + 10000000ull;
    StartShown();
    form.Button2Click();
    EXPECT_TRUE(Announced().empty()) << "the new image never goes before one that may have been taken earlier";
    EXPECT_TRUE(files.HasFile(kLiveWorking));

    files.Kill(888);  // the later run ends: the image waits, and goes first
    EXPECT_TRUE(RetryWaiting());
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), Img(L"first"));
    EXPECT_EQ(files.Content(Filed(2)), L"image 1");
}

TEST_F(WaitingImagesTest, AnImageKeptBackIsFiledByTheNextRetryOnceTheFolderCanBeWrittenWithoutAClick) {
    StartShown();
    files.copyError = 5;  // access denied on the share for a while
    form.Button2Click();
    const std::wstring kept = kWaiting + L"RTG_IO_unfiled_12_20261215-090507.dcm";
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_TRUE(dialogs.warnings[0].ends_with(
        L"System text 5.\r\rThe image is kept as " + kept +
        L"\r\rIt will be filed into the patient folder by itself as soon as the folder can be reached and written."))
        << testing::PrintToString(dialogs.warnings[0]);
    EXPECT_TRUE(Announced().empty());

    EXPECT_TRUE(RetryWaiting());  // still denied: no box
    EXPECT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_TRUE(Announced().empty());

    files.copyError = 0;
    EXPECT_TRUE(RetryWaiting());
    EXPECT_EQ(Announced(), std::vector<std::wstring>{Filed(1)});
    EXPECT_EQ(files.Content(Filed(1)), L"image 1");
    EXPECT_FALSE(files.HasFile(kept));
    EXPECT_EQ(dialogs.warnings.size(), 1u);
}

TEST_F(WaitingImagesTest, ImagesTakenEarlierAreFiledBeforeTheNewImage) {
    StartShown();
    files.copyError = 5;
    form.Button2Click();  // image 1 kept back
    files.copyError = 0;
    form.Button2Click();  // image 2: image 1 goes first
    EXPECT_EQ(files.Content(Filed(1)), L"image 1");
    EXPECT_EQ(files.Content(Filed(2)), L"image 2");
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
}

TEST_F(WaitingImagesTest, AMissingDestinationAtStartUpFilesNothingIntoTheTemporaryDirectoryAndFilesOnceItIsThere) {
    files.RemoveDirectory(L"C:\\Xray");
    StartShown();
    EXPECT_EQ(dialogs.warnings, std::vector<std::wstring>{kInvalidDestination});
    EXPECT_EQ(settings.OutDir, L"C:\\Xray\\");
    EXPECT_FALSE(files.HasDirectory(L"C:\\Xray"));  // never made by the program

    form.EnableDebugView();
    form.Button2Click();
    const std::wstring kept = kWaiting + L"RTG_IO_unfiled_12_20261215-090507.dcm";
    // No box stands before the next exposure: the operator is told once, and the window shows
    // what waits for which folder.
    EXPECT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(std::count_if(view.listLines.begin(), view.listLines.end(), [&](const std::wstring& line) {
                  return line.starts_with(L"The destination directory C:\\Xray\\ cannot be reached!\r\rThe image is kept as " +
                                          kept + L"\r\rIt will be filed");
              }),
              1);
    EXPECT_EQ(view.label1, L"Outdir: C:\\Xray\\   (1 image waits for C:\\Xray\\12\\)");
    form.Button2Click();
    EXPECT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(view.label1, L"Outdir: C:\\Xray\\   (2 images wait for C:\\Xray\\12\\)");
    EXPECT_FALSE(files.HasDirectory(L"C:\\Xray"));
    EXPECT_TRUE(files.FilesIn(L"C:\\Temp").empty());
    EXPECT_FALSE(files.HasDirectory(L"C:\\Temp\\12"));

    EXPECT_TRUE(RetryWaiting());
    EXPECT_TRUE(Announced().empty());

    files.AddDirectory(L"C:\\Xray");  // the server is back
    EXPECT_TRUE(RetryWaiting());
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(files.Content(Filed(1)), L"image 1");
    EXPECT_EQ(files.Content(Filed(2)), L"image 2");
    EXPECT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(view.label1, L"Outdir: C:\\Xray\\");
}

TEST_F(WaitingImagesTest, NoDestinationGivenKeepsEveryImageBack) {
    StartShown(L"PNR=12 HWND=4660");
    form.Button2Click();
    ASSERT_EQ(dialogs.warnings.size(), 2u);
    EXPECT_EQ(dialogs.warnings[1].rfind(L"No destination directory was given!\r\rThe image is kept as ", 0), 0u);
    EXPECT_TRUE(files.FilesIn(L"C:\\Temp").empty());
    EXPECT_FALSE(files.HasDirectory(L"C:\\Temp\\12"));
    EXPECT_TRUE(RetryWaiting());
    EXPECT_TRUE(Announced().empty());
}

TEST_F(WaitingImagesTest, TheSessionEndingWhileTheHostHearsOfOneImageStillAnnouncesEveryImageFiledBeforeTheEnd) {
    AddWaiting(kKept1, L"first");
    AddWaiting(kKept2, L"second");
    Start(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    host.busy = true;  // the host takes its time over each image
    host.answersWithinMs = 1000;
    form.FormShow();
    ASSERT_TRUE(host.HasMessage());
    EXPECT_EQ(Announced(), std::vector<std::wstring>{Filed(1)});
    form.SessionEnds();  // the session ends while the host has the first image
    EXPECT_EQ(Announced(), (std::vector<std::wstring>{Filed(1), Filed(2)}));
    EXPECT_EQ(host.sent.back().message, Id(L"XRAY_TRANSFERRED"));
    EXPECT_EQ(host.SentWith(Id(L"XRAY_TRANSFERRED")).size(), 1u);
}

TEST_F(WaitingImagesTest, OnceTheCloseHasBegunNoMoreWaitingImagesAreBegun) {
    AddWaiting(kKept1, L"first");
    Start(L"PNR=12 HWND=4660 OUTDIR=C:\\Xray\\");
    form.CloseRequested();
    EXPECT_FALSE(RetryWaiting()) << "no retry once the close has reached the queue";
    EXPECT_TRUE(files.HasFile(kKept1));  // waits for the next run
    EXPECT_TRUE(Announced().empty());
}

// When the queue's own retry of the waiting images comes: it files them at once, whatever the
// window does (a run, a box, the settings dialog, a tick, a close waiting for the work), and the
// host hears of them once the window's work has ended, never from inside it; once the close has
// reached the queue no retry comes.
struct ScheduleCase {
    const char* what;
    // Arranges that the retry comes at the given moment (fire() makes it).
    std::function<void(FakePlatform& p, TfrmVxRTGSironaSensorMain& form, const std::function<void()>& fire)> arrange;
    bool retried;              // a retry was still due then
    bool filedAtTheRetry;
    bool announcedAtTheRetry;  // the window was free to tell the host at once
    bool filedAfter;           // once the work has ended
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.what; }

class WaitingImagesScheduleTest : public WaitingImagesTest, public testing::WithParamInterface<ScheduleCase> {};

TEST_P(WaitingImagesScheduleTest, TheRetryFilesAtOnceAndTheHostHearsOnceTheWorkHasEnded) {
    AddWaiting(kKept1, L"waiting");
    files.copyError = 112;  // the try at start-up fails: the image still waits
    StartShown();
    ASSERT_TRUE(files.HasFile(kKept1));
    files.copyError = 0;
    bool fired = false;
    bool retried = false;
    bool filedAtTheRetry = false;
    std::size_t announcedAtTheRetry = 0;
    const auto fire = [&] {
        fired = true;
        retried = RetryWaiting();
        filedAtTheRetry = files.HasFile(Filed(1));
        announcedAtTheRetry = Announced().size();
    };
    GetParam().arrange(*this, form, fire);
    ASSERT_TRUE(fired);
    EXPECT_EQ(retried, GetParam().retried);
    EXPECT_EQ(filedAtTheRetry, GetParam().filedAtTheRetry);
    EXPECT_EQ(announcedAtTheRetry, GetParam().announcedAtTheRetry ? 1u : 0u);
    EXPECT_EQ(files.HasFile(Filed(1)), GetParam().filedAfter);
    EXPECT_EQ(files.HasFile(kKept1), !GetParam().filedAfter);
    EXPECT_EQ(Announced().size(), GetParam().filedAfter ? 1u : 0u);
    // Never announced from inside the work's own message loop, and before XRAY_TRANSFERRED.
    EXPECT_EQ(log.Count(L"REENTERED host.Send " + std::to_wstring(Id(L"XRAY_NEW_IMAGE"))), 0u);
    const auto transferred = std::find_if(host.sent.begin(), host.sent.end(),
                                          [&](const auto& m) { return m.message == Id(L"XRAY_TRANSFERRED"); });
    EXPECT_TRUE(std::none_of(transferred, host.sent.end(), [&](const auto& m) { return m.message == Id(L"XRAY_NEW_IMAGE"); }));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, WaitingImagesScheduleTest,
    testing::Values(
        ScheduleCase{"idle", [](auto&, auto&, const auto& fire) { fire(); }, true, true, true, true},
        ScheduleCase{"during an acquisition",
                     [](FakePlatform& p, TfrmVxRTGSironaSensorMain& form, const auto& fire) {
                         p.script.whileRunning[L"AcquireImage"] = fire;
                         p.script.failures[L"ExportDicom"] = L"no image";  // the run ends with an error box
                         form.Button2Click();
                     },
                     true, true, false, true},
        ScheduleCase{"during a warning box",
                     [](FakePlatform& p, TfrmVxRTGSironaSensorMain& form, const auto& fire) {
                         p.dialogs.whileNextBoxIsOpen = fire;
                         form.Dialogs().ShowWarning(L"a warning");
                     },
                     true, true, false, true},
        ScheduleCase{"during the settings dialog",
                     [](FakePlatform& p, TfrmVxRTGSironaSensorMain& form, const auto& fire) {
                         p.script.whileRunning[L"ShowPropertiesDialog"] = fire;
                         form.Button4Click();
                     },
                     true, true, false, true},
        ScheduleCase{"during an AutoAcquire tick",
                     [](FakePlatform& p, TfrmVxRTGSironaSensorMain& form, const auto& fire) {
                         p.view.autoAcquireDown = true;
                         form.SpeedButton1Click();
                         p.script.whileRunning[L"GetImageStatus"] = fire;
                         form.Timer1Timer();
                     },
                     true, true, false, true},
        ScheduleCase{"while a close waits for the work",
                     [](FakePlatform& p, TfrmVxRTGSironaSensorMain& form, const auto& fire) {
                         p.script.whileRunning[L"ShowPropertiesDialog"] = [&form, fire] {
                             form.CloseRequested();
                             fire();
                         };
                         form.Button4Click();
                     },
                     true, true, false, true},
        ScheduleCase{"after the window closed",
                     [](auto&, TfrmVxRTGSironaSensorMain& form, const auto& fire) {
                         form.CloseRequested();
                         fire();
                     },
                     false, false, false, false},
        ScheduleCase{"after the session ended during the work",
                     [](FakePlatform& p, TfrmVxRTGSironaSensorMain& form, const auto& fire) {
                         p.script.whileRunning[L"ShowPropertiesDialog"] = [&form, fire] {
                             form.SessionEnds();
                             fire();
                         };
                         form.Button4Click();
                     },
                     false, false, false, false}),
    [](const testing::TestParamInfo<ScheduleCase>& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace marvessa
