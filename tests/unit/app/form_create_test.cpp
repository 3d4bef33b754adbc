// Start-up: reading the command line, the output directory (kept when it is not there, never
// replaced by the temporary directory), the patient folder and the acquisition control's first
// settings.
#include <gtest/gtest.h>

#include "app/temp_directory.h"
#include "fakes/form_fixture.h"

namespace marvessa {
namespace {

using fakes::FormFixture;

// The breaks are bare carriage returns, and the tests compare the whole text, so a change to \n
// would fail them.
const std::wstring kInvalidParameter = L"Invalid parameter!\r\rRestart the application with a valid parameter!";
const std::wstring kInvalidDestination =
    L"The destination directory is invalid!\r\rIn the System register, choose a valid destination xray directory!";

struct StartCase {
    std::wstring arguments;
    std::int32_t patientNr;
    HostWindow hostWnd;
    std::wstring outDir;      // after the directory test
    std::wstring patientDir;  // "" when start-up was cut short
    std::vector<std::wstring> warnings;
    // Defaults to false so that only the rows with AUTOACQUIRE=TRUE need to name it.
    bool autoAcquire = false;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << testing::PrintToString(c.arguments); }
};

class FormCreateTest : public FormFixture, public testing::WithParamInterface<StartCase> {};

// One row is one start-up. The settings, warnings and toggle request are checked for every row;
// the folder and the labels only where start-up got as far as setting the patient folder.
TEST_P(FormCreateTest, FillsTheRunSettings) {
    const StartCase& c = GetParam();
    Start(c.arguments);
    EXPECT_EQ(settings.PatientNr, c.patientNr);
    EXPECT_EQ(settings.HostWnd, c.hostWnd);
    EXPECT_EQ(settings.OutDir, c.outDir);
    EXPECT_EQ(settings.PatientDir, c.patientDir);
    EXPECT_EQ(dialogs.warnings, c.warnings);
    EXPECT_EQ(form.AutoAcquireRequested(), c.autoAcquire);
    if (!c.patientDir.empty()) {
        // Nothing is made under a destination that is not there, and nothing in its stead.
        const bool destinationThere = c.warnings != std::vector<std::wstring>{kInvalidDestination};
        EXPECT_EQ(files.HasDirectory(c.patientDir), destinationThere);
        // For patient 3 this is C:\Temp\3\, the folder a fallback to the temporary directory would
        // have made.
        EXPECT_FALSE(log.Has(L"files.CreateDirectoryPath C:\\Temp\\" + std::to_wstring(c.patientNr) + L"\\"));
        EXPECT_EQ(view.label1, L"Outdir: " + c.outDir);
        EXPECT_EQ(view.label2, L"Patientnr: " + std::to_wstring(c.patientNr));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, FormCreateTest,
    testing::Values(
        StartCase{L"", 0, 0, L"", L"0\\", {kInvalidDestination}},
        StartCase{L"PNR=00123 OUTDIR=C:\\Xray\\", 123, 0, L"C:\\Xray\\", L"C:\\Xray\\123\\", {}},
        StartCase{L"PNR=12-34 OUTDIR=C:\\Xray\\", 1234, 0, L"C:\\Xray\\", L"C:\\Xray\\1234\\", {}},
        StartCase{L"PNR=-5 OUTDIR=C:\\Xray\\", 5, 0, L"C:\\Xray\\", L"C:\\Xray\\5\\", {}},
        StartCase{L"PNR=2147483647 OUTDIR=C:\\Xray\\", 2147483647, 0, L"C:\\Xray\\", L"C:\\Xray\\2147483647\\", {}},
        StartCase{L"/PNR=12 OUTDIR=C:\\Xray\\", 12, 0, L"C:\\Xray\\", L"C:\\Xray\\12\\", {}},
        StartCase{L"pnr=5 OUTDIR=C:\\Xray\\", 0, 0, L"C:\\Xray\\", L"C:\\Xray\\0\\", {}},
        StartCase{L"HWND=$1F OUTDIR=C:\\Xray\\", 0, 31, L"C:\\Xray\\", L"C:\\Xray\\0\\", {}},
        StartCase{L"HWND=0x1F OUTDIR=C:\\Xray\\", 0, 31, L"C:\\Xray\\", L"C:\\Xray\\0\\", {}},
        StartCase{L"HWND=-1 OUTDIR=C:\\Xray\\", 0, -1, L"C:\\Xray\\", L"C:\\Xray\\0\\", {}},
        StartCase{L"HWND=12ab OUTDIR=C:\\Xray\\", 0, 0, L"C:\\Xray\\", L"C:\\Xray\\0\\", {}},
        StartCase{L"HWND= OUTDIR=C:\\Xray\\", 0, 0, L"C:\\Xray\\", L"C:\\Xray\\0\\", {}},
        // No delimiter after the directory: the number joins its last name.
        StartCase{L"PNR=12 OUTDIR=C:\\Xray", 12, 0, L"C:\\Xray", L"C:\\Xray12\\", {}},
        StartCase{L"\"OUTDIR=C:\\Xray\\\" PNR=7 DPI=120 ZOOM=2", 7, 0, L"C:\\Xray\\", L"C:\\Xray\\7\\", {}},
        StartCase{L"PNR=1 PNR=2 OUTDIR=C:\\Missing\\ OUTDIR=C:\\Xray\\", 2, 0, L"C:\\Xray\\", L"C:\\Xray\\2\\", {}},
        // A destination that is not there is kept, to file into once it is back.
        StartCase{L"PNR=3 OUTDIR=C:\\Missing\\", 3, 0, L"C:\\Missing\\", L"C:\\Missing\\3\\", {kInvalidDestination}},
        StartCase{L"PNR=3 OUTDIR=", 3, 0, L"", L"3\\", {kInvalidDestination}},
        StartCase{L"AUTOACQUIRE=TRUE OUTDIR=C:\\Xray\\", 0, 0, L"C:\\Xray\\", L"C:\\Xray\\0\\", {}, true},
        // A path with "PNR=" in it is taken for that key.
        StartCase{L"OUTDIR=C:\\PNR=7\\", 7, 0, L"", L"7\\", {kInvalidDestination}},
        // Invalid patient numbers cut start-up short, keeping what earlier arguments set.
        StartCase{L"PNR= OUTDIR=C:\\Xray\\", 0, 0, L"", L"", {kInvalidParameter}},
        StartCase{L"PNR=abc", 0, 0, L"", L"", {kInvalidParameter}},
        StartCase{L"PNR=2147483648", 0, 0, L"", L"", {kInvalidParameter}},
        StartCase{L"HWND=9 OUTDIR=C:\\Xray\\ PNR=5 PNR=x HWND=10", 5, 9, L"C:\\Xray\\", L"", {kInvalidParameter}},
        StartCase{L"AUTOACQUIRE=TRUE PNR=x", 0, 0, L"", L"", {kInvalidParameter}, true}));

TEST_F(FormCreateTest, ConfiguresTheControlInOrderAndLogsNothingVisible) {
    Start(L"PNR=12 HWND=77 OUTDIR=C:\\Xray\\");
    const std::vector<std::wstring> expected = {L"vendor.CreateAcquireCtrl", L"vendor.AutoAcquire 0",
                                                L"vendor.USBAutoDetect -1", L"vendor.TwelveBitAcquisition -1"};
    // Only the vendor calls are kept, so the test pins their order among themselves and not what
    // the view, files or host do in between.
    std::vector<std::wstring> vendorCalls;
    for (const auto& call : log.calls)
        if (call.rfind(L"vendor.", 0) == 0) vendorCalls.push_back(call);
    EXPECT_EQ(vendorCalls, expected);
    EXPECT_TRUE(form.HasAcquisitionControl());
    EXPECT_TRUE(dialogs.warnings.empty());  // "AcquireCtrl created" is not an error: dropped with the view off
    EXPECT_EQ(host.registered, (std::vector<std::wstring>{L"XRAY_TRANSFERRED", L"XRAY_NEW_IMAGE", L"XRAY_STATUS_CHANGED"}));
    EXPECT_EQ(settings.MsgXrayTransferred, Id(L"XRAY_TRANSFERRED"));
    EXPECT_EQ(settings.MsgXrayNewImage, Id(L"XRAY_NEW_IMAGE"));
    EXPECT_EQ(settings.MsgXrayStatusChanged, Id(L"XRAY_STATUS_CHANGED"));
    // Guards the comparisons above, which would also hold if an unregistered message had the id 0
    // on both sides.
    EXPECT_NE(settings.MsgXrayStatusChanged, 0);
    // A host window is given here, so the silence is not due to a missing receiver.
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(FormCreateTest, WarningsComeInOrderBeforeTheControlIsMade) {
    // The scripted failure makes creation throw, which start-up must turn into a warning and
    // survive without a control.
    script.failures[L"CreateAcquireCtrl"] = L"Class not registered";
    Start(L"PNR=12");
    EXPECT_EQ(dialogs.warnings, (std::vector<std::wstring>{kInvalidDestination, L"Error in AcquireCtrl.Create: Class not registered"}));
    // Creation itself causes the second warning, so this can only hold for the destination
    // warning, which has to come before the attempt.
    EXPECT_LT(log.IndexOf(L"dialogs.ShowWarning"), log.IndexOf(L"vendor.CreateAcquireCtrl"));
    EXPECT_FALSE(log.Has(L"files.CreateDirectoryPath C:\\Temp\\12\\"));
    EXPECT_FALSE(form.HasAcquisitionControl());
}

// USBAutoDetect is the second of three property writes. Its failure ends the sequence, so
// TwelveBitAcquisition is not set, yet the control made before it stays in use. The warning has
// the same prefix as a failed creation; only HasAcquisitionControl tells the two apart.
TEST_F(FormCreateTest, FailedPropertyWriteKeepsTheControlAndSkipsTheRest) {
    script.failures[L"USBAutoDetect"] = L"USB detection refused";
    Start(L"PNR=12 OUTDIR=C:\\Xray\\");
    EXPECT_EQ(dialogs.warnings, std::vector<std::wstring>{L"Error in AcquireCtrl.Create: USB detection refused"});
    EXPECT_TRUE(form.HasAcquisitionControl());
    EXPECT_FALSE(log.Has(L"vendor.TwelveBitAcquisition -1"));
}

// The directory is read before the bad number, but the labels, the message registration and the
// control come after the arguments and are not reached. The ids stay 0, which later keeps the
// closing from sending anything.
TEST_F(FormCreateTest, InvalidPatientNumberLeavesTheInitialState) {
    Start(L"OUTDIR=C:\\Xray\\ PNR=abc");
    EXPECT_EQ(view.label1, L"Aktuell utdatakatalog:");
    EXPECT_EQ(view.label2, L"Current patientnr:");
    EXPECT_EQ(settings.MsgXrayTransferred, 0);
    EXPECT_EQ(settings.MsgXrayNewImage, 0);
    EXPECT_EQ(settings.MsgXrayStatusChanged, 0);
    EXPECT_FALSE(log.Has(L"host.Register XRAY_TRANSFERRED"));
    EXPECT_FALSE(log.Has(L"vendor.CreateAcquireCtrl"));
    EXPECT_FALSE(form.HasAcquisitionControl());
    EXPECT_EQ(files.FilesIn(L"C:\\Xray").size(), 0u);
    // A number that cannot be read must not be filed as patient 0.
    EXPECT_FALSE(files.HasDirectory(L"C:\\Xray\\0"));
}

// The request was stored before PNR=x cut start-up short, so FormShow acts on it without a
// control: the toggle goes down, enabling fails with a second warning and the timer stays off.
TEST_F(FormCreateTest, AutoAcquireBeforeAnInvalidPatientNumberStillPressesTheToggle) {
    Start(L"AUTOACQUIRE=TRUE PNR=x");
    form.FormShow();
    EXPECT_TRUE(view.autoAcquireDown);
    EXPECT_FALSE(view.timerEnabled);
    ASSERT_EQ(dialogs.warnings.size(), 2u);
    EXPECT_EQ(dialogs.warnings[1].rfind(L"Error in AutoAcquire.Enable: ", 0), 0u);
    // Some reason must follow the prefix; its wording is left open.
    EXPECT_GT(dialogs.warnings[1].size(), std::wstring(L"Error in AutoAcquire.Enable: ").size());
}

// Start-up never asks for the temporary directory: a missing destination is kept, not replaced.
TEST_F(FormCreateTest, MissingTemporaryDirectoryDoesNotStopStartUp) {
    // With no path GetTempDirectory throws, as the next test shows, so a start-up that asked for
    // it could not end this quietly.
    files.tempPath.clear();
    Start(L"PNR=4 OUTDIR=C:\\Missing\\");
    EXPECT_EQ(dialogs.warnings, std::vector<std::wstring>{kInvalidDestination});
    EXPECT_EQ(view.label1, L"Outdir: C:\\Missing\\");
    EXPECT_EQ(view.label2, L"Patientnr: 4");
    EXPECT_TRUE(form.HasAcquisitionControl());
    EXPECT_EQ(settings.PatientDir, L"C:\\Missing\\4\\");
    // PatientDir names a folder below the missing destination, but neither level may be created.
    EXPECT_FALSE(files.HasDirectory(L"C:\\Missing"));
}

TEST_F(FormCreateTest, TemporaryDirectoryGetsItsTrailingDelimiterAndIsNeverTheDestination) {
    files.tempPath = L"C:\\Temp";
    EXPECT_EQ(GetTempDirectory(files), L"C:\\Temp\\");
    files.tempPath.clear();
    // Caught by hand instead of with EXPECT_THROW because the message is checked as well. FAIL
    // leaves the test at once if nothing is thrown.
    try {
        GetTempDirectory(files);
        FAIL() << "expected the temporary path error";
    } catch (const GeneralError& error) {
        EXPECT_EQ(error.Message(), L"Unable to generate temporary path");
    }
    // Put back so that a usable temporary directory is at hand and start-up still has to ignore
    // it.
    files.tempPath = L"C:\\Temp";
    Start(L"PNR=4");
    EXPECT_EQ(settings.OutDir, L"");
    EXPECT_FALSE(files.HasDirectory(L"C:\\Temp\\4"));
}

TEST_F(FormCreateTest, PatientFolderIsMadeWithEveryMissingLevel) {
    Start(L"PNR=8 OUTDIR=C:\\Xray\\");
    EXPECT_TRUE(files.HasDirectory(L"C:\\Xray\\8"));
    // Entered in lower case and without the closing backslash, although the form asks for
    // C:\Xray\9\.
    files.uncreatableDirectories.insert(L"c:\\xray\\9");
    // The fixture's form has already started, so a second one with its own settings is used. Both
    // share the fakes, so the warning count below covers both start-ups.
    RunSettings other;
    TfrmVxRTGSironaSensorMain second{other, {view, dialogs, files, host, vendor, instanceLock}};
    second.FormCreate(L"rtg PNR=9 OUTDIR=C:\\Xray\\");  // a folder that cannot be made is not reported here
    EXPECT_EQ(dialogs.warnings.size(), 0u);
    // The path is kept even though the folder could not be made.
    EXPECT_EQ(other.PatientDir, L"C:\\Xray\\9\\");
}

}  // namespace
}  // namespace marvessa
