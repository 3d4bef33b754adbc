// Two copies of the program under one user, one temporary directory: a host that opens a second
// patient's window while the first is still filing.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/main_window.h"
#include "program_run.h"
#include "support/files.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;

TEST(TwoInstances, EachFilesItsOwnImageIntoItsOwnPatientWhileTheOtherIsBetweenExportAndCopy) {
    // The first one's export lingers three seconds after the file is written.
    ProgramRun first("pause-after-export 3000\n");
    first.UseOwnLocalAppData();
    first.Start({L"PNR=12", L"OUTDIR=" + first.OutDir()}, {L"--close-after-images", L"1"});
    const HWND firstWindow = first.Window();
    ASSERT_NE(firstWindow, nullptr);

    ProgramRun second;
    second.ShareTempDirectoryOf(first);
    second.ShareLocalAppDataOf(first);
    second.Start({L"PNR=13", L"OUTDIR=" + first.OutDir()}, {L"--close-after-images", L"1"});
    ASSERT_NE(second.WindowBeside(firstWindow), nullptr);

    first.Click(kButton2Id);
    // Once the first image lies under its working name, the second acquires.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!FileExists(first.ExportCopy(1)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(FileExists(first.ExportCopy(1)));
    ASSERT_TRUE(FileExists(first.WaitingDir() + L"RTG_IO_12_" + std::to_wstring(first.ProgramProcessId()) + L".dcm"));
    second.Click(kButton2Id);

    EXPECT_EQ(first.WaitForHostExit(30s), 0u);
    EXPECT_EQ(second.WaitForHostExit(30s), 0u);

    const std::wstring firstImage = first.OutDir() + L"12\\Rtg12_1.dcm";
    const std::wstring secondImage = first.OutDir() + L"13\\Rtg13_1.dcm";
    EXPECT_EQ(ReadFileBytes(firstImage), ReadFileBytes(first.ExportCopy(1)));
    EXPECT_EQ(ReadFileBytes(secondImage), ReadFileBytes(second.ExportCopy(1)));
    EXPECT_NE(ReadFileBytes(firstImage), ReadFileBytes(secondImage));
    EXPECT_EQ(NamesInFolder(first.OutDir() + L"12\\"), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_EQ(NamesInFolder(first.OutDir() + L"13\\"), std::vector<std::wstring>{L"Rtg13_1.dcm"});
    for (const std::wstring& name : NamesInFolder(first.TempDir()))  // the host-sims' own folders aside
        EXPECT_EQ(name.rfind(L"marvessa-", 0), 0u) << testing::PrintToString(name);
    EXPECT_TRUE(first.WaitingNames().empty()) << testing::PrintToString(first.WaitingNames());

    // Each host heard of its own patient's image only, and no warning was shown.
    for (ProgramRun* run : {&first, &second}) {
        const auto record = run->Record();
        ASSERT_EQ(record.size(), 2u);
        EXPECT_EQ(record[0].name, "XRAY_NEW_IMAGE");
        EXPECT_EQ(record[1].name, "XRAY_TRANSFERRED");
    }
    EXPECT_EQ(first.Record()[0].text, firstImage);
    EXPECT_EQ(second.Record()[0].text, secondImage);
}

}  // namespace
}  // namespace marvessa::test
