// The Acquire button: image objects, acquisition, export, filing, the host message.
#include <gtest/gtest.h>

#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FormFixture;

const std::wstring kTemp = L"C:\\Temp\\RTG_IO_tmp.dcm";
const std::wstring kUnfiled12 = L"C:\\Temp\\RTG_IO_unfiled_12_20261215-090507.dcm";

class ManualAcquisitionTest : public FormFixture {
protected:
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

    EXPECT_EQ(view.listLines,
              (std::vector<std::wstring>{L"CDRData.CDRDataFactory created", L"CDRData.CreateUnassignedImage done",
                                         L"CDRData.CDRViewSetItem done", L"After AcquireImage",
                                         L"Image exported to " + kTemp,
                                         L"Image copied to C:\\Xray\\12\\Rtg12_1.dcm"}));
    EXPECT_EQ(VendorCalls(),
              (std::vector<std::wstring>{L"vendor.CreateDataFactory", L"vendor.CreateUnassignedImage", L"vendor.Slot76",
                                         L"vendor.CreateViewSetItem", L"vendor.ParentWindow " + std::to_wstring(0x10ABC),
                                         L"vendor.AcquireImage", L"vendor.ExportDicom " + kTemp, L"vendor.Slot76",
                                         L"vendor.Release ViewSetItem", L"vendor.Release DataFactory",
                                         L"vendor.Release ImageObject"}));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].message, Id(L"XRAY_NEW_IMAGE"));
    EXPECT_EQ(host.sent[0].wParam, 12u);
    EXPECT_EQ(host.sent[0].atomText, L"C:\\Xray\\12\\Rtg12_1.dcm");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 1");
    EXPECT_FALSE(files.HasFile(kTemp));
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
    EXPECT_TRUE(host.atoms.empty());
}

struct FailingStep {
    std::wstring method;
    std::size_t linesBefore;  // progress lines logged before the failure
    std::size_t slot76Calls;  // the second call never comes after an error
    friend void PrintTo(const FailingStep& s, std::ostream* os) { *os << testing::PrintToString(s.method); }
};

class FailingStepTest : public ManualAcquisitionTest, public testing::WithParamInterface<FailingStep> {};

TEST_P(FailingStepTest, EndsTheRunWithOneReportAndReleasesEverything) {
    StartWithHostAndDebugView();
    files.AddFile(L"C:\\Temp\\other.txt");
    script.failures[GetParam().method] = L"Sensor says no";
    form.Button2Click();

    ASSERT_EQ(view.listLines.size(), GetParam().linesBefore + 1);
    EXPECT_EQ(view.listLines.back(), L"Error in AcquireImage: Sensor says no");
    EXPECT_EQ(script.liveObjects, 1);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(files.FilesIn(L"C:\\Xray\\12").empty());
    EXPECT_EQ(log.Count(L"vendor.Slot76"), GetParam().slot76Calls);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTest,
                         testing::Values(FailingStep{L"CreateDataFactory", 0, 0}, FailingStep{L"CreateUnassignedImage", 1, 0},
                                         FailingStep{L"Slot76", 2, 1}, FailingStep{L"CreateViewSetItem", 2, 1},
                                         FailingStep{L"ParentWindow", 3, 1}, FailingStep{L"AcquireImage", 3, 1},
                                         FailingStep{L"ExportDicom", 4, 1}));

TEST_F(ManualAcquisitionTest, ReleaseOrderHoldsOnAnErrorToo) {
    StartWithHostAndDebugView();
    script.failures[L"AcquireImage"] = L"No exposure";
    form.Button2Click();
    const auto viewSet = log.IndexOf(L"vendor.Release ViewSetItem");
    const auto factory = log.IndexOf(L"vendor.Release DataFactory");
    const auto image = log.IndexOf(L"vendor.Release ImageObject");
    EXPECT_LT(viewSet, factory);
    EXPECT_LT(factory, image);
    EXPECT_LT(image, log.calls.size());
}

TEST_F(ManualAcquisitionTest, FailedAcquisitionTouchesNoFile) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"earlier image");
    script.failures[L"AcquireImage"] = L"No exposure";
    form.Button2Click();
    EXPECT_EQ(files.Content(kTemp), L"earlier image");
    EXPECT_EQ(files.FilesIn(L"C:\\Temp"), std::vector<std::wstring>{L"RTG_IO_tmp.dcm"});
    EXPECT_FALSE(log.Has(L"vendor.ExportDicom " + kTemp));
}

