// Filing onto a real SMB share: the program reaches \\nas\xray through Wine's UNC mapping, the
// FUSE SMB client and the fault layer, and the host gets the UNC path of each image.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "e2e/program_run.h"
#include "platform/win32/main_window.h"
#include "share/share_environment.h"
#include "support/files.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;

std::vector<std::wstring> NewImagePaths(const ProgramRun& run) {
    std::vector<std::wstring> paths;
    for (const HostRecordEntry& entry : run.Record())
        if (entry.name == "XRAY_NEW_IMAGE") paths.push_back(entry.text.value_or(L""));
    return paths;
}

TEST(Share, AnImageIsFiledOnTheShareAndTheHostGetsItsUncPath) {
    ShareFolder share;
    ProgramRun run;
    run.UseOwnLocalAppData();
    run.Start({L"PNR=12", L"OUTDIR=" + share.Unc()});
    ASSERT_NE(run.Window(), nullptr);
    run.Click(kButton2Id);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE")) << "the image was not filed; box: "
                                                     << testing::PrintToString(run.AnswerNextMessageBox(0ms));
    EXPECT_EQ(NewImagePaths(run), std::vector<std::wstring>{share.Unc() + L"12\\Rtg12_1.dcm"});
    // On the server, under its number, whole; nothing else beside it and nothing kept back.
    EXPECT_EQ(NamesInFolder(share.OnServer() + L"12\\"), std::vector<std::wstring>{L"Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(share.OnServer() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_TRUE(run.WaitForNoneWaiting(share.Unc())) << testing::PrintToString(run.WaitingNames(share.Unc()));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

// Every call to the server answered late: the image is filed all the same, without a word.
TEST(Share, ASlowServerOnlyDelaysTheFiling) {
    ShareFolder share;
    ShareFaults faults;
    ProgramRun run;
    run.UseOwnLocalAppData();
    run.Start({L"PNR=12", L"OUTDIR=" + share.Unc()});
    ASSERT_NE(run.Window(), nullptr);
    faults.Set("delay all 10");
    run.Click(kButton2Id);
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, 60s)) << "not filed; box: "
                                                             << testing::PrintToString(run.AnswerNextMessageBox(0ms));
    faults.Clear();
    EXPECT_EQ(NewImagePaths(run), std::vector<std::wstring>{share.Unc() + L"12\\Rtg12_1.dcm"});
    EXPECT_EQ(ReadFileBytes(share.OnServer() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_TRUE(run.WaitForNoneWaiting(share.Unc())) << testing::PrintToString(run.WaitingNames(share.Unc()));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value());
}

}  // namespace
}  // namespace marvessa::test
