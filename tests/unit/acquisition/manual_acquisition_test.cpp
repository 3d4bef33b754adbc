// The Acquire button: image objects, acquisition, export, filing, the host message.
#include <gtest/gtest.h>

#include "filing/unfiled_layout.h"
#include "fakes/dicom_writer.h"
#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FormFixture;

// Presses the Acquire button against a faked vendor, file system, host and lock, and checks where
// the image ends up when a step succeeds, fails or is held. An image is exported under a working
// name in the folder where images for its destination wait, copied from there into the patient
// folder under the next number, and announced to the host; only then may the waiting copy go. If
// filing fails, it is kept under its patient's name and filed by a later run. Files planted before
// the start count as an earlier process's, those planted after it as found on the way.
const std::wstring kTemp = L"C:\\Temp\\RTG_IO_tmp.dcm";  // the shared name of earlier versions
const std::wstring kUnfiledFolder = L"C:\\Users\\dr\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";
// Where the images of a run for C:\Xray\ are exported and wait.
const std::wstring kWaitingFolder = kUnfiledFolder + DestinationFolderName(L"C:\\Xray\\") + L"\\";
// A working name holds the patient, the process number and, from the second name on, a counter:
// RTG_IO_12_4242.dcm, then RTG_IO_12_4242_2.dcm. These constants are built from one another and
// are initialized from top to bottom, so their order in the file must stay.
const std::wstring kWorking = kWaitingFolder + L"RTG_IO_12_4242.dcm";
// Where they are exported when the unfiled folder cannot be written: its stand-in in the
// temporary directory, laid out the same.
const std::wstring kTempWaitingFolder = L"C:\\Temp\\Marvessa Unfiled\\" + DestinationFolderName(L"C:\\Xray\\") + L"\\";
// The time in the name is the fake clock's, 2026-12-15 09:05:07, which stands still until a test
// changes it.
const std::wstring kUnfiled12 = kWaitingFolder + L"RTG_IO_unfiled_12_20261215-090507.dcm";
// "unknown" takes the patient's place when the old name, such as RTG_IO_tmp.dcm, does not give
// one.
const std::wstring kUnfiledUnknown = kUnfiledFolder + L"RTG_IO_unfiled_unknown_20261215-090507.dcm";
const std::wstring kFiled1 = L"C:\\Xray\\12\\Rtg12_1.dcm";
// The working image once filed, until the host's telling is recorded (process 4242, started at 1).
const std::wstring kWorkingFiled = kWaitingFolder + FiledMarkName(L"RTG_IO_12_4242.dcm", 4242, 1);

class ManualAcquisitionTest : public FormFixture {
protected:
    // The result is dropped: the call is made for what it does to the fake file system before the
    // form starts.
    ManualAcquisitionTest() { files.WaitingFolderOf(L"C:\\Xray\\"); }
    // What lies in the unfiled folder for C:\Xray\, its record aside.
    std::vector<std::wstring> Waiting() const {
        std::vector<std::wstring> names = files.FilesIn(kWaitingFolder);
        // The folder's record is no image; without this an empty result could not mean that
        // nothing waits.
        std::erase(names, L"destination.txt");
        return names;
    }
    std::vector<std::wstring> VendorCallsWith(const std::wstring& start) const {
        std::vector<std::wstring> calls;
        for (const auto& call : log.calls)
            if (call.rfind(start, 0) == 0) calls.push_back(call);
        return calls;
    }
    std::vector<std::wstring> VendorCalls() const {
        std::vector<std::wstring> calls;
        for (const auto& call : log.calls)
            if (call.rfind(L"vendor.", 0) == 0) calls.push_back(call);
        return calls;
    }
};

TEST_F(ManualAcquisitionTest, GoodRunFilesTheImageLogsEachStepAndTellsTheHost) {
    StartWithHostAndDebugView();
    form.Button2Click();

    // These six lines in this order are the full progress of a good run; the counts in FailingStep
    // are positions in this sequence.
    EXPECT_EQ(view.listLines,
              (std::vector<std::wstring>{L"CDRData.CDRDataFactory created", L"CDRData.CreateUnassignedImage done",
                                         L"CDRData.CDRViewSetItem done", L"After AcquireImage",
                                         L"Image exported to " + kWorking,
                                         L"Image copied to C:\\Xray\\12\\Rtg12_1.dcm"}));
    // Slot76 is called once before the acquisition and once after the export. The view set item is
    // released before the factory, and the image object last; ReleaseOrderHoldsOnAnErrorToo holds
    // the same order when a step fails.
    EXPECT_EQ(VendorCalls(),
              (std::vector<std::wstring>{L"vendor.CreateDataFactory", L"vendor.CreateUnassignedImage", L"vendor.Slot76",
                                         L"vendor.CreateViewSetItem", L"vendor.ParentWindow " + std::to_wstring(0x10ABC),
                                         L"vendor.AcquireImage", L"vendor.ExportDicom " + kWorking, L"vendor.Slot76",
                                         L"vendor.Release ViewSetItem", L"vendor.Release DataFactory",
                                         L"vendor.Release ImageObject"}));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].message, Id(L"XRAY_NEW_IMAGE"));
    // The patient's number goes in wParam and the path of the filed image, not of the working one,
    // as the atom's text.
    EXPECT_EQ(host.sent[0].wParam, 12u);
    EXPECT_EQ(host.sent[0].atomText, L"C:\\Xray\\12\\Rtg12_1.dcm");
    // The fake numbers its exports, so "image 1" tells which exposure a file holds, whatever name
    // it has by then.
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 1");
    EXPECT_TRUE(Waiting().empty());
    EXPECT_TRUE(files.FilesIn(L"C:\\Temp").empty());
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_EQ(script.liveObjects, 1);  // only the acquisition control lives on
}

TEST_F(ManualAcquisitionTest, TwoRunsFileTwoImagesNumberedOneAfterTheOther) {
    StartWithHostAndDebugView();
    form.Button2Click();
    form.Button2Click();
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 1");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), L"image 2");
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1].atomText, L"C:\\Xray\\12\\Rtg12_2.dcm");
}

