// Faults of the server under the program, through the fault layer of the share: each image that
// cannot be filed waits under its patient in Unfiled, the operator is told what happened and that
// it will be filed by itself (a box for an answer the server gives on purpose; for a server that
// is away, the window's line of what waits, never a box before the next exposure), the host hears
// nothing of it until it is filed, and once the fault clears it is filed and announced without
// anybody doing anything.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "e2e/program_run.h"
#include "platform/win32/main_window.h"
#include "share/share_environment.h"
#include "support/files.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

using win32::kButton2Id;
using win32::kLabel1Id;

// The filing queue tries the images that wait again 30 s after its last try.
constexpr auto kRetryWait = 45s;
constexpr wchar_t kFiledByItself[] = L"filed into the patient folder by itself";
constexpr wchar_t kKeptAs[] = L"The image is kept as ";

std::vector<std::wstring> NewImagePaths(const ProgramRun& run) {
    std::vector<std::wstring> paths;
    for (const HostRecordEntry& entry : run.Record())
        if (entry.name == "XRAY_NEW_IMAGE") paths.push_back(entry.text.value_or(L""));
    return paths;
}

// The images waiting in the run's Unfiled folder for the share.
std::vector<std::wstring> Waiting(const ProgramRun& run, const ShareFolder& share) { return run.WaitingNames(share.Unc()); }

bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

// The filed images of patient 12 in a patient folder: Rtg12_<n>.dcm.
std::vector<std::wstring> FiledImages(const std::wstring& folder) {
    std::vector<std::wstring> filed;
    for (const std::wstring& name : NamesInFolder(folder))
        if (StartsWith(name, L"Rtg12_") && name.ends_with(L".dcm")) filed.push_back(name);
    return filed;
}

struct ServerFault {
    const char* name;
    std::string faults;         // for the fault layer
    std::wstring whatHappened;  // in the operator's warning
    bool fromStart = false;     // on before the program starts (it makes the patient folder at start-up)
    bool serverAway = false;    // a network error: the window shows what waits, no box
};

void PrintTo(const ServerFault& fault, std::ostream* out) { *out << fault.name; }

class ServerFaultTest : public testing::TestWithParam<ServerFault> {};

TEST_P(ServerFaultTest, TheImageWaitsUnderItsPatientAndIsFiledByItselfOnceTheFaultClears) {
    ShareFolder share;
    ShareFaults faults;
    ProgramRun run;
    run.UseOwnLocalAppData();
    if (GetParam().fromStart) faults.Set(GetParam().faults);
    run.Start({L"PNR=12", L"OUTDIR=" + share.Unc()});
    ASSERT_NE(run.Window(), nullptr);

    faults.Set(GetParam().faults);
    run.Click(kButton2Id);
    const std::wstring waitsLine = L"Outdir: " + share.Unc() + L"   (1 image waits for " + share.Unc() + L"12\\)";
    if (GetParam().serverAway) {
        EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id), waitsLine, 30s))
            << testing::PrintToString(WindowText(run.Control(kLabel1Id)));
        EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value()) << "a box before the next exposure";
        EXPECT_FALSE(faults.Injected().empty()) << "the fault was never met";
    } else {
        const std::optional<std::wstring> warning = run.AnswerNextMessageBox(30s);
        ASSERT_TRUE(warning.has_value()) << "no warning";
        EXPECT_FALSE(faults.Injected().empty()) << "the fault was never met";
        EXPECT_NE(warning->find(GetParam().whatHappened), std::wstring::npos) << testing::PrintToString(*warning);
        EXPECT_NE(warning->find(kKeptAs), std::wstring::npos) << testing::PrintToString(*warning);
        EXPECT_NE(warning->find(kFiledByItself), std::wstring::npos) << testing::PrintToString(*warning);
        EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id), waitsLine, 10s))
            << testing::PrintToString(WindowText(run.Control(kLabel1Id)));
    }
    // Kept under its patient; the host told nothing.
    const std::vector<std::wstring> waiting = Waiting(run, share);
    ASSERT_EQ(waiting.size(), 1u) << testing::PrintToString(waiting);
    EXPECT_TRUE(StartsWith(waiting[0], L"RTG_IO_unfiled_12_")) << testing::PrintToString(waiting[0]);
    EXPECT_EQ(ReadFileBytes(run.WaitingDir(share.Unc()) + waiting[0]), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_TRUE(NewImagePaths(run).empty());

    faults.Clear();
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE", 1, kRetryWait)) << "not filed after the fault cleared";
    // Filed once, under a number of its own (a copy the failed attempt left may hold a number).
    const std::vector<std::wstring> filed = FiledImages(share.OnServer() + L"12\\");
    ASSERT_EQ(filed.size(), 1u) << testing::PrintToString(NamesInFolder(share.OnServer() + L"12\\"));
    EXPECT_EQ(NewImagePaths(run), std::vector<std::wstring>{share.Unc() + L"12\\" + filed[0]});
    EXPECT_EQ(ReadFileBytes(share.OnServer() + L"12\\" + filed[0]), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_TRUE(run.WaitForNoneWaiting(share.Unc())) << testing::PrintToString(Waiting(run, share));
    EXPECT_TRUE(WaitForWindowText(run.Control(kLabel1Id), L"Outdir: " + share.Unc(), 10s));
    EXPECT_FALSE(run.AnswerNextMessageBox(0ms).has_value()) << "a box for a retry";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaultTest,
    testing::Values(ServerFault{"disc_full", "fail write ENOSPC", L"An error occurred while copying the file "},
                    ServerFault{"access_denied_on_make_folder", "fail mkdir EACCES", L"Could not create the directory ", true},
                    ServerFault{"access_denied_on_rename", "fail rename EACCES", L"An error occurred while copying the file "},
                    ServerFault{"io_error_on_write", "fail write EIO", L"An error occurred while copying the file ", false, true},
                    ServerFault{"io_error_on_flush", "fail flush,fsync EIO", L"An error occurred while copying the file ", false, true},
                    ServerFault{"share_gone_mid_copy", "fail all ENOTCONN from write", L"An error occurred while copying the file ", false, true}),
    [](const testing::TestParamInfo<ServerFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marvessa::test
