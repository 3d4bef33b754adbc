// The host of docs/host-protocol.md (host-sample.exe, built from the page's code) against the real
// program and the sensor simulator: it tells an atom it cannot read from no text and deletes what
// it read; it starts a copy, hears of its images and closes that copy by its process while
// another copy runs; and a box at start-up holds AutoAcquire and its close until answered.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "support/utf8.h"
#include "support/window_search.h"

namespace marvessa::test {
namespace {

// The lines the sample printed so far.
std::vector<std::wstring> Lines(const ChildProcess& sample) {
    std::vector<std::wstring> lines;
    const std::wstring text = FromUtf8(sample.StdOut());
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines of the messages the sample received, in order.
std::vector<std::wstring> Messages(const ChildProcess& sample) {
    std::vector<std::wstring> messages;
    for (const std::wstring& line : Lines(sample))
        if (line.rfind(L"XRAY_", 0) == 0) messages.push_back(line);
    return messages;
}

// Polls until a line starting with prefix is printed; that line, or empty on time-out.
std::wstring WaitForLine(const ChildProcess& sample, const std::wstring& prefix, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::wstring& line : Lines(sample))
            if (line.rfind(prefix, 0) == 0) return line;
        if (std::chrono::steady_clock::now() > deadline) return {};
        std::this_thread::sleep_for(50ms);
    }
}

// The process's top-level window of that class, polled for until timeout.
HWND WindowOfClass(DWORD processId, const std::wstring& className, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const HWND window : TopLevelWindows(processId)) {
            wchar_t name[64] = L"";
            GetClassNameW(window, name, 64);
            if (className == name) return window;
        }
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(50ms);
    }
}

std::wstring Joined(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += line + L"\n";
    return text;
}

TEST(HostSample, TellsAnAtomItCannotReadFromNoTextAndDeletesTheAtomsItRead) {
    const ChildProcess sample = ChildProcess::Start(BinPath(L"host-sample.exe"), {L"listen"}, true);
    const HWND window = WindowOfClass(sample.Id(), L"MarvessaHostSample");
    ASSERT_NE(window, nullptr);
    const UINT statusChanged = RegisterWindowMessageW(L"XRAY_STATUS_CHANGED");
    const UINT newImage = RegisterWindowMessageW(L"XRAY_NEW_IMAGE");
    const UINT transferred = RegisterWindowMessageW(L"XRAY_TRANSFERRED");

    const std::wstring status = L"Sensor is waiting for exposure";
    const std::wstring path = L"C:\\Xray\\12\\Rtg12_1.dcm";
    const ATOM gone = GlobalAddAtomW(L"an atom deleted before the host reads it");
    ASSERT_NE(gone, 0);
    GlobalDeleteAtom(gone);
    SendMessageW(window, statusChanged, 0x8000, GlobalAddAtomW(status.c_str()));
    SendMessageW(window, statusChanged, 0x8000, 0);
    SendMessageW(window, statusChanged, 0x8000, gone);
    SendMessageW(window, newImage, 12, GlobalAddAtomW(path.c_str()));
    SendMessageW(window, transferred, 12, 0);

    ASSERT_EQ(sample.WaitForExit(10s), std::optional<DWORD>(0)) << ToUtf8(Joined(Lines(sample)));
    EXPECT_EQ(Messages(sample), (std::vector<std::wstring>{
                                    L"XRAY_STATUS_CHANGED 32768 text: " + status,
                                    L"XRAY_STATUS_CHANGED 32768 no text",
                                    L"XRAY_STATUS_CHANGED 32768 unreadable atom",
                                    L"XRAY_NEW_IMAGE 12 text: " + path,
                                    L"XRAY_TRANSFERRED 12 no text",
                                }));
    // What it read it deleted: the atom table holds neither text any more.
    EXPECT_EQ(GlobalFindAtomW(status.c_str()), 0);
    EXPECT_EQ(GlobalFindAtomW(path.c_str()), 0);
}

// A workstation of one test: image root, temporary folder, local application data and the
// simulator's script and trace, inherited by what the test starts.
class HostSampleRun : public ::testing::Test {
protected:
    HostSampleRun() {
        CreateDirectoryW(OutDir().c_str(), nullptr);
        CreateDirectoryW(folder_.File(L"Temp").c_str(), nullptr);
        CreateDirectoryW(folder_.File(L"AppData").c_str(), nullptr);
        // AutoAcquire: 4 s of waiting for exposure, then an image.
        WriteFileBytes(folder_.File(L"script.txt"), "status 7*40 5 7\n");
    }
    std::wstring OutDir() const { return folder_.File(L"Out") + L"\\"; }
    // The simulator's trace; none before the program made any of its objects.
    std::vector<std::wstring> Trace() const {
        return FileExists(folder_.File(L"trace.txt")) ? ReadUtf8Lines(folder_.File(L"trace.txt")) : std::vector<std::wstring>{};
    }
    static DWORD ProgramId(const ChildProcess& sample) {
        const std::wstring started = WaitForLine(sample, L"started ");
        return started.empty() ? 0 : static_cast<DWORD>(std::stoul(started.substr(8)));
    }