TEST_F(ManualAcquisitionTest, WithoutHostWindowTheImageIsStillFiled) {
    Start(L"PNR=12 OUTDIR=C:\\Xray\\");
    form.FormShow();
    form.EnableDebugView();
    form.Button2Click();
    EXPECT_TRUE(files.HasFile(L"C:\\Xray\\12\\Rtg12_1.dcm"));
    EXPECT_EQ(view.listLines.back(), L"Image copied to C:\\Xray\\12\\Rtg12_1.dcm");
    EXPECT_TRUE(host.sent.empty());
    // An atom is freed by whoever receives the message; with no receiver none may be left behind.
    EXPECT_TRUE(host.atoms.empty());
}

struct FailingStep {
    // Used as the key into script.failures, so it must be spelled as the fake vendor names the
    // method.
    std::wstring method;
    std::size_t linesBefore;  // progress lines logged before the failure
    std::size_t slot76Calls;  // the second call never comes after an error
    // GoogleTest finds this by argument-dependent lookup and prints the method's name for a failed
    // case instead of the bytes of the struct.
    friend void PrintTo(const FailingStep& s, std::ostream* os) { *os << testing::PrintToString(s.method); }
};

class FailingStepTest : public ManualAcquisitionTest, public testing::WithParamInterface<FailingStep> {};

TEST_P(FailingStepTest, EndsTheRunWithOneReportAndReleasesEverything) {
    StartWithHostAndDebugView();
    files.AddFile(L"C:\\Temp\\other.txt");
    script.failures[GetParam().method] = L"Sensor says no";
    form.Button2Click();

    // ASSERT, as back() on an empty list would be undefined. The one line added to the progress is
    // the error's report, so a second report of the same failure would be caught.
    ASSERT_EQ(view.listLines.size(), GetParam().linesBefore + 1);
    EXPECT_EQ(view.listLines.back(), L"Error in AcquireImage: Sensor says no");
    // The acquisition control made at start-up is the one object left; one more would mean that
    // the error path skipped a release.
    EXPECT_EQ(script.liveObjects, 1);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(files.FilesIn(L"C:\\Xray\\12").empty());
    EXPECT_EQ(log.Count(L"vendor.Slot76"), GetParam().slot76Calls);
}

// Slot76 logs no progress, so it and CreateViewSetItem both fail after two lines. ParentWindow and
// AcquireImage fail after three. ExportDicom comes after four lines of progress and adds one for
// each refused place, which makes six before the report.
INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTest,
                         testing::Values(FailingStep{L"CreateDataFactory", 0, 0}, FailingStep{L"CreateUnassignedImage", 1, 0},
                                         FailingStep{L"Slot76", 2, 1}, FailingStep{L"CreateViewSetItem", 2, 1},
                                         FailingStep{L"ParentWindow", 3, 1}, FailingStep{L"AcquireImage", 3, 1},
                                         FailingStep{L"ExportDicom", 6, 1}));  // a try in each of the two places

TEST_F(ManualAcquisitionTest, ReleaseOrderHoldsOnAnErrorToo) {
    StartWithHostAndDebugView();
    script.failures[L"AcquireImage"] = L"No exposure";
    form.Button2Click();
    const auto viewSet = log.IndexOf(L"vendor.Release ViewSetItem");
    const auto factory = log.IndexOf(L"vendor.Release DataFactory");
    const auto image = log.IndexOf(L"vendor.Release ImageObject");
    EXPECT_LT(viewSet, factory);
    EXPECT_LT(factory, image);
    // Together the three comparisons put all the releases within the log, so an entry that was not
    // found cannot pass as a late one.
    EXPECT_LT(image, log.calls.size());
}

TEST_F(ManualAcquisitionTest, FailedAcquisitionTouchesNoFile) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"earlier image");
    script.failures[L"AcquireImage"] = L"No exposure";
    form.Button2Click();
    // The run ended before the export, so the leftover under the shared name is neither
    // overwritten nor put aside.
    EXPECT_EQ(files.Content(kTemp), L"earlier image");
    EXPECT_EQ(files.FilesIn(L"C:\\Temp"), std::vector<std::wstring>{L"RTG_IO_tmp.dcm"});
    // After a failed acquisition the image object holds no picture, and exporting it would make a
    // file that looks like one.
    EXPECT_FALSE(log.Has(L"vendor.ExportDicom " + kWorking));
}


// One step of the way from the export to the patient folder fails or is held: what is filed,
// what is kept where, and what the operator is told.
struct FilingCase {
    const char* what;
    // Runs after start-up and before the button, and is given the test itself as the platform, so
    // it can reach the files, the vendor's script and the lock.
    std::function<void(fakes::FakePlatform&)> arrange;
    // Compared as a whole list, so a stray copy beside the filed image fails the case too.
    std::vector<std::wstring> filed;       // in C:\Xray\12
    std::vector<std::wstring> kept;        // in the unfiled folder
    std::vector<std::wstring> inTemp;      // left in C:\Temp
    // Only the end is compared, which takes in the system's error text and the place where the
    // image is kept.
    std::wstring warningEnd;               // empty: no warning
};

void PrintTo(const FilingCase& c, std::ostream* out) { *out << c.what; }

class FilingCaseTest : public ManualAcquisitionTest, public testing::WithParamInterface<FilingCase> {};

TEST_P(FilingCaseTest, TheImageIsFiledOrKeptUnderItsPatientAndNothingIsLost) {
    StartWithHostAndDebugView();
    // The fixture is itself a FakePlatform, so the case works on the same fakes that the form
    // uses.
    GetParam().arrange(*this);
    form.Button2Click();

    EXPECT_EQ(files.FilesIn(L"C:\\Xray\\12"), GetParam().filed);
    // Those of no destination lie in the unfiled folder itself.
    std::vector<std::wstring> kept;
    for (const std::wstring& name : files.FilesIn(kUnfiledFolder)) kept.push_back(L"Unfiled\\" + name);
    for (const std::wstring& name : Waiting()) kept.push_back(name);
    EXPECT_EQ(kept, GetParam().kept);
    EXPECT_EQ(files.FilesIn(L"C:\\Temp"), GetParam().inTemp);
    // The host must hear of an image once for each finished file. A "~filing_" copy is not
    // finished and does not count, so the case held for good expects no message.
    const auto filedImages = std::count_if(GetParam().filed.begin(), GetParam().filed.end(),
                                           [](const std::wstring& name) { return name.starts_with(L"Rtg"); });
    EXPECT_EQ(host.sent.size(), static_cast<std::size_t>(filedImages));
    if (GetParam().warningEnd.empty()) {
        EXPECT_TRUE(dialogs.warnings.empty()) << testing::PrintToString(dialogs.warnings);
    } else {
        ASSERT_EQ(dialogs.warnings.size(), 1u);
        EXPECT_TRUE(dialogs.warnings[0].ends_with(GetParam().warningEnd)) << testing::PrintToString(dialogs.warnings[0]);
    }
    // The second call comes even when filing failed, unlike after a vendor error: by then the
    // image is out of the vendor's hands and the run ends in good order.
    EXPECT_EQ(log.Count(L"vendor.Slot76"), 2u);
    EXPECT_EQ(script.liveObjects, 1);
    // Whether the lock was taken, busy or unavailable, it must not be held after the run, or other
    // copies of the program could never clear the leftover.
    EXPECT_FALSE(instanceLock.held);
    // Trouble in filing has its own warning and must not be reported a second time as a failed
    // acquisition.
    for (const std::wstring& line : view.listLines) EXPECT_EQ(line.rfind(L"Error in AcquireImage", 0), std::wstring::npos);
}