TEST_F(ManualAcquisitionTest, FailedCopySendsNothingKeepsTheImageUnderItsPatientAndStillCallsSlot76Again) {
    StartWithHostAndDebugView();
    files.copyError = 112;  // disc full
    form.Button2Click();
    EXPECT_EQ(view.listLines.back(), L"Image exported to " + kTemp);
    EXPECT_EQ(log.Count(L"vendor.Slot76"), 2u);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_FALSE(files.HasFile(kTemp));
    EXPECT_EQ(files.Content(kUnfiled12), L"image 1");
    ASSERT_EQ(dialogs.warnings.size(), 1u);  // the filing warning, no "Error in AcquireImage: "
    EXPECT_EQ(dialogs.warnings[0],
              L"An error occurred while copying the file " + kTemp +
                  L" to C:\\Xray\\12\\Rtg12_1.dcm!\r\rCheck the remaining disc space on C:, also check if You have "
                  L"the neccessary rights to the destination folder!\r\rSystem text 112.\r\n\r\rThe image is kept as " +
                  kUnfiled12);
}

TEST_F(ManualAcquisitionTest, UnfiledImageThatCannotBeRenamedIsKeptUnderTheTemporaryName) {
    StartWithHostAndDebugView();
    files.copyError = 112;
    files.moveError = 32;  // in use by another process
    form.Button2Click();
    EXPECT_EQ(files.Content(kTemp), L"image 1");
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_TRUE(dialogs.warnings[0].ends_with(L"System text 112.\r\n\r\rThe image is kept as " + kTemp));
}

TEST_F(ManualAcquisitionTest, FolderThatCannotBeMadeKeepsTheImageUnderItsPatient) {
    StartWithHostAndDebugView();
    files.RemoveDirectory(L"C:\\Xray\\12");  // deleted since start-up
    files.uncreatableDirectories.insert(L"c:\\xray\\12");
    form.Button2Click();
    EXPECT_EQ(dialogs.warnings, (std::vector<std::wstring>{L"Could not create the directory C:\\Xray\\12\\!\r\r"
                                                           L"The image is kept as " + kUnfiled12}));
    EXPECT_EQ(files.Content(kUnfiled12), L"image 1");
}

TEST_F(ManualAcquisitionTest, UnfiledImagesCarryPatientAndTimeWithACounterWhenTheNameIsTaken) {
    StartWithHostAndDebugView();
    files.copyError = 112;
    form.Button2Click();
    form.Button2Click();  // the same second
    files.now.second = 8;
    form.Button2Click();
    files.copyError = 0;
    form.Button2Click();

    EXPECT_EQ(files.Content(kUnfiled12), L"image 1");
    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_unfiled_12_20261215-090507_2.dcm"), L"image 2");
    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_unfiled_12_20261215-090508.dcm"), L"image 3");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 4");
    EXPECT_FALSE(files.HasFile(kTemp));
    ASSERT_EQ(dialogs.warnings.size(), 3u);
    EXPECT_TRUE(dialogs.warnings[1].ends_with(L"\r\rThe image is kept as C:\\Temp\\RTG_IO_unfiled_12_20261215-090507_2.dcm"));
    EXPECT_EQ(log.Count(L"files.Remove " + kTemp), 1u);  // only after the fourth image was filed
}

TEST_F(ManualAcquisitionTest, UnfiledNamesForAnyPatientAndTime) {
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
}

TEST_F(ManualAcquisitionTest, LeftoverOfUnknownOriginIsKeptAsideWithTheTimeNotDeleted) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"earlier image");
    files.AddFile(L"C:\\Temp\\RTG_IO_unfiled_unknown_20261215-090507.dcm", L"yet earlier image");
    form.Button2Click();

    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_unfiled_unknown_20261215-090507.dcm"), L"yet earlier image");
    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_unfiled_unknown_20261215-090507_2.dcm"), L"earlier image");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 1");
    EXPECT_TRUE(std::find(view.listLines.begin(), view.listLines.end(),
                          L"Unfiled image from an earlier run kept as "
                          L"C:\\Temp\\RTG_IO_unfiled_unknown_20261215-090507_2.dcm") != view.listLines.end());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(ManualAcquisitionTest, TemporaryImageThatCouldNotBeDeletedAfterFilingIsDeletedNextTimeNotKeptAsUnfiled) {
    StartWithHostAndDebugView();
    files.MakeUndeletable(kTemp);
    form.Button2Click();  // filed, but the temporary image stays
    ASSERT_EQ(files.Content(kTemp), L"image 1");
    ASSERT_EQ(host.sent.size(), 1u);
    files.MakeDeletable(kTemp);
    form.Button2Click();

    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 1");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), L"image 2");
    EXPECT_EQ(files.FilesIn(L"C:\\Temp"), std::vector<std::wstring>{});
    EXPECT_TRUE(std::find(view.listLines.begin(), view.listLines.end(),
                          L"Temporary image of an earlier run, filed as C:\\Xray\\12\\Rtg12_1.dcm, deleted") !=
                view.listLines.end());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(ManualAcquisitionTest, TemporaryImageThatDiffersFromTheFiledCopyIsKeptAsUnfiled) {
    StartWithHostAndDebugView();
    files.MakeUndeletable(kTemp);
    form.Button2Click();
    files.MakeDeletable(kTemp);
    files.AddFile(kTemp, L"some other image");  // written since by something else
    form.Button2Click();
    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_unfiled_unknown_20261215-090507.dcm"), L"some other image");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_2.dcm"), L"image 2");
}