    TempFolder folder_{L"host-sample"};
    ScopedVariable tmp_{L"TMP", folder_.File(L"Temp")};
    ScopedVariable temp_{L"TEMP", folder_.File(L"Temp")};
    ScopedVariable appData_{L"LOCALAPPDATA", folder_.File(L"AppData")};
    ScopedVariable script_{L"SENSOR_SIM_SCRIPT", folder_.File(L"script.txt")};
    ScopedVariable trace_{L"SENSOR_SIM_TRACE", folder_.File(L"trace.txt")};
};

TEST_F(HostSampleRun, StartsACopyHearsOfItsImageAndClosesThatCopyByItsProcessWhileAnotherRuns) {
    const ChildProcess sample = ChildProcess::Start(
        BinPath(L"host-sample.exe"), {L"run", ProgramPath(), L"12", OutDir(), L"1", L"AUTOACQUIRE"}, true);
    const DWORD program = ProgramId(sample);
    ASSERT_NE(program, 0u) << ToUtf8(Joined(Lines(sample)));
    ASSERT_NE(WindowOfClass(program, L"TfrmVxRTGSironaSensorMain"), nullptr);
    // Another patient's copy, with the same window title, opened after the sample's and so above
    // it, before the sample's copy has taken its image.
    const ChildProcess other = ChildProcess::Start(ProgramPath(), {L"PNR=2", L"OUTDIR=" + OutDir()});
    const HWND otherWindow = WindowOfClass(other.Id(), L"TfrmVxRTGSironaSensorMain");
    ASSERT_NE(otherWindow, nullptr);
    EXPECT_TRUE(Messages(sample).empty() || Messages(sample).back().rfind(L"XRAY_STATUS_CHANGED", 0) == 0);

    ASSERT_EQ(sample.WaitForExit(90s), std::optional<DWORD>(0)) << ToUtf8(Joined(Lines(sample)));
    const std::vector<std::wstring> messages = Messages(sample);
    const std::wstring image = OutDir() + L"12\\Rtg12_1.dcm";
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(std::find(messages.begin(), messages.end(), L"XRAY_NEW_IMAGE 12 text: " + image), messages.end())
        << ToUtf8(Joined(messages));
    EXPECT_EQ(messages.back(), L"XRAY_TRANSFERRED 12 no text");
    EXPECT_TRUE(FileExists(image));
    EXPECT_EQ(WaitForLine(sample, L"ended ", 0ms), L"ended 0");
    // The other copy goes on, its window still there.
    EXPECT_TRUE(other.IsRunning());
    EXPECT_TRUE(IsWindow(otherWindow));
    PostMessageW(otherWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(other.WaitForExit(20s), std::optional<DWORD>(0));
}

TEST_F(HostSampleRun, ABoxAtStartUpHoldsAutoAcquireAndTheCloseUntilTheOperatorAnswersIt) {
    const std::wstring missing = OutDir() + L"Missing\\";
    const ChildProcess sample = ChildProcess::Start(
        BinPath(L"host-sample.exe"), {L"run", ProgramPath(), L"12", missing, L"0", L"AUTOACQUIRE"}, true);
    const DWORD program = ProgramId(sample);
    ASSERT_NE(program, 0u) << ToUtf8(Joined(Lines(sample)));
    const HWND box = FindMessageBox(program, 20s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box).rfind(L"The destination directory is invalid!", 0), 0u);

    // The sample found the copy's window and asked it to close; the copy waits for the operator.
    EXPECT_NE(WaitForLine(sample, L"asked to close", 10s), L"") << ToUtf8(Joined(Lines(sample)));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(sample.WaitForExit(0ms).has_value());
    EXPECT_TRUE(Messages(sample).empty()) << ToUtf8(Joined(Lines(sample)));
    for (const std::wstring& line : Trace()) EXPECT_EQ(line.find(L"GetImageStatus"), std::wstring::npos) << ToUtf8(line);

    AnswerMessageBox(box);
    ASSERT_EQ(sample.WaitForExit(30s), std::optional<DWORD>(0)) << ToUtf8(Joined(Lines(sample)));
    const std::vector<std::wstring> messages = Messages(sample);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), L"XRAY_TRANSFERRED 12 no text");
}

}  // namespace
}  // namespace marvessa::test