// Shared by the cases in which the image got its kept-back name; the last case below keeps its
// working name and spells out its own ending.
const std::wstring kKeptAs12 = L"\r\rThe image is kept as " + kUnfiled12 + std::wstring(kFiledByItselfNote);

INSTANTIATE_TEST_SUITE_P(
    Steps, FilingCaseTest,
    testing::Values(
        FilingCase{"leftover temporary image held for good",
                   [](fakes::FakePlatform& p) {
                       p.files.AddFile(kTemp, L"earlier image");
                       // An hour is old enough for the leftover to be taken, so here it stays only
                       // because it is held. Nobody is warned, since the new image was filed.
                       p.files.SetAge(kTemp, 3600);
                       p.files.Hold(kTemp, fakes::FakeFileSystem::kForGood);
                   },
                   {L"Rtg12_1.dcm"}, {}, {L"RTG_IO_tmp.dcm"}, L""},
        FilingCase{"leftover temporary image put aside as of an unknown patient",
                   [](fakes::FakePlatform& p) {
                       p.files.AddFile(kTemp, L"earlier image");
                       p.files.SetAge(kTemp, 3600);
                   },
                   {L"Rtg12_1.dcm"}, {L"Unfiled\\RTG_IO_unfiled_unknown_20261215-090507.dcm"}, {}, L""},
        FilingCase{"leftover temporary image written a minute ago, maybe by another session's copy",
                   [](fakes::FakePlatform& p) {
                       p.files.AddFile(kTemp, L"earlier image");
                       // Sixty seconds is within the quiet time, 3600 is past it. The shared name
                       // has no process number, so its age is the only sign whether someone is
                       // still writing it.
                       p.files.SetAge(kTemp, 60);
                   },
                   {L"Rtg12_1.dcm"}, {}, {L"RTG_IO_tmp.dcm"}, L""},
        FilingCase{"working image of an ended process in the temporary directory",
                   [](fakes::FakePlatform& p) { p.files.AddFile(L"C:\\Temp\\RTG_IO_7_999_2.dcm", L"earlier image"); },
                   {L"Rtg12_1.dcm"}, {L"Unfiled\\RTG_IO_unfiled_7_20261215-090507.dcm"}, {}, L""},
        FilingCase{"working images of running processes in the temporary directory",
                   [](fakes::FakePlatform& p) {
                       // Both names belong to processes that run: 999 is entered as running and
                       // 4242 is this one. In the case before, 999 is not entered, so its image
                       // counts as left behind and is put aside for patient 7.
                       p.files.AddFile(L"C:\\Temp\\RTG_IO_7_999.dcm", L"another copy's image");
                       p.files.runningProcesses.insert(999);
                       p.files.AddFile(L"C:\\Temp\\RTG_IO_12_4242.dcm", L"this process's");
                   },
                   {L"Rtg12_1.dcm"}, {}, {L"RTG_IO_12_4242.dcm", L"RTG_IO_7_999.dcm"}, L""},
        FilingCase{"rename reports an error after it was done while a scanner holds the file",
                   [](fakes::FakePlatform& p) {
                       // The error alone does not prove that the rename failed, and the hold keeps
                       // the new file from being examined at once. Filing must wait and find the
                       // image in place; taking the error at its word would file it twice or warn
                       // for nothing.
                       p.files.renameErrorAfterMoving = 59;
                       p.files.HoldEveryNewFileIn(L"C:\\Xray\\12", 300);
                   },
                   {L"Rtg12_1.dcm"}, {}, {}, L""},
        FilingCase{"lock over the leftover unavailable",
                   [](fakes::FakePlatform& p) {
                       p.files.AddFile(kTemp, L"earlier image");
                       p.files.SetAge(kTemp, 3600);
                       // Without the lock another copy might be moving the same leftover, so it is
                       // left for a later run, and the new image is filed all the same.
                       p.instanceLock.nextOutcome = LockOutcome::Unavailable;
                   },
                   {L"Rtg12_1.dcm"}, {}, {L"RTG_IO_tmp.dcm"}, L""},
        FilingCase{"lock over the leftover busy",
                   [](fakes::FakePlatform& p) {
                       p.files.AddFile(kTemp, L"earlier image");
                       p.files.SetAge(kTemp, 3600);
                       // A busy lock has the same outcome as an unavailable one: the leftover
                       // waits, and there is no warning.
                       p.instanceLock.nextOutcome = LockOutcome::TimedOut;
                   },
                   {L"Rtg12_1.dcm"}, {}, {L"RTG_IO_tmp.dcm"}, L""},
        FilingCase{"kept-back image of an earlier version in the temporary directory",
                   [](fakes::FakePlatform& p) {
                       // The image is moved under its old name, so it keeps its patient and the
                       // time it was taken, 2026-11-01 08:00:00, instead of getting today's.
                       p.files.AddFile(L"C:\\Temp\\RTG_IO_unfiled_7_20261101-080000.dcm", L"earlier image");
                   },
                   {L"Rtg12_1.dcm"}, {L"Unfiled\\RTG_IO_unfiled_7_20261101-080000.dcm"}, {}, L""},
        FilingCase{"export fails in the unfiled folder",
                   [](fakes::FakePlatform& p) {
                       p.script.failures[L"ExportDicom"] = L"Disc full";
                       // Only the first export fails. The second, in the temporary directory,
                       // succeeds and is filed from there, and nothing may be left in either
                       // place.
                       p.script.failOnCall[L"ExportDicom"] = 1;
                   },
                   {L"Rtg12_1.dcm"}, {}, {}, L""},
        FilingCase{"export breaks off in the unfiled folder, leaving part of the image",
                   [](fakes::FakePlatform& p) { p.script.exportBreaksOffIn = {kUnfiledFolder}; }, {L"Rtg12_1.dcm"}, {},
                   {}, L""},
        FilingCase{"unfiled folder cannot be made",
                   [](fakes::FakePlatform& p) { p.files.uncreatableDirectories.insert(L"c:\\users"); },
                   {L"Rtg12_1.dcm"}, {}, {}, L""},
        FilingCase{"patient folder held briefly on every new file",
                   [](fakes::FakePlatform& p) { p.files.HoldEveryNewFileIn(L"C:\\Xray\\12", 300); },
                   {L"Rtg12_1.dcm"}, {}, {}, L""},
        FilingCase{"patient folder held for good on every new file",
                   [](fakes::FakePlatform& p) {
                       // The copy can be neither renamed nor deleted, so it stays in the patient
                       // folder under its passing name while the image itself is kept back. Error
                       // 32 is Windows' sharing violation. With the brief hold in the case before,
                       // the wait is enough and the image is filed.
                       p.files.HoldEveryNewFileIn(L"C:\\Xray\\12", fakes::FakeFileSystem::kForGood);
                   },
                   {L"~filing_Rtg12_1.dcm.20261215090507-1092.tmp"}, {L"RTG_IO_unfiled_12_20261215-090507.dcm"}, {},
                   L"System text 32." + kKeptAs12},
        FilingCase{"rename reports an error after it was done",
                   [](fakes::FakePlatform& p) { p.files.renameErrorAfterMoving = 59; }, {L"Rtg12_1.dcm"}, {}, {},
                   L""},
        FilingCase{"disc full", [](fakes::FakePlatform& p) { p.files.copyError = 112; }, {},
                   {L"RTG_IO_unfiled_12_20261215-090507.dcm"}, {}, L"System text 112." + kKeptAs12},
        FilingCase{"kept-back name cannot be given",
                   [](fakes::FakePlatform& p) {
                       p.files.copyError = 112;
                       // Two failures at once: the copy to the patient folder and then the rename
                       // to the kept-back name. The image must survive under the name it already
                       // has, and the warning must give that name.
                       p.files.moveError = 5;
                   },
                   {}, {L"RTG_IO_12_4242.dcm"}, {},
                   // It stays this run's, which tries it again, and any later run's once this one ends.
                   L"System text 112.\r\rThe image is kept as " + kWorking + std::wstring(kFiledByItselfNote)}),
    [](const testing::TestParamInfo<FilingCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a case's name, and the names
        // must differ, so two descriptions may not differ in punctuation alone. The cast is needed
        // because isalnum is undefined for negative char values.
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The export goes only to the local disc: the window's thread never waits for the server. With
// neither the unfiled folder nor the temporary directory to take it, the run ends with the
// vendor's error, and nothing was asked of the patient folder's server.
TEST_F(ManualAcquisitionTest, ExportRefusedInEveryLocalPlaceEndsTheRunWithoutTouchingTheServer) {
    StartWithHostAndDebugView();
    // The places match by the start of the path, so the unfiled folder covers the waiting folder
    // below it.
    script.exportRefusedIn = {kUnfiledFolder, L"C:\\Temp\\"};
    // Start-up may look at the destination; its calls are dropped, so that the search below covers
    // the button alone.
    log.calls.clear();
    form.Button2Click();
    // The second try goes to another folder and still takes a new counter, _2: a working name once
    // given out is not used again in the same run.
    EXPECT_EQ(VendorCallsWith(L"vendor.ExportDicom"),
              (std::vector<std::wstring>{L"vendor.ExportDicom " + kWorking, L"vendor.ExportDicom " + kTempWaitingFolder + L"RTG_IO_12_4242_2.dcm"}));
    EXPECT_TRUE(view.listLines.back().starts_with(L"Error in AcquireImage: ")) << testing::PrintToString(view.listLines);
    // The waiting folder's name is made from the destination, but a Windows folder name cannot
    // hold ":" or "\", so a match here is a real path into the destination.
    for (const std::wstring& call : log.calls) EXPECT_EQ(call.find(L"C:\\Xray"), std::wstring::npos) << testing::PrintToString(call);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(script.liveObjects, 1);
}

TEST_F(ManualAcquisitionTest, FailedCopySendsNothingKeepsTheImageUnderItsPatientAndStillCallsSlot76Again) {
    StartWithHostAndDebugView();
    files.copyError = 112;  // disc full
    form.Button2Click();
    // The last line is still the export's: a copy that failed adds no "Image copied" line.
    EXPECT_EQ(view.listLines.back(), L"Image exported to " + kWorking);
    EXPECT_TRUE(host.sent.empty());
    // The image was renamed, not copied, to its kept-back name; two copies in the waiting folder
    // would later be filed as two images.
    EXPECT_FALSE(files.HasFile(kWorking));
    EXPECT_EQ(files.Content(kUnfiled12), L"image 1");
    ASSERT_EQ(dialogs.warnings.size(), 1u);  // the filing warning, no "Error in AcquireImage: "
    EXPECT_EQ(dialogs.warnings[0],
              L"An error occurred while copying the file " + kWorking +
                  L" to C:\\Xray\\12\\Rtg12_1.dcm!\r\rCheck the remaining disc space on C:, also check if You have "
                  L"the neccessary rights to the destination folder!\r\rSystem text 112.\r\rThe image is kept as " +
                  kUnfiled12 + std::wstring(kFiledByItselfNote));
}

TEST_F(ManualAcquisitionTest, FolderThatCannotBeMadeKeepsTheImageUnderItsPatient) {
    StartWithHostAndDebugView();
    files.RemoveDirectory(L"C:\\Xray\\12");  // deleted since start-up
    // The fake looks folders up in lower case and without the closing backslash, so an entry must
    // be written that way.
    files.uncreatableDirectories.insert(L"c:\\xray\\12");
    form.Button2Click();
    EXPECT_EQ(dialogs.warnings, (std::vector<std::wstring>{L"Could not create the directory C:\\Xray\\12\\!\r\r"
                                                           L"The image is kept as " + kUnfiled12 +
                                                           std::wstring(kFiledByItselfNote)}));
    EXPECT_EQ(files.Content(kUnfiled12), L"image 1");
}

TEST_F(ManualAcquisitionTest, UnfiledImagesCarryPatientAndTimeWithACounterWhenTheNameIsTaken) {
    StartWithHostAndDebugView();
    files.copyError = 112;
    form.Button2Click();
    // The clock has not moved, so the name with 090507 is taken and the second image gets _2;
    // overwriting would lose the first.
    form.Button2Click();  // the same second
    // A new second gives a new name, so the third image needs no counter.
    files.now.second = 8;
    form.Button2Click();

    EXPECT_EQ(files.Content(kUnfiled12), L"image 1");
    EXPECT_EQ(files.Content(kWaitingFolder + L"RTG_IO_unfiled_12_20261215-090507_2.dcm"), L"image 2");
    EXPECT_EQ(files.Content(kWaitingFolder + L"RTG_IO_unfiled_12_20261215-090508.dcm"), L"image 3");
    EXPECT_FALSE(files.HasFile(kWorking));
    // Three presses give three warnings, one for each new image; those already waiting do not warn
    // again when a later run meets them.
    ASSERT_EQ(dialogs.warnings.size(), 3u);
    EXPECT_TRUE(dialogs.warnings[1].ends_with(L"\r\rThe image is kept as " + kWaitingFolder +
                                              L"RTG_IO_unfiled_12_20261215-090507_2.dcm" +
                                              std::wstring(kFiledByItselfNote)));

    // Once the folder can be written, the images kept back go first, in the order they were taken.
    files.copyError = 0;
    // The fourth press files four images: those kept at 090507, 090507_2 and 090508 become numbers
    // 1 to 3, and the new one gets 4. Filing the new one first would put the numbers out of the
    // order of exposure.
    form.Button2Click();
    EXPECT_EQ(files.Content(kFiled1), L"image 1");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), L"image 2");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_3.dcm"), L"image 3");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_4.dcm"), L"image 4");
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(ManualAcquisitionTest, UnfiledAndWorkingNamesForAnyPatientAndTime) {
    // Number 1 is written without a counter and higher ones with it; month, day and time are
    // padded to two digits. The patient is text, so 0, a negative number and "unknown" all pass
    // through unchanged.
    const struct {
        std::wstring patient;
        LocalDateTime time;
        int n;
        std::wstring name;
    } cases[] = {
        {L"12", {2026, 12, 15, 9, 5, 7}, 1, L"D:\\T\\RTG_IO_unfiled_12_20261215-090507.dcm"},
        {L"0", {2027, 1, 2, 23, 59, 59}, 2, L"D:\\T\\RTG_IO_unfiled_0_20270102-235959_2.dcm"},
        {L"-2147483648", {2026, 10, 31, 0, 0, 0}, 11, L"D:\\T\\RTG_IO_unfiled_-2147483648_20261031-000000_11.dcm"},
        {L"unknown", {2026, 3, 4, 5, 6, 7}, 1, L"D:\\T\\RTG_IO_unfiled_unknown_20260304-050607.dcm"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnfiledImageName(L"D:\\T\\", c.patient, c.time, c.n), c.name);
    // The same rule for the counter holds here: number 1 gives RTG_IO_12_4242.dcm, number 3 ends
    // in _3.
    EXPECT_EQ(WorkingImageName(L"D:\\T\\", L"12", 4242, 1), L"D:\\T\\RTG_IO_12_4242.dcm");
    EXPECT_EQ(WorkingImageName(L"D:\\T\\", L"0", 7, 3), L"D:\\T\\RTG_IO_0_7_3.dcm");
}

// A working name of this process's number that this run never gave out is an earlier process's,
// which has ended (Windows gave its number again): its image is filed first, and the new one is
// exported under a name of its own.
TEST_F(ManualAcquisitionTest, WorkingImageLeftByAnEarlierProcessOfTheSameNumberIsFiledFirstAndANewNameIsUsed) {
    files.AddFile(kWorking, fakes::WholeImage("killed"));  // before the run begins, as a killed run leaves it
    StartWithHostAndDebugView();
    form.Button2Click();
    EXPECT_TRUE(log.Has(L"vendor.ExportDicom " + kWaitingFolder + L"RTG_IO_12_4242_2.dcm"));
    // The older image gets number 1 because it is filed before the new export, which gets 2.
    EXPECT_EQ(files.Content(kFiled1), fakes::WholeImage("killed"));
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), L"image 1");
    EXPECT_TRUE(Waiting().empty()) << testing::PrintToString(Waiting());
}

