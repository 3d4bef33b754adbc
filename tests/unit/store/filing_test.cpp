// Filing against the in-memory file system: the copy under a name of ours, its way to the final
// name, names taken meanwhile, and copies of ours left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "store/held_files.h"
#include "store/patient_folder.h"

namespace marvessa {
namespace {

using fakes::CallLog;
using fakes::FakeFileSystem;

const std::wstring kSource = L"C:\\Temp\\RTG_IO_tmp.dcm";
const std::wstring kFolder = L"C:\\Xray\\12\\";

// Our copy on its way, named with the moment it was begun (the fake clock's).
std::wstring Partial(int n) { return kFolder + L"~filing_Rtg12_" + std::to_wstring(n) + L".dcm.20261215090507-1092.tmp"; }
std::wstring Final(int n) { return kFolder + L"Rtg12_" + std::to_wstring(n) + L".dcm"; }

class FilingTest : public testing::Test {
protected:
    FilingTest() {
        settings.PatientNr = 12;
        settings.OutDir = L"C:\\Xray\\";
        files.AddDirectory(L"C:\\Temp");
        files.AddDirectory(kFolder);
        files.AddFile(kSource, L"the image");
    }

    FilingResult File() { return FileIntoPatientFolder(settings, files, kSource, true); }

    // The file operations in the order they were asked for, listings left out.
    std::vector<std::wstring> Steps() const {
        std::vector<std::wstring> steps;
        for (const std::wstring& call : log.calls)
            if (call.rfind(L"files.ListEntries", 0) != 0) steps.push_back(call);
        return steps;
    }
    std::vector<std::wstring> RtgFiles() const {
        std::vector<std::wstring> names;
        for (const std::wstring& name : files.FilesIn(kFolder))
            if (name.rfind(L"Rtg", 0) == 0) names.push_back(name);
        return names;
    }

