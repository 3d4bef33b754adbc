// Taking images end to end: the simulated sensor, the real program, the patient folder and the
// host's record.
#include <gtest/gtest.h>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"
#include "support/unix_program.h"
#include "support/wine_paths.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;

// The verdict comes from the validator's text: "Error" anywhere in stdout or stderr fails the
// check and prints both. Of the exit code only its presence is required, not its value. The ASSERT
// leaves this helper alone, so the calling test still runs on after it.
void ExpectValidDicom(const std::wstring& path) {
    const UnixProgramResult check = RunUnixProgram("/usr/bin/dciodvfy", {UnixPathFromWindows(path)});
    ASSERT_TRUE(check.exitCode.has_value());
    EXPECT_EQ((check.stdOut + check.stdErr).find("Error"), std::string::npos) << check.stdOut << check.stdErr;
}

// Every object the program made was released, and the control was freed at close.
void ExpectEveryObjectReleased(const std::vector<std::wstring>& trace) {
    // Counts are compared, not pairs, so objects may be released in any order. Call this only
    // after the host has exited, as the tests here do; while the program runs, objects may still
    // be live and the unload line still to come.
    EXPECT_EQ(LinesWith(trace, L"create ").size(), LinesWith(trace, L"destroy ").size());
    EXPECT_FALSE(LinesWith(trace, L"unload live=0").empty());
}

TEST(Acquisition, AcquireTwiceFilesTwoNumberedImagesAndTellsTheHost) {
    ProgramRun run;
    // The host is told to close after two images, so this test posts no WM_CLOSE: the second
    // click's image ends the run.
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()}, {L"--close-after-images", L"2"});
    ASSERT_NE(run.Window(), nullptr);
    run.Click(kButton2Id);
    // The first image must be on record before the second click, so that the two acquisitions
    // cannot overlap.
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1));
    run.Click(kButton2Id);
    ASSERT_EQ(run.WaitForHostExit(), 0u);

    const std::wstring first = run.OutDir() + L"12\\Rtg12_1.dcm";
    const std::wstring second = run.OutDir() + L"12\\Rtg12_2.dcm";
    const auto record = run.Record();
    // Two images and the closing XRAY_TRANSFERRED.
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].name, "XRAY_NEW_IMAGE");
    EXPECT_EQ(record[0].wParam, 12u);
    EXPECT_EQ(record[0].text, first);
    EXPECT_EQ(record[1].name, "XRAY_NEW_IMAGE");
    EXPECT_EQ(record[1].text, second);
    EXPECT_EQ(record[2].name, "XRAY_TRANSFERRED");

    EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_EQ(ReadFileBytes(second), ReadFileBytes(run.ExportCopy(2)));
    // The two images must differ, or the comparisons above would also pass with the same image
    // filed twice.
    EXPECT_NE(ReadFileBytes(first), ReadFileBytes(second));
    ExpectValidDicom(first);
    EXPECT_FALSE(FileExists(run.TempDir() + L"RTG_IO_tmp.dcm"));

    // Each run: ParentWindow, then AcquireImage; slot 76 before and after.
    const auto trace = run.Trace();
    // Reduces the trace to the names of the steps of interest, in the order they occur; other
    // lines drop out.
    std::vector<std::wstring> steps;
    for (const std::wstring& line : trace) {
        for (const wchar_t* step : {L" put_ParentWindow ", L" AcquireImage ", L" Slot76", L" Slot83 "})
            if (line.find(step) != std::wstring::npos) steps.push_back(step);
    }
    // The comparison is exact, so two runs must give these five steps twice, ten in all: one
    // extra, missing or swapped call fails the test.
    const std::vector<std::wstring> oneRun{L" Slot76", L" put_ParentWindow ", L" AcquireImage ", L" Slot83 ", L" Slot76"};
    std::vector<std::wstring> twoRuns = oneRun;
    twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(steps, twoRuns);
    ExpectEveryObjectReleased(trace);
}

TEST(Acquisition, AutoAcquireReportsEachStatusBeforeTheImageInOrder) {
    // Four status values, but three status messages are expected: the first 7 gives 32768, the
    // repeated 7 adds nothing, 5 gives 65535 followed by the image, and the last 7 gives 32768
    // again.
    ProgramRun run("status 7 7 5 7\n");
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir(), L"AUTOACQUIRE=TRUE"});
    // The third status message comes after the image in the expected order, so once it is there,
    // closing cannot cut the image off.
    ASSERT_TRUE(run.WaitForRecord("XRAY_STATUS_CHANGED", 3));
    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(30s), 0u);
    const auto record = run.Record();
    // Must stay an ASSERT: the loop below runs over the record's size and would read past the five
    // expected entries if there were more.
    ASSERT_EQ(record.size(), 5u);
    const std::pair<std::string, std::uint64_t> expected[] = {
        {"XRAY_STATUS_CHANGED", 32768}, {"XRAY_STATUS_CHANGED", 65535}, {"XRAY_NEW_IMAGE", 12},
        {"XRAY_STATUS_CHANGED", 32768}, {"XRAY_TRANSFERRED", 12}};
    for (std::size_t i = 0; i < record.size(); ++i) {
        EXPECT_EQ(record[i].name, expected[i].first) << i;
        EXPECT_EQ(record[i].wParam, expected[i].second) << i;
    }
    EXPECT_EQ(record[0].text, L"Sensor is waiting for exposure");
    EXPECT_EQ(record[1].text, L"New Image available");
    EXPECT_EQ(record[2].text, run.OutDir() + L"12\\Rtg12_1.dcm");
    // The control was switched into its own auto-acquire mode before polling began.
    const auto trace = run.Trace();
    // -1 is VARIANT_TRUE.
    EXPECT_FALSE(LinesWith(trace, L"put_AutoAcquire VT_BOOL -1").empty());
    ExpectEveryObjectReleased(trace);
}