TEST_F(ManualAcquisitionTest, ExportThatFailsEverywhereEndsTheRunWithTheFirstError) {
    StartWithHostAndDebugView();
    script.failures[L"ExportDicom"] = L"Disc full";
    form.Button2Click();
    EXPECT_EQ(log.Count(L"vendor.ExportDicom " + kWorking), 1u);
    EXPECT_EQ(log.Count(L"vendor.ExportDicom " + kTempWaitingFolder + L"RTG_IO_12_4242_2.dcm"), 1u);
    // Together with the two counts above this shows that there is no third place and no second try
    // in the same one.
    EXPECT_EQ(VendorCallsWith(L"vendor.ExportDicom").size(), 2u);
    EXPECT_EQ(view.listLines.back(), L"Error in AcquireImage: Disc full");
    EXPECT_EQ(script.liveObjects, 1);
}

TEST_F(ManualAcquisitionTest, ExportThatBreaksOffEverywhereLeavesNothingThatCouldBeTakenForAnImage) {
    StartWithHostAndDebugView();
    script.exportBreaksOffIn = {kUnfiledFolder, L"C:\\Temp\\"};
    form.Button2Click();
    // Each try left part of an image. The checks below look in all three folders, since a part
    // with an image's name could be filed or opened as one.
    EXPECT_EQ(VendorCallsWith(L"vendor.ExportDicom").size(), 2u);
    EXPECT_TRUE(files.FilesIn(kUnfiledFolder).empty());
    EXPECT_TRUE(files.FilesIn(L"C:\\Temp").empty());
    EXPECT_TRUE(files.FilesIn(L"C:\\Xray\\12").empty());
    EXPECT_EQ(view.listLines.back(), L"Error in AcquireImage: Disc full.");
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(ManualAcquisitionTest, PartOfAFailedExportThatCannotBeDeletedIsLoggedAndTheNextPlaceTried) {
    StartWithHostAndDebugView();
    script.exportBreaksOffIn = {kUnfiledFolder};
    // The part stays in the waiting folder because it cannot be cleared away. That must be logged
    // and must not stop the export to the next place.
    files.MakeUndeletable(kWorking);
    form.Button2Click();
    EXPECT_TRUE(std::find(view.listLines.begin(), view.listLines.end(),
                          L"What the failed export left in " + kWorking + L" could not be deleted: System text 5.") !=
                view.listLines.end())
        << testing::PrintToString(view.listLines);
    EXPECT_EQ(files.Content(kFiled1), L"image 1");  // exported to the temporary directory, filed from there
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].atomText, kFiled1);
    // One file and one message: the part left behind must not reach the patient folder as an image
    // of its own.
    EXPECT_EQ(files.FilesIn(L"C:\\Xray\\12"), std::vector<std::wstring>{L"Rtg12_1.dcm"});
}