    RunSettings settings;
    CallLog log;
    FakeFileSystem files{log};
};

TEST_F(FilingTest, CopiesUnderANameOfOursFlushesChecksTheSizeRenamesAndOnlyThenDeletes) {
    files.AddFile(Final(4), L"older image");

    const FilingResult result = File();

    EXPECT_TRUE(result.filed);
    EXPECT_EQ(result.destinationPath, Final(5));
    EXPECT_EQ(result.warning, L"");
    EXPECT_FALSE(result.sourceLeftBehind);
    EXPECT_EQ(Steps(), (std::vector<std::wstring>{
                           L"files.Copy " + kSource + L" -> " + Partial(5), L"files.Flush " + Partial(5),
                           L"files.Size " + Partial(5), L"files.Size " + kSource,
                           L"files.Move " + Partial(5) + L" -> " + Final(5), L"files.Flush " + Final(5),
                           L"files.Remove " + kSource}));
    EXPECT_EQ(files.Content(Final(5)), L"the image");
    EXPECT_EQ(files.FilesIn(kFolder), (std::vector<std::wstring>{L"Rtg12_4.dcm", L"Rtg12_5.dcm"}));
}

TEST_F(FilingTest, SourceThatCannotBeDeletedIsReportedAsLeftBehind) {
    files.MakeUndeletable(kSource);
    const FilingResult result = File();
    EXPECT_TRUE(result.filed);
    EXPECT_TRUE(result.sourceLeftBehind);
    EXPECT_TRUE(files.HasFile(kSource));
}

// A file held by someone else (a virus scanner that opens every new file without letting others
// write or delete it) on one step of the filing: for a moment, or for good.
struct HeldStep {
    const char* what;
    std::function<void(FakeFileSystem&)> arrange;
    bool filed;
    std::uint64_t waitedAtLeast;  // milliseconds of the fake clock
    std::uint64_t waitedAtMost;
};

void PrintTo(const HeldStep& step, std::ostream* out) { *out << step.what; }

class HeldFileTest : public FilingTest, public testing::WithParamInterface<HeldStep> {};

TEST_P(HeldFileTest, IsWaitedOutForAboutTwoSecondsAndNeverLosesTheSource) {
    GetParam().arrange(files);

    const FilingResult result = File();

    EXPECT_EQ(result.filed, GetParam().filed);
    EXPECT_GE(files.clock, GetParam().waitedAtLeast);
    EXPECT_LE(files.clock, GetParam().waitedAtMost);
    if (GetParam().filed) {
        EXPECT_EQ(result.destinationPath, Final(1));
        EXPECT_EQ(files.Content(Final(1)), L"the image");
        EXPECT_EQ(files.FilesIn(kFolder), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    } else {
        EXPECT_TRUE(result.warning.ends_with(L"\r\rSystem text 32.")) << testing::PrintToString(result.warning);
        EXPECT_EQ(files.Content(kSource), L"the image");
        EXPECT_TRUE(RtgFiles().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HeldFileTest,
    testing::Values(
        HeldStep{"every new file in the patient folder held 300 ms",
                 [](FakeFileSystem& f) { f.HoldEveryNewFileIn(kFolder, 300); }, true, 600, 700},
        HeldStep{"source held 300 ms", [](FakeFileSystem& f) { f.Hold(kSource, 300); }, true, 300, 350},
        HeldStep{"our copy held for good",
                 [](FakeFileSystem& f) { f.HoldEveryNewFileIn(kFolder, FakeFileSystem::kForGood); }, false, 2000,
                 2100},
        HeldStep{"source held for good", [](FakeFileSystem& f) { f.Hold(kSource, FakeFileSystem::kForGood); }, false,
                 2000, 2100}),
    [](const testing::TestParamInfo<HeldStep>& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The server or the way to it fails for a moment (a reboot, a link dropping, a session that
// reconnects): network errors are tried again for a few seconds, any other error fails at once.
TEST_F(FilingTest, ServerErrorsOfTheNetworkFamilyAreWaitedOutForAFewSecondsOthersFailAtOnce) {
    const struct {
        std::uint32_t error;
        std::uint64_t failingMilliseconds;  // from the first copy on; kForGood never recovers
        bool filed;
        std::uint64_t waitedAtLeast;
        std::uint64_t waitedAtMost;
    } cases[] = {
        {64, 1500, true, 1500, 1800},   // the network name is no longer available
        {59, 1500, true, 1500, 1800},   // an unexpected network error
        {1231, 600, true, 600, 900},    // the network location cannot be reached
        {121, 3500, true, 3500, 3800},  // the semaphore timeout of a stalled session
        {31, FakeFileSystem::kForGood, false, 4000, 4300},
        {53, FakeFileSystem::kForGood, false, 4000, 4300},
        {233, FakeFileSystem::kForGood, false, 4000, 4300},
        {5, FakeFileSystem::kForGood, false, 0, 0},    // access denied
        {112, FakeFileSystem::kForGood, false, 0, 0},  // the disc is full
        {67, FakeFileSystem::kForGood, false, 0, 0},   // no such share
    };
    for (const auto& c : cases) {
        CallLog caseLog;
        FakeFileSystem caseFiles{caseLog};
        caseFiles.AddDirectory(kFolder);
        caseFiles.AddFile(kSource, L"the image");
        caseFiles.beforeCopy = [&caseFiles, &c](const std::wstring& to) {
            caseFiles.copyError = c.failingMilliseconds == FakeFileSystem::kForGood || caseFiles.clock < c.failingMilliseconds
                                      ? c.error
                                      : 0;
            // A copy that breaks off leaves part of itself behind, as Windows' copy can.
            if (caseFiles.copyError != 0) caseFiles.AddFile(to, L"the im");
        };
        const FilingResult result = FileIntoPatientFolder(settings, caseFiles, kSource, true);
        EXPECT_EQ(result.filed, c.filed) << c.error;
        // Under the first number, with no broken copy left to hold a number.
        EXPECT_EQ(caseFiles.FilesIn(kFolder), c.filed ? std::vector<std::wstring>{L"Rtg12_1.dcm"} : std::vector<std::wstring>{})
            << c.error;
        EXPECT_GE(caseFiles.clock, c.waitedAtLeast) << c.error;
        EXPECT_LE(caseFiles.clock, c.waitedAtMost) << c.error;
        EXPECT_EQ(caseFiles.HasFile(kSource), !c.filed) << c.error;  // never lost, never left once filed
        if (!c.filed) {
            EXPECT_TRUE(result.warning.ends_with(L"System text " + std::to_wstring(c.error) + L".")) << c.error;
        }
    }
}

TEST(TransientServerErrors, AreTheNetworkFamilyAndNeverAHoldOrAPermanentAnswer) {
    for (const std::uint32_t code : {21u, 31u, 53u, 54u, 55u, 59u, 64u, 121u, 233u, 240u, 1130u, 1203u, 1222u, 1229u,
                                     1231u, 1232u, 1236u, 1237u, 1460u})
        EXPECT_TRUE(IsTransientServerError(code)) << code;
    for (const std::uint32_t code : {0u, 2u, 3u, 5u, 32u, 33u, 65u, 67u, 80u, 112u, 183u, 303u, 1117u})
        EXPECT_FALSE(IsTransientServerError(code)) << code;
    for (const std::uint32_t code : {32u, 33u, 303u}) EXPECT_TRUE(IsHeldByAnother(code)) << code;
}

TEST_F(FilingTest, SourceHeldBeyondTheWaitAfterAGoodFilingIsLeftBehindNotLost) {
    files.beforeMove = [this](const std::wstring&) { files.Hold(kSource, 5000); };
    const FilingResult result = File();
    EXPECT_TRUE(result.filed);
    EXPECT_TRUE(result.sourceLeftBehind);
    EXPECT_EQ(files.Content(kSource), L"the image");
    EXPECT_EQ(files.Content(Final(1)), L"the image");
}

TEST_F(FilingTest, RenameThatReportsAnErrorAfterItWasDoneCountsAsFiledOnce) {
    files.renameErrorAfterMoving = 59;  // an unexpected network error
    const FilingResult result = File();
    EXPECT_TRUE(result.filed);
    EXPECT_EQ(result.destinationPath, Final(1));
    EXPECT_EQ(RtgFiles(), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_EQ(files.FilesIn(kFolder), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_FALSE(files.HasFile(kSource));
}

TEST_F(FilingTest, SourceStaysWhenTheFiledNameCannotBeMadeSureOnTheDisc) {
    files.beforeMove = [this](const std::wstring&) { files.flushError = 1117; };  // the device fails after the rename
    const FilingResult result = File();
    EXPECT_TRUE(result.filed);
    EXPECT_TRUE(result.sourceLeftBehind);
    EXPECT_EQ(files.Content(kSource), L"the image");
    EXPECT_FALSE(log.Has(L"files.Remove " + kSource));
}

TEST_F(FilingTest, ComparisonAfterARenameErrorWaitsOutAFileHeldByAScanner) {
    files.renameErrorAfterMoving = 59;            // done, but reported as a network error
    files.HoldEveryNewFileIn(kFolder, 300);       // and the final name is held a moment
    const FilingResult result = File();
    EXPECT_TRUE(result.filed) << testing::PrintToString(result.warning);
    EXPECT_EQ(files.FilesIn(kFolder), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_FALSE(files.HasFile(kSource));
    EXPECT_GT(log.Count(L"files.Compare " + kSource + L" = " + Final(1)), 1u);  // tried again while held
}

TEST_F(FilingTest, SameContentWaitingOutHoldsTellsHeldFromDifferent) {
    files.AddFile(L"C:\\Temp\\a", L"one");
    files.AddFile(L"C:\\Temp\\b", L"one");
    files.AddFile(L"C:\\Temp\\c", L"two");
    files.Hold(L"C:\\Temp\\b", 300);
    EXPECT_TRUE(SameContentWaitingOutHolds(files, L"C:\\Temp\\a", L"C:\\Temp\\b"));
    EXPECT_GE(files.clock, 300u);
    const std::uint64_t before = files.clock;
    EXPECT_FALSE(SameContentWaitingOutHolds(files, L"C:\\Temp\\a", L"C:\\Temp\\c"));
    EXPECT_EQ(files.clock, before);  // different is said at once
    files.Hold(L"C:\\Temp\\b", FakeFileSystem::kForGood);
    EXPECT_FALSE(SameContentWaitingOutHolds(files, L"C:\\Temp\\a", L"C:\\Temp\\b"));
    EXPECT_GE(files.clock - before, kHeldFileWaitMilliseconds);
}

// An image exported into the patient folder under this build's working name, and under an
// earlier build's.
class WorkingImageInThePatientFolderTest : public FilingTest, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(WorkingImageInThePatientFolderTest, IsFiledUnderADcmNumberByARenameNeverACopy) {
    const std::wstring working = kFolder + GetParam();
    files.AddFile(working, L"the image");
    files.AddFile(Final(1), L"older image");
    files.beforeMove = [this](const std::wstring& to) {  // another workstation takes number 2 meanwhile
        if (to == Final(2) && !files.HasFile(Final(2))) files.AddFile(Final(2), L"someone else's");
    };

    const FilingResult result = FileIntoPatientFolder(settings, files, working, true);

    EXPECT_TRUE(result.filed);
    EXPECT_FALSE(result.sourceLeftBehind);
    EXPECT_EQ(result.destinationPath, Final(3));
    EXPECT_EQ(files.Content(Final(3)), L"the image");
    EXPECT_EQ(files.Content(Final(2)), L"someone else's");
    EXPECT_FALSE(files.HasFile(working));
    EXPECT_EQ(RtgFiles(), (std::vector<std::wstring>{L"Rtg12_1.dcm", L"Rtg12_2.dcm", L"Rtg12_3.dcm"}));
    // Its bytes are read before each rename, to know it again should the rename report an error;
    // a taken name is read too (it may be our own rename, done and then tried again), and left.
    EXPECT_EQ(Steps(), (std::vector<std::wstring>{L"files.Flush " + working, L"files.Read " + working,
                                                  L"files.Move " + working + L" -> " + Final(2),
                                                  L"files.Read " + Final(2),
                                                  L"files.Flush " + working, L"files.Read " + working,
                                                  L"files.Move " + working + L" -> " + Final(3),
                                                  L"files.Flush " + Final(3)}));
}

INSTANTIATE_TEST_SUITE_P(Names, WorkingImageInThePatientFolderTest,
                         testing::Values(L"~RTG_IO_12_4242.dcm.part", L"~RTG_IO_12_4242_2.dcm.part",
                                         L"~RTG_IO_12_4242.dcm"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             std::string name;
                             for (const wchar_t* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<char>(*c) : '_';
                             return name;
                         });

// The rename of an image exported into the patient folder reports an error (a network error,
// say). It was done only when the final name holds the image's own bytes; whatever else lies
// there is someone else's and is never taken for ours, never deleted.
struct RenameError {
    const char* what;
    std::function<void(FakeFileSystem&)> arrange;
    bool filed;
    std::wstring finalContent;  // what Rtg12_1.dcm holds afterwards
    bool sourceKept;            // the working image is still there, as it was
};

void PrintTo(const RenameError& c, std::ostream* out) { *out << c.what; }

const std::wstring kWorkingInFolder = kFolder + L"~RTG_IO_12_4242.dcm.part";

class RenameErrorTest : public FilingTest, public testing::WithParamInterface<RenameError> {};

TEST_P(RenameErrorTest, CountsAsDoneOnlyWhenTheFinalNameHoldsTheImagesBytes) {
    files.AddFile(kWorkingInFolder, L"the image");
    GetParam().arrange(files);

    const FilingResult result = FileIntoPatientFolder(settings, files, kWorkingInFolder, true);

    EXPECT_EQ(result.filed, GetParam().filed);
    EXPECT_EQ(files.Content(Final(1)), GetParam().finalContent);
    EXPECT_EQ(RtgFiles(), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_FALSE(log.Has(L"files.Remove " + Final(1)));
    EXPECT_EQ(files.HasFile(kWorkingInFolder), GetParam().sourceKept);
    if (GetParam().sourceKept) {
        EXPECT_EQ(files.Content(kWorkingInFolder), L"the image");
    }
    if (result.filed) {
        EXPECT_EQ(result.destinationPath, Final(1));
        EXPECT_FALSE(result.sourceLeftBehind);
        EXPECT_EQ(result.warning, L"");
    } else {
        EXPECT_NE(result.warning, L"");
    }
}

// Another workstation files its image under the number between our listing and our rename.
void AnotherImageTakesNumberOne(FakeFileSystem& f, const std::wstring& content) {
    f.beforeMove = [&f, content](const std::wstring& to) {
        if (to == Final(1) && !f.HasFile(to)) f.AddFile(to, content);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameErrorTest,
    testing::Values(
        RenameError{"done though it reports a network error",
                    [](FakeFileSystem& f) { f.renameErrorAfterMoving = 59; }, true, L"the image", false},
        RenameError{"done, reported as a network error, the final name held by a scanner a moment",
                    [](FakeFileSystem& f) {
                        f.renameErrorAfterMoving = 59;
                        f.HoldEveryNewFileIn(kFolder, 300);
                    },
                    true, L"the image", false},
        RenameError{"not done, the number holds another workstation's image and the source cannot be seen",
                    [](FakeFileSystem& f) {
                        f.moveError = 59;
                        AnotherImageTakesNumberOne(f, L"another workstation's image");
                        f.FailLookUpsOf(kWorkingInFolder);
                    },
                    false, L"another workstation's image", true},
        RenameError{"not done, the number holds an image that begins like ours",
                    [](FakeFileSystem& f) {
                        f.moveError = 59;
                        AnotherImageTakesNumberOne(f, L"the image and more");
                        f.FailLookUpsOf(kWorkingInFolder);
                    },
                    false, L"the image and more", true},
        RenameError{"reports an error, its bytes under the final name and the source still there",
                    [](FakeFileSystem& f) {
                        f.moveError = 59;
                        AnotherImageTakesNumberOne(f, L"the image");  // as a rename done as a copy leaves it
                    },
                    true, L"the image", false},  // the source goes once the image lies filed
        RenameError{"done, but the image could not be read before it",
                    [](FakeFileSystem& f) {
                        f.readError = 5;
                        f.renameErrorAfterMoving = 59;
                    },
                    false, L"the image", false}),
    [](const testing::TestParamInfo<RenameError>& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(FilingTest, WorkingImagesExportedIntoThePatientFolderAreNeverCountedAndHandedBackAfterADay) {
    files.AddFile(Final(2), L"x");
    const std::vector<std::pair<std::wstring, std::int64_t>> present{
        {L"~RTG_IO_12_999.dcm", 86401},        // nothing filed it within a day: handed back
        {L"~RTG_IO_12_998_2.dcm", 86401},      // the same
        {L"~RTG_IO_12_997.dcm", 600},          // maybe another workstation's, still at work: stays
        {L"~RTG_IO_12_996.dcm.part", 86401},   // under this build's name: handed back
        {L"~RTG_IO_12_995_2.dcm.part", 600},   // under this build's name, still at work: stays
        {L"~RTG_IO_notes.txt", 999999},        // not ours
        {L"~RTG_IO_notes.txt.part", 999999}};  // not ours
    for (const auto& [name, age] : present) {
        files.AddFile(kFolder + name, L"an image");
        files.SetAge(kFolder + name, age);
    }

    const FilingResult result = File();
    ASSERT_TRUE(result.filed);
    EXPECT_EQ(result.destinationPath, Final(3));
    EXPECT_EQ(result.strayCopies, (std::vector<std::wstring>{kFolder + L"~RTG_IO_12_996.dcm.part",
                                                             kFolder + L"~RTG_IO_12_998_2.dcm",
                                                             kFolder + L"~RTG_IO_12_999.dcm"}));
    for (const auto& [name, age] : present) EXPECT_TRUE(files.HasFile(kFolder + name)) << testing::PrintToString(name);
}

struct FailingStep {
    const char* what;
    std::function<void(FakeFileSystem&)> arrange;
    std::uint32_t error;  // whose system text ends the warning
};

void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.what; }

class FailingFilingStepTest : public FilingTest, public testing::WithParamInterface<FailingStep> {};

TEST_P(FailingFilingStepTest, KeepsTheSourceLeavesNoCopyAndNamesTheFinalDestination) {
    GetParam().arrange(files);

    const FilingResult result = File();

    EXPECT_FALSE(result.filed);
    EXPECT_EQ(result.destinationPath, Final(1));
    EXPECT_EQ(result.warning, L"An error occurred while copying the file " + kSource + L" to " + Final(1) +
                                  L"!\r\rCheck the remaining disc space on C:, also check if You have the neccessary "
                                  L"rights to the destination folder!\r\rSystem text " +
                                  std::to_wstring(GetParam().error) + L".");
    EXPECT_EQ(files.Content(kSource), L"the image");
    EXPECT_TRUE(files.FilesIn(kFolder).empty());  // neither a final name nor our copy
    EXPECT_EQ(log.Count(L"files.Copy " + kSource + L" -> " + Partial(1)), 1u);  // never retried
    EXPECT_FALSE(log.Has(L"files.Remove " + kSource));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingFilingStepTest,
    testing::Values(FailingStep{"copy fails", [](FakeFileSystem& f) { f.copyError = 112; }, 112},
                    FailingStep{"copy breaks off leaving part of it",
                                [](FakeFileSystem& f) {
                                    f.copyError = 112;
                                    f.beforeCopy = [&f](const std::wstring& to) { f.AddFile(to, L"the im"); };
                                },
                                112},
                    FailingStep{"flush fails", [](FakeFileSystem& f) { f.flushError = 1117; }, 1117},
                    FailingStep{"size differs", [](FakeFileSystem& f) { f.copiesComeShort = true; }, 29},
                    FailingStep{"rename fails otherwise", [](FakeFileSystem& f) { f.moveError = 5; }, 5}),
    [](const testing::TestParamInfo<FailingStep>& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Another workstation files into the same folder: the number is taken between our listing and
// our copy or rename.
struct Collision {
    const char* what;
    int takenTimes;     // how many numbers in a row are taken under our hands
    bool atRename;      // taken as a final name just before our rename, else as our copy's name
    int filedAs;        // 0: not filed
    std::size_t tries;  // copies attempted
};

void PrintTo(const Collision& c, std::ostream* out) { *out << c.what; }

class CollisionTest : public FilingTest, public testing::WithParamInterface<Collision> {};

TEST_P(CollisionTest, TakesTheNextNumberABoundedNumberOfTimesAndNeverOverwrites) {
    int taken = 0;
    const auto takeName = [this, &taken](const std::wstring& to) {
        if (taken >= GetParam().takenTimes || files.HasFile(to)) return;
        ++taken;
        if (GetParam().atRename) {
            files.AddFile(to, L"other workstation's image");
        } else {
            files.AddFile(to, L"other workstation's copy on its way");  // not counted by the listing
        }
    };
    if (GetParam().atRename) files.beforeMove = takeName;
    else files.beforeCopy = takeName;

    const FilingResult result = File();

    std::size_t copies = 0;
    for (const std::wstring& call : log.calls) copies += call.rfind(L"files.Copy ", 0) == 0;
    EXPECT_EQ(copies, GetParam().tries);
    EXPECT_EQ(result.filed, GetParam().filedAs != 0);
    if (result.filed) {
        EXPECT_EQ(result.destinationPath, Final(GetParam().filedAs));
        EXPECT_EQ(files.Content(Final(GetParam().filedAs)), L"the image");
        EXPECT_FALSE(files.HasFile(kSource));
    } else {
        EXPECT_EQ(result.destinationPath, Final(static_cast<int>(GetParam().tries)));
        EXPECT_NE(result.warning.find(L"to " + Final(static_cast<int>(GetParam().tries)) + L"!"), std::wstring::npos);
        EXPECT_TRUE(result.warning.ends_with(L"\r\rSystem text " +
                                             std::to_wstring(GetParam().atRename ? 183 : 80) + L"."));
        EXPECT_EQ(files.Content(kSource), L"the image");
    }
    for (const std::wstring& name : RtgFiles()) {  // the other workstation's images are untouched
        if (name != L"Rtg12_" + std::to_wstring(GetParam().filedAs) + L".dcm") {
            EXPECT_EQ(files.Content(kFolder + name), L"other workstation's image") << name;
        }
    }
    for (const std::wstring& name : files.FilesIn(kFolder)) {  // of the copies only the other's remain
        if (name.rfind(L"~filing_", 0) == 0) {
            EXPECT_EQ(files.Content(kFolder + name), L"other workstation's copy on its way") << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionTest,
    testing::Values(Collision{"nothing_taken", 0, false, 1, 1}, Collision{"copy_name_taken_once", 1, false, 2, 2},
                    Collision{"final_name_taken_once", 1, true, 2, 2}, Collision{"taken_nine_times", 9, true, 10, 10},
                    Collision{"taken_every_time", 100, true, 0, kFilingNameTries},
                    Collision{"copy_name_taken_every_time", 100, false, 0, kFilingNameTries}),
    [](const testing::TestParamInfo<Collision>& info) { return std::string(info.param.what); });

TEST_F(FilingTest, CopiesOfOursOlderThanADayGoOnlyWhenTheirImageIsFiledAndAreOtherwiseHandedBack) {
    files.AddFile(kFolder + L"Rtg12_2.dcm", L"x");
    files.AddFile(kFolder + L"Rtg12_7.dcm", L"another image");
    const std::vector<std::pair<std::wstring, std::int64_t>> present{
        {L"~filing_Rtg12_2.dcm.tmp", 86401},  // ours, stale, its image filed: goes
        {L"~filing_Rtg12_3.dcm.tmp", 86401},  // ours, stale, never filed: may be the only copy
        {L"~filing_Rtg12_7.dcm.tmp", 86401},  // ours, stale, its number holds another image
        {L"~filing_Rtg12_4.dcm.tmp", 86399},  // ours, still young: stays (and its number is skipped)
        {L"~filing_notes.txt", 999999},       // not ours
        {L"~filing_Rtg12_6.dcm", 999999},     // not ours
        {L"Rtg12_3.dcm.tmp", 999999},         // someone's image, number 3
        {L"other.tmp", 999999}};
    for (const auto& [name, age] : present) {
        files.AddFile(kFolder + name, L"x");
        files.SetAge(kFolder + name, age);
    }

    const FilingResult result = File();
    ASSERT_TRUE(result.filed);
    EXPECT_EQ(result.destinationPath, Final(8));
    EXPECT_EQ(result.strayCopies, (std::vector<std::wstring>{kFolder + L"~filing_Rtg12_3.dcm.tmp",
                                                             kFolder + L"~filing_Rtg12_7.dcm.tmp"}));

    std::vector<std::wstring> expected{L"other.tmp",          L"Rtg12_2.dcm",         L"Rtg12_3.dcm.tmp",
                                       L"Rtg12_7.dcm",        L"Rtg12_8.dcm",         L"~filing_notes.txt",
                                       L"~filing_Rtg12_3.dcm.tmp", L"~filing_Rtg12_7.dcm.tmp",
                                       L"~filing_Rtg12_4.dcm.tmp", L"~filing_Rtg12_6.dcm"};
    std::vector<std::wstring> names = files.FilesIn(kFolder);
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace marvessa
