// The Acquire button: image objects, acquisition, export, filing, the host message.
#include <gtest/gtest.h>

#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FormFixture;

const std::wstring kTemp = L"C:\\Temp\\RTG_IO_tmp.dcm";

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

TEST_F(ManualAcquisitionTest, FailedCopySendsNothingKeepsTheFileAndStillCallsSlot76Again) {
    StartWithHostAndDebugView();
    files.copyError = 112;  // disc full
    form.Button2Click();
    EXPECT_EQ(view.listLines.back(), L"Image exported to " + kTemp);
    EXPECT_EQ(log.Count(L"vendor.Slot76"), 2u);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(files.HasFile(kTemp));
    ASSERT_EQ(dialogs.warnings.size(), 1u);  // the filing warning, no "Error in AcquireImage: "
    EXPECT_EQ(dialogs.warnings[0].find(L"Error in"), std::wstring::npos);
}

TEST_F(ManualAcquisitionTest, LeftoverTemporaryImageIsKeptAsideNotDeleted) {
    StartWithHostAndDebugView();
    files.copyError = 112;
    form.Button2Click();  // image 1 stays in the temporary file
    form.Button2Click();  // image 2: image 1 is moved aside first
    files.copyError = 0;
    form.Button2Click();  // image 3 is filed; images 1 and 2 are both kept

    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_tmp_unfiled_1.dcm"), L"image 1");
    EXPECT_EQ(files.Content(L"C:\\Temp\\RTG_IO_tmp_unfiled_2.dcm"), L"image 2");
    EXPECT_EQ(files.Content(L"C:\\Xray\\12\\Rtg12_1.dcm"), L"image 3");
    EXPECT_FALSE(files.HasFile(kTemp));
    EXPECT_TRUE(std::find(view.listLines.begin(), view.listLines.end(),
                          L"Unfiled image from an earlier run kept as C:\\Temp\\RTG_IO_tmp_unfiled_1.dcm") !=
                view.listLines.end());
    EXPECT_EQ(log.Count(L"files.Remove " + kTemp), 1u);  // only after the third image was filed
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