TEST_F(ManualAcquisitionTest, WorkingImageThatCouldNotBeDeletedAfterFilingGoesNextTimeAndIsNeverKeptBack) {
    StartWithHostAndDebugView();
    // After the host has been told, the working image is renamed to say so before it is deleted. A
    // copy found under this name later has nothing left to do but go.
    const std::wstring announced = AnnouncedName(kWorking);
    files.MakeUndeletable(announced);
    form.Button2Click();  // filed and told, but the working image stays, recorded as told
    ASSERT_EQ(files.Content(announced), L"image 1");
    ASSERT_EQ(host.sent.size(), 1u);
    files.MakeDeletable(announced);
    form.Button2Click();

    EXPECT_EQ(files.Content(kFiled1), L"image 1");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), L"image 2");
    // The second press files image 2 alone. Had the leftover been taken for an unfiled image,
    // image 1 would stand in the folder twice and the host would hear of it again.
    EXPECT_FALSE(files.HasFile(L"C:\\Xray\\12\\Rtg12_3.dcm"));
    EXPECT_EQ(host.sent.size(), 2u);
    EXPECT_TRUE(Waiting().empty());
    EXPECT_TRUE(std::find(view.listLines.begin(), view.listLines.end(),
                          L"Waiting copy " + announced + L", filed and announced, deleted") != view.listLines.end())
        << testing::PrintToString(view.listLines);
}