TEST_F(ManualAcquisitionTest, LockIsHeldFromTheLeftoverCheckToTheDeletionAndFreeBeforeTheHostIsTold) {
    StartWithHostAndDebugView();
    form.Button2Click();
    const auto acquired = log.IndexOf(L"lock.Acquire");
    const auto acquire = log.IndexOf(L"vendor.AcquireImage");
    const auto exported = log.IndexOf(L"vendor.ExportDicom " + kTemp);
    const auto deleted = log.IndexOf(L"files.Remove " + kTemp);
    const auto released = log.IndexOf(L"lock.Release");
    const auto sent = log.IndexOf(L"host.Send " + std::to_wstring(Id(L"XRAY_NEW_IMAGE")));
    EXPECT_LT(acquire, acquired);  // never across the exposure
    EXPECT_LT(acquired, exported);
    EXPECT_LT(deleted, released);
    EXPECT_LT(released, sent);
    EXPECT_LT(sent, log.calls.size());
    EXPECT_FALSE(instanceLock.held);
    EXPECT_EQ(instanceLock.timeouts, std::vector<std::uint32_t>{kTempImageLockTimeoutMilliseconds});
}

TEST_F(ManualAcquisitionTest, LockIsFreeBeforeTheFilingWarningAndAfterAnError) {
    StartWithHostAndDebugView();
    files.copyError = 112;
    form.Button2Click();
    EXPECT_LT(log.IndexOf(L"lock.Release"), log.IndexOf(L"dialogs.ShowWarning"));
    EXPECT_FALSE(instanceLock.held);

    log.calls.clear();
    script.failures[L"ExportDicom"] = L"Disc full";
    form.Button2Click();
    EXPECT_EQ(view.listLines.back(), L"Error in AcquireImage: Disc full");
    EXPECT_TRUE(log.Has(L"lock.Release"));
    EXPECT_FALSE(instanceLock.held);
}

TEST_F(ManualAcquisitionTest, LockStillHeldByAnotherInstanceKeepsTheImageApartAndLeavesTheirFileAlone) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"the other instance's export");
    instanceLock.nextOutcome = LockOutcome::TimedOut;
    form.Button2Click();

    EXPECT_EQ(files.Content(kTemp), L"the other instance's export");
    EXPECT_EQ(files.Content(kUnfiled12), L"image 1");
    EXPECT_TRUE(files.FilesIn(L"C:\\Xray\\12").empty());
    EXPECT_TRUE(host.sent.empty());
    EXPECT_FALSE(log.Has(L"lock.Release"));
    EXPECT_EQ(dialogs.warnings,
              (std::vector<std::wstring>{L"The image could not be filed: another copy of this program has been using "
                                         L"the temporary image file " + kTemp + L" for 30 seconds.\r\r"
                                         L"The image is kept as " + kUnfiled12}));
    EXPECT_EQ(log.Count(L"vendor.Slot76"), 2u);
    EXPECT_EQ(script.liveObjects, 1);
}

TEST_F(ManualAcquisitionTest, LockLeftByAnInstanceThatDiedMeansItsExportIsALeftover) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"the dead instance's export");
    instanceLock.nextOutcome = LockOutcome::AcquiredFromADeadOwner;
    form.Button2Click();
    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_unfiled_unknown_20261215-090507.dcm"), L"the dead instance's export");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 1");
    EXPECT_FALSE(instanceLock.held);
}

TEST_F(ManualAcquisitionTest, LeftoverThatCannotBeMovedStopsTheRunBeforeTheExport) {
    StartWithHostAndDebugView();
    files.AddFile(kTemp, L"earlier image");
    files.moveError = 32;  // in use by another process
    form.Button2Click();
    EXPECT_EQ(files.Content(kTemp), L"earlier image");
    EXPECT_FALSE(log.Has(L"vendor.ExportDicom " + kTemp));
    EXPECT_EQ(view.listLines.back().rfind(L"Error in AcquireImage: The unfiled image C:\\Temp\\RTG_IO_tmp.dcm", 0), 0u);
    EXPECT_EQ(script.liveObjects, 1);
}

TEST_F(ManualAcquisitionTest, WithoutControlTheRunEndsBeforeAcquiringAndReleasesTheObjects) {
    script.failures[L"CreateAcquireCtrl"] = L"Class not registered";
    StartWithHostAndDebugView();
    form.Button2Click();
    EXPECT_EQ(view.listLines.size(), 4u);
    EXPECT_EQ(view.listLines.back().rfind(L"Error in AcquireImage: ", 0), 0u);
    EXPECT_EQ(script.liveObjects, 0);
}

}  // namespace
}  // namespace marvessa
