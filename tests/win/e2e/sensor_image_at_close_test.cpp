// The sensor's image at the end of a real run: AutoAcquire on and the sensor downloading an image
// for a few seconds when Windows asks to end the session, when the host closes the program, or
// when the session is ended all the same. The image is always fetched, filed and announced, and
// XRAY_TRANSFERRED comes once, last.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "program_run.h"
#include "support/files.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

// Half a second waiting for exposure, then about four seconds of downloading (more on a slow
// machine: the statuses go by polls), then the image.
const std::string kDownloading = "status 7*5 10*40 5 7\n";

LRESULT SendSessionMessage(HWND window, UINT message, WPARAM wParam) {
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(window, message, wParam, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer));
    return static_cast<LRESULT>(answer);
}

// Starts the run with AutoAcquire on and waits until the host has heard "Downloading image".
HWND StartDownloading(ProgramRun& run) {
    run.UseOwnLocalAppData();
    run.Start({L"PNR=12", L"OUTDIR=" + run.OutDir(), L"AUTOACQUIRE=TRUE"});
    const HWND window = run.Window();
    if (window == nullptr || !run.WaitForRecord("XRAY_STATUS_CHANGED", 2)) return nullptr;
    const auto record = run.Record();
    return record.back().text == L"Downloading image" ? window : nullptr;
}

// The host's record without the status changes.
std::vector<std::string> ImagesAndEnd(const std::vector<HostRecordEntry>& record) {
    std::vector<std::string> names = Names(record);
    names.erase(std::remove(names.begin(), names.end(), "XRAY_STATUS_CHANGED"), names.end());
    return names;
}

// The lines of this run's support log that contain the text.
std::vector<std::string> SupportLogLines(const ProgramRun& run, const std::string& text) {
    std::wstring folder = run.UnfiledDir();
    folder = folder.substr(0, folder.size() - std::wstring(L"Unfiled\\").size()) + L"Logs\\";
    std::vector<std::string> lines;
    for (const std::wstring& name : NamesInFolder(folder)) {
        const std::string content = ReadFileBytes(folder + name);
        std::size_t start = 0;
        while (start < content.size()) {
            std::size_t end = content.find('\n', start);
            if (end == std::string::npos) end = content.size();
            const std::string line = content.substr(start, end - start);
            if (line.find(text) != std::string::npos) lines.push_back(line);
            start = end + 1;
        }
    }
    return lines;
}

const std::vector<std::string> kImageThenTransferred{"XRAY_NEW_IMAGE", "XRAY_TRANSFERRED"};

TEST(SensorImageAtClose, ALogOffWhileTheSensorDownloadsIsRefusedAndTheImageFiled) {
    ProgramRun run(kDownloading);
    const HWND window = StartDownloading(run);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendSessionMessage(window, WM_QUERYENDSESSION, 0), FALSE);  // an image is on its way
    ASSERT_TRUE(run.WaitForRecord("XRAY_NEW_IMAGE"));
    SendSessionMessage(window, WM_ENDSESSION, FALSE);  // Windows gave up; the program goes on
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_EQ(run.WaitForHostExit(300ms), std::nullopt);

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_EQ(ImagesAndEnd(run.Record()), kImageThenTransferred);
    ExpectNoReentry(run.Trace());
}

TEST(SensorImageAtClose, TheHostsCloseWhileTheSensorDownloadsWaitsForTheImageAndAnnouncesIt) {
    ProgramRun run(kDownloading);
    const HWND window = StartDownloading(run);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(IsWindow(window)) << "the close waits for the image on its way";
    EXPECT_EQ(ImagesAndEnd(run.Record()), std::vector<std::string>{});

    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_NE(run.HostStdErr().find("exit code 0"), std::string::npos) << run.HostStdErr();
    const auto record = run.Record();
    ASSERT_EQ(ImagesAndEnd(record), kImageThenTransferred);
    EXPECT_EQ(record.back().name, "XRAY_TRANSFERRED");
    const auto image = std::find_if(record.begin(), record.end(), [](const HostRecordEntry& e) {
        return e.name == "XRAY_NEW_IMAGE";
    });
    EXPECT_EQ(image->text, run.OutDir() + L"12\\Rtg12_1.dcm");
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_EQ(SupportLogLines(run, "closing: The sensor reports status 10 \"Downloading image\"").size(), 1u);
    EXPECT_EQ(SupportLogLines(run, "close: the main window closed").size(), 1u);
    ExpectNoReentry(run.Trace());
}

TEST(SensorImageAtClose, ASessionEndedWhileTheSensorDownloadsFilesAndAnnouncesTheImageBeforeTheEnd) {
    ProgramRun run(kDownloading);
    const HWND window = StartDownloading(run);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendSessionMessage(window, WM_QUERYENDSESSION, 0), FALSE);
    SendSessionMessage(window, WM_ENDSESSION, TRUE);  // ended all the same: answered at once
    EXPECT_EQ(ImagesAndEnd(run.Record()), std::vector<std::string>{});

    ASSERT_EQ(run.WaitForHostExit(), 0u);
    EXPECT_NE(run.HostStdErr().find("exit code 0"), std::string::npos) << run.HostStdErr();
    EXPECT_EQ(ImagesAndEnd(run.Record()), kImageThenTransferred);
    EXPECT_EQ(run.Record().back().name, "XRAY_TRANSFERRED");
    EXPECT_EQ(ReadFileBytes(run.OutDir() + L"12\\Rtg12_1.dcm"), ReadFileBytes(run.ExportCopy(1)));
    EXPECT_EQ(SupportLogLines(run, "closing: Windows ended the session while the program was busy").size(), 1u);
    EXPECT_EQ(SupportLogLines(run, "close: Windows ended the session").size(), 1u);
    ExpectNoReentry(run.Trace());
}

}  // namespace
}  // namespace marvessa::test