TEST_F(ManualAcquisitionTest, LeftoverOfUnknownOriginIsKeptAsideAfterTheImageIsFiledNeverDeleted) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"earlier image");
    files.SetAge(kTemp, 3600);
    // Takes the name the leftover would get, so it must go to _2 and leave this one as it is.
    files.AddFile(kUnfiledUnknown, L"yet earlier image");
    form.Button2Click();

    EXPECT_EQ(files.Content(kUnfiledUnknown), L"yet earlier image");
    EXPECT_EQ(files.Content(kUnfiledFolder + L"RTG_IO_unfiled_unknown_20261215-090507_2.dcm"), L"earlier image");
    EXPECT_EQ(files.Content(kFiled1), L"image 1");
    // The new image is filed and announced before the leftover is looked at, so trouble with an
    // old file cannot delay or endanger it.
    EXPECT_LT(log.IndexOf(L"host.Send " + std::to_wstring(Id(L"XRAY_NEW_IMAGE"))), log.IndexOf(L"lock.Acquire"));
    EXPECT_LT(log.IndexOf(L"lock.Acquire"), log.IndexOf(L"lock.Release"));
    EXPECT_EQ(instanceLock.timeouts, std::vector<std::uint32_t>{0});  // never waits for it
    EXPECT_TRUE(std::find(view.listLines.begin(), view.listLines.end(),
                          L"Unfiled image from an earlier run kept as " + kUnfiledFolder +
                              L"RTG_IO_unfiled_unknown_20261215-090507_2.dcm") != view.listLines.end());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(ManualAcquisitionTest, NoLockIsTakenWithoutALeftover) {
    StartWithHostAndDebugView();
    form.Button2Click();
    // The lock guards the shared leftover alone. Ordinary runs work under names with their own
    // process number and need none.
    EXPECT_FALSE(log.Has(L"lock.Acquire"));
}

TEST_F(ManualAcquisitionTest, StrayCopyOfAnEarlierFilingIsKeptBackUnderThePatientOnlyWhenItIsAWholeImage) {
    StartWithHostAndDebugView();
    const std::wstring whole = L"C:\\Xray\\12\\~filing_Rtg12_3.dcm.tmp";
    const std::wstring cut = L"C:\\Xray\\12\\~filing_Rtg12_4.dcm.tmp";
    files.AddFile(whole, fakes::WholeImage("whole"));
    files.AddFile(cut, fakes::CutShort(fakes::WholeImage("cut")));
    // Ages are in seconds: 2 * 86400 is two days.
    files.SetAge(whole, 2 * 86400);
    files.SetAge(cut, 2 * 86400);
    form.Button2Click();
    // Both strays are gone from the patient folder after the first press, but the whole one is not
    // filed yet: this run had already filed its own image as number 1.
    EXPECT_EQ(files.FilesIn(L"C:\\Xray\\12"), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_EQ(files.Content(kUnfiled12), fakes::WholeImage("whole"));
    // An image cut short gets "notwhole" in its name, which keeps it out of filing but leaves it
    // for a person to look at.
    const std::wstring aside = kWaitingFolder + L"RTG_IO_notwhole_12_20261215-090507.dcm";
    EXPECT_EQ(files.Content(aside), fakes::CutShort(fakes::WholeImage("cut")));

    form.Button2Click();  // the whole one is filed before the new image; the other never
    // The whole stray was waiting when the second press began, so it gets number 2 and the new
    // image 3.
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), fakes::WholeImage("whole"));
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_3.dcm"), L"image 2");
    EXPECT_EQ(Waiting(), std::vector<std::wstring>{L"RTG_IO_notwhole_12_20261215-090507.dcm"});
    // Image 1, the stray and image 2 make three messages; the one cut short is not announced.
    EXPECT_EQ(host.sent.size(), 3u);
}