TEST(Acquisition, FailedAcquisitionLeavesNoFileAndSendsNothing) {
    ProgramRun run("fail AcquireImage No exposure detected\n");
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    run.Click(kButton2Id);
    // The text after the colon is the one given to the simulator above. If no box appears, the
    // empty optional compares unequal and the test fails.
    EXPECT_EQ(run.AnswerNextMessageBox(), L"Error in AcquireImage: No exposure detected");
    PostMessageW(run.Window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    const auto record = run.Record();
    // XRAY_TRANSFERRED is sent at close even when no image was taken.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].name, "XRAY_TRANSFERRED");
    EXPECT_FALSE(FileExists(run.OutDir() + L"12\\Rtg12_1.dcm"));
    EXPECT_FALSE(FileExists(run.TempDir() + L"RTG_IO_tmp.dcm"));
    ExpectEveryObjectReleased(run.Trace());
}

// The path in a filing warning's paragraph "The image is kept as <path>".
std::wstring KeptAs(const std::wstring& warning) {
    const std::wstring mark = L"\r\rThe image is kept as ";
    const std::size_t at = warning.rfind(mark);
    if (at == std::wstring::npos) return {};
    const std::size_t start = at + mark.size();
    // If no further paragraph follows, find gives npos; the count is then still huge and substr
    // stops at the end of the text.
    return warning.substr(start, warning.find(L"\r\r", start) - start);
}

TEST(Acquisition, ImagesThatCannotBeFiledAreNeverLostAndCarryTheirPatient) {
    ProgramRun run;
    run.UseOwnLocalAppData();
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir()});
    ASSERT_NE(run.Window(), nullptr);
    const std::wstring working = run.WaitingDir() + L"RTG_IO_12_" + std::to_wstring(run.ProgramProcessId()) + L".dcm";
    std::wstring keptFirst;
    std::wstring keptSecond;
    {
        // Holds until the end of this block, so both clicks below meet a patient folder that
        // cannot be written.
        ImmutablePath locked(run.OutDir() + L"12");
        run.Click(kButton2Id);
        const auto warning = run.AnswerNextMessageBox();
        ASSERT_TRUE(warning.has_value());
        // rfind from position 0 compared with 0 means "starts with"; the drive and the paragraphs
        // after it are left open.
        EXPECT_EQ(warning->rfind(L"An error occurred while copying the file " + working + L" to " + run.OutDir() +
                                     L"12\\Rtg12_1.dcm!\r\rCheck the remaining disc space on ",
                                 0),
                  0u)
            << testing::PrintToString(*warning);
        keptFirst = KeptAs(*warning);
        // RTG_IO_unfiled_12_<yyyymmdd-hhmmss>.dcm in the program's own folder, never the temporary one
        ASSERT_EQ(keptFirst.size(), run.WaitingDir().size() + std::wstring(L"RTG_IO_unfiled_12_20261215-101010.dcm").size())
            << testing::PrintToString(keptFirst);
        // Together with the length check this fixes all of the name but the time stamp and ending.
        EXPECT_EQ(keptFirst.rfind(run.WaitingDir() + L"RTG_IO_unfiled_12_", 0), 0u);
        EXPECT_EQ(ReadFileBytes(keptFirst), ReadFileBytes(run.ExportCopy(1)));
        EXPECT_FALSE(FileExists(working));

        run.Click(kButton2Id);  // the second image must not overwrite the first
        const auto second = run.AnswerNextMessageBox();
        ASSERT_TRUE(second.has_value());
        keptSecond = KeptAs(*second);
        // The stamp counts whole seconds and both images may fall within one, so the names must
        // differ even then.
        EXPECT_NE(keptSecond, keptFirst);
        EXPECT_EQ(ReadFileBytes(keptSecond), ReadFileBytes(run.ExportCopy(2)));
    }
    // The folder is writable again: the two kept back go first, in the order they were taken,
    // then the third image.
    run.Click(kButton2Id);
    // One click yields three announcements: the two images kept back and the new one.
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 3));
    // Numbers run from 1 to 3 without a gap, so the failed attempts used none up, and file n holds
    // the nth image taken.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_" + std::to_wstring(n) + L".dcm"), ReadFileBytes(run.ExportCopy(n)));
    EXPECT_FALSE(FileExists(keptFirst));
    EXPECT_FALSE(FileExists(keptSecond));
    EXPECT_FALSE(FileExists(working));
    EXPECT_TRUE(NamesInFolder(run.TempDir()).empty() ||
                NamesInFolder(run.TempDir()).front().rfind(L"marvessa-", 0) == 0);  // nothing of ours there
    const auto record = run.Record();
    // The program is still open here, so no XRAY_TRANSFERRED has been added yet.
    ASSERT_EQ(record.size(), 3u);  // only filed images were announced, each once
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(record[n - 1].text, run.OutDir() + L"12\\Rtg12_" + std::to_wstring(n) + L".dcm");
}

}  // namespace
}  // namespace marvessa::test