// What an earlier run left in the patient folder two days ago: a copy of a filing cut short, an
// image exported there under this build's working name, and under an earlier build's.
class StrayInThePatientFolderTest : public ManualAcquisitionTest, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(StrayInThePatientFolderTest, IsKeptBackUnderThePatient) {
    StartWithHostAndDebugView();
    const std::wstring stray = std::wstring(L"C:\\Xray\\12\\") + GetParam();
    files.AddFile(stray, fakes::WholeImage("stray"));
    files.SetAge(stray, 2 * 86400);
    form.Button2Click();
    EXPECT_EQ(files.FilesIn(L"C:\\Xray\\12"), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    // The patient is kept with the image although two of the names also hold process number 999;
    // the name it now waits under has the time in its place.
    EXPECT_EQ(files.Content(kUnfiled12), fakes::WholeImage("stray"));
    EXPECT_EQ(files.Content(kFiled1), L"image 1");
}

INSTANTIATE_TEST_SUITE_P(Names, StrayInThePatientFolderTest,
                         testing::Values(L"~filing_Rtg12_3.dcm.tmp", L"~RTG_IO_12_999.dcm.part", L"~RTG_IO_12_999.dcm"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             std::string name;
                             // Here too the name may hold only letters, digits and underscores:
                             // "~filing_Rtg12_3.dcm.tmp" becomes "_filing_Rtg12_3_dcm_tmp". The
                             // three names still differ after that, as they must.
                             for (const wchar_t* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<char>(*c) : '_';
                             return name;
                         });

TEST_F(ManualAcquisitionTest, KeptWorkingImageGoesOnlyOnceItsFiledCopyIsFlushedAgainAndEqual) {
    StartWithHostAndDebugView();
    files.MakeUnflushable(kFiled1);  // filed, but the filed name is not sure to be on the disc
    form.Button2Click();
    ASSERT_EQ(host.sent.size(), 1u);
    // The host is told at once, but the working image stays, marked as filed: until the filed copy
    // is flushed, this may be the only one that survives a power cut.
    ASSERT_EQ(files.Content(kWorkingFiled), L"image 1");

    form.Button2Click();  // still cannot be flushed: the working image stays
    EXPECT_EQ(files.Content(kWorkingFiled), L"image 1");
    // The copy that stays behind does not hold up the next image, and being marked as filed it is
    // not filed again.
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), L"image 2");

    files.MakeFlushable(kFiled1);
    log.calls.clear();
    form.Button2Click();
    EXPECT_FALSE(files.HasFile(kWorkingFiled));
    // The filed copy is flushed first and compared after that, and only an equal one lets the
    // working image go. Deleting earlier could lose the image, either to a cut in power or to a
    // filed copy that is not the same.
    EXPECT_LT(log.IndexOf(L"files.Flush " + kFiled1), log.IndexOf(L"files.Compare " + kWorkingFiled + L" = " + kFiled1));
    EXPECT_LT(log.IndexOf(L"files.Compare " + kWorkingFiled + L" = " + kFiled1),
              log.IndexOf(L"files.Remove " + AnnouncedName(kWorkingFiled)));
    EXPECT_EQ(files.Content(kFiled1), L"image 1");
    EXPECT_EQ(Waiting(), std::vector<std::wstring>{});
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(ManualAcquisitionTest, KeptWorkingImageThatDiffersFromItsFiledCopyIsNeverDeleted) {
    StartWithHostAndDebugView();
    files.MakeUnflushable(kFiled1);
    form.Button2Click();
    files.MakeFlushable(kFiled1);
    // The filed name is there and can be flushed, but holds something else. That leaves the
    // working image as the only true copy, so it must stay.
    files.AddFile(kFiled1, L"overwritten by someone");
    form.Button2Click();
    EXPECT_EQ(files.Content(kWorkingFiled), L"image 1");
}

TEST_F(ManualAcquisitionTest, FiledWorkingImageThatCouldNotBeDeletedGoesAtClose) {
    StartWithHostAndDebugView();
    files.MakeUnflushable(kFiled1);
    form.Button2Click();
    ASSERT_EQ(files.Content(kWorkingFiled), L"image 1");
    files.MakeFlushable(kFiled1);
    // Closing gives the filed image another try and deletes it before the window is destroyed, so
    // that it need not wait for the next start.
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_FALSE(files.HasFile(kWorkingFiled));
    EXPECT_LT(log.IndexOf(L"files.Remove " + AnnouncedName(kWorkingFiled)), log.IndexOf(L"view.Destroy"));
}

// An image moved into the unfiled folder from another volume is copied, and its original cannot
// be deleted: it is kept once, never a second time, and the original goes once it can.
struct OriginalLeftCase {
    const char* what;
    std::wstring outDir;
    std::wstring tempPath;
    std::wstring original;
    std::int64_t age;
    // Read only in the case that stays in the unfiled folder; an image filed with the next one has
    // lost this name by the time of the check.
    std::wstring keptAs;
    bool filedWithTheNextImage;  // an image of this run's patient waits only until the next image is filed
};

void PrintTo(const OriginalLeftCase& c, std::ostream* out) { *out << c.what; }

class OriginalLeftTest : public ManualAcquisitionTest, public testing::WithParamInterface<OriginalLeftCase> {};

TEST_P(OriginalLeftTest, IsKeptOnceAndItsOriginalDeletedLater) {
    const OriginalLeftCase& c = GetParam();
    files.AddDirectory(L"D:\\Xray");
    files.AddDirectory(L"D:\\Temp");
    // The temporary path and the folders must be set before Start, so that the form finds them
    // from its first look.
    files.tempPath = c.tempPath;
    Start(L"PNR=12 HWND=4660 OUTDIR=" + c.outDir);
    form.FormShow();
    form.EnableDebugView();
    files.AddFile(c.original, fakes::WholeImage("the only copy"));
    files.SetAge(c.original, c.age);
    // A move between volumes is a copy followed by a delete. With the delete refused, the copy and
    // the original both exist, which is the state this test is about.
    files.MakeUndeletable(c.original);

    const auto expectKeptOnce = [&] {
        if (c.filedWithTheNextImage) {
            EXPECT_TRUE(Waiting().empty());
            const std::wstring folder = c.outDir + L"12";
            const std::vector<std::wstring> names = files.FilesIn(folder);
            // Counts by content over all numbers, since the point is not which number the image
            // got but that it was filed once.
            EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                    [&](const std::wstring& name) {
                                        return name.starts_with(L"Rtg12_") &&
                                               files.Content(folder + L"\\" + name) == fakes::WholeImage("the only copy");
                                    }),
                      1);
        } else {
            // Put aside from the temporary directory, it carries no destination: it is left for a person.
            EXPECT_EQ(files.FilesIn(kUnfiledFolder), std::vector<std::wstring>{c.keptAs});
            EXPECT_EQ(files.Content(kUnfiledFolder + c.keptAs), fakes::WholeImage("the only copy"));
        }
    };
    form.Button2Click();
    // The second press meets the original again, beside the copy already made. It must recognize
    // it; otherwise each press would keep or file the same image once more.
    form.Button2Click();
    expectKeptOnce();
    EXPECT_EQ(files.Content(c.original), fakes::WholeImage("the only copy"));

    files.MakeDeletable(c.original);
    // Now the original can go, and the copy made on the first press must still be the only one.
    form.Button2Click();
    EXPECT_FALSE(files.HasFile(c.original));
    expectKeptOnce();
    EXPECT_TRUE(dialogs.warnings.empty());
    // Three presses announce three new images. The stray for patient 12 was filed too, which makes
    // four; the image put aside for patient 7 was not filed, so nobody is told of it.
    EXPECT_EQ(host.sent.size(), c.filedWithTheNextImage ? 4u : 3u);
}

// In both cases the original lies on D: and the unfiled folder on C:, so a plain rename cannot
// move it. The stray needs an age of two days, the working image none: its name gives process 999,
// which is not running.
INSTANTIATE_TEST_SUITE_P(
    Moves, OriginalLeftTest,
    testing::Values(OriginalLeftCase{"stray_copy_in_a_patient_folder_on_another_volume", L"D:\\Xray\\", L"C:\\Temp\\",
                                     L"D:\\Xray\\12\\~filing_Rtg12_7.dcm.tmp", 2 * 86400,
                                     L"RTG_IO_unfiled_12_20261215-090507.dcm", true},
                    OriginalLeftCase{"working_image_in_a_temporary_directory_on_another_volume", L"C:\\Xray\\",
                                     L"D:\\Temp\\", L"D:\\Temp\\RTG_IO_7_999.dcm", 0,
                                     L"RTG_IO_unfiled_7_20261215-090507.dcm", false}),
    [](const testing::TestParamInfo<OriginalLeftCase>& info) { return std::string(info.param.what); });

TEST_F(ManualAcquisitionTest, WorkingNamesAreReadBackWithTheirPatientAndProcess) {
    // Reading is the reverse of WorkingImageName, and what it would not write is refused.
    // 4294967295 is the highest 32-bit process number, one more is not a number of any process. A
    // kept-back name must not be read as a working one, or "unfiled" could pass for part of the
    // patient.
    const struct {
        std::wstring name;
        std::optional<std::wstring> patient;
        std::uint32_t process;
    } cases[] = {
        {L"RTG_IO_12_4242.dcm", L"12", 4242},
        {L"RTG_IO_0_7_3.dcm", L"0", 7},
        {L"RTG_IO_-5_4294967295.dcm", L"-5", 4294967295u},
        {L"RTG_IO_12_4294967296.dcm", std::nullopt, 0},  // no process number
        {L"RTG_IO_unfiled_12_20261215-090507.dcm", std::nullopt, 0},
        {L"RTG_IO_unfiled_unknown_20261215-090507_2.dcm", std::nullopt, 0},
        {L"RTG_IO_tmp.dcm", std::nullopt, 0},
        {L"RTG_IO_12_4242_1.dcm", std::nullopt, 0},  // counters start at 2
        {L"RTG_IO_12_4242_2_3.dcm", std::nullopt, 0},
        {L"RTG_IO_12_.dcm", std::nullopt, 0},
        {L"RTG_IO_12_42a.dcm", std::nullopt, 0},
        {L"RTG_IO_12_4242.dcm.tmp", std::nullopt, 0},
        {L"~RTG_IO_12_4242.dcm", std::nullopt, 0},
        {L"~RTG_IO_12_4242.dcm.part", std::nullopt, 0},
        {L"RTG_IO_12_4242.dcm.part", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const std::optional<WorkingNameParts> parts = ReadWorkingImageName(c.name);
        // ASSERT, as the lines below read both values; a refused name has neither.
        ASSERT_EQ(parts.has_value(), c.patient.has_value()) << testing::PrintToString(c.name);
        if (!parts) continue;
        EXPECT_EQ(parts->patient, *c.patient);
        EXPECT_EQ(parts->processId, c.process);
    }
}

TEST_F(ManualAcquisitionTest, YoungLeftoverOfAnEarlierVersionIsLeftAloneWithoutTakingTheLock) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"another session's image on its way");
    // One second short of the limit and, further down, one second past it. The first press must
    // not even take the lock: the age is checked before that.
    files.SetAge(kTemp, kSharedTempImageQuietSeconds - 1);
    form.Button2Click();
    EXPECT_FALSE(log.Has(L"lock.Acquire"));
    EXPECT_EQ(files.Content(kTemp), L"another session's image on its way");
    files.SetAge(kTemp, kSharedTempImageQuietSeconds + 1);
    form.Button2Click();
    EXPECT_FALSE(files.HasFile(kTemp));
    EXPECT_EQ(files.Content(kUnfiledUnknown), L"another session's image on its way");
}

TEST_F(ManualAcquisitionTest, WithoutControlTheRunEndsBeforeAcquiringAndReleasesTheObjects) {
    // Set before the start, because the control is created there and not by the button.
    script.failures[L"CreateAcquireCtrl"] = L"Class not registered";
    StartWithHostAndDebugView();
    form.Button2Click();
    // As many lines as when ParentWindow fails: three steps done and the report.
    EXPECT_EQ(view.listLines.size(), 4u);
    EXPECT_EQ(view.listLines.back().rfind(L"Error in AcquireImage: ", 0), 0u);
    // Elsewhere one object lives on, the control; here it was never made, so nothing may be left.
    EXPECT_EQ(script.liveObjects, 0);
}

}  // namespace
}  // namespace marvessa
