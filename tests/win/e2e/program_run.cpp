/*
 * Drives one run of the real program under host-sim and gives the tests their means to act on it
 * and to wait for its effects. The constructor lays out the run's own folders and points the
 * sensor simulator at them through environment variables, which Start lets the child processes
 * inherit. Once started, the program is reached only from outside: through its window and
 * controls, its message boxes, the host's record, the simulator's trace and the support log. The
 * program works in its own time, so the waiting helpers poll until a condition holds or a deadline
 * passes.
 */
#include "program_run.h"

#include <gtest/gtest.h>

#include <thread>

#include "filing/unfiled_layout.h"
#include "platform/win32/file_system.h"
#include "platform/win32/main_window.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/screenshot.h"
#include "support/window_search.h"

namespace marvessa::test {

namespace {

struct DescendantSearch {
    int id;
    HWND found;
};

// Returning FALSE ends the enumeration, so the first match wins. EnumChildWindows also visits
// children of children, so a control inside a nested panel is found too.
BOOL CALLBACK MatchControlId(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<DescendantSearch*>(data);
    if (GetDlgCtrlID(child) != search->id) return TRUE;
    search->found = child;
    return FALSE;
}

HWND FindDescendant(HWND parent, int id) {
    DescendantSearch search{id, nullptr};
    EnumChildWindows(parent, MatchControlId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct WindowBesideSearch {
    HWND other;
    HWND found;
};

// The caption alone decides here, not the process, so the window already known has to be passed as
// the one to skip.
BOOL CALLBACK MatchProgramWindowBeside(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowBesideSearch*>(data);
    if (window == search->other || WindowText(window) != programWindowCaption) return TRUE;
    search->found = window;
    return FALSE;
}

// An unset variable gives length 0 and so an empty string, the same as one set to nothing. A value
// too long for the buffer also comes back empty, since the call then returns the size it needs.
std::wstring ReadEnvironment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length < 32768 ? std::wstring(value, length) : std::wstring();
}

// The test process's local application data as it started, before any test changed it.
const std::wstring kStartingLocalAppData = ReadEnvironment(L"LOCALAPPDATA");

}  // namespace

ProgramRun::ProgramRun(const std::string& simulatorScript) : folder_(L"e2e") {
    CreateDirectoryW(folder_.File(L"Out").c_str(), nullptr);
    CreateDirectoryW(folder_.File(L"Temp").c_str(), nullptr);
    CreateDirectoryW(folder_.File(L"Exports").c_str(), nullptr);
    WriteFileBytes(folder_.File(L"script.txt"), simulatorScript);
    // host-sim and the program inherit these.
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", folder_.File(L"script.txt").c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", TracePath().c_str());
    SetEnvironmentVariableW(L"SENSOR_SIM_EXPORT_COPIES", folder_.File(L"Exports").c_str());
}

ProgramRun::~ProgramRun() {
    host_.reset();  // ends host-sim and the program if a test left them running
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"SENSOR_SIM_TRACE", nullptr);
    SetEnvironmentVariableW(L"SENSOR_SIM_EXPORT_COPIES", nullptr);
}

// A child process copies the environment when it is created, so TMP and LOCALAPPDATA must be
// changed before the host is made and can be put back straight after.
void ProgramRun::Start(const std::vector<std::wstring>& programArguments, const std::vector<std::wstring>& hostOptions) {
    std::vector<std::wstring> options{L"--timeout", L"60"};
    options.insert(options.end(), hostOptions.begin(), hostOptions.end());
    // The program's temporary directory is the run's own; the test's stays as it was.
    const std::wstring ownTemp = ReadEnvironment(L"TMP");
    const std::wstring ownAppData = ReadEnvironment(L"LOCALAPPDATA");
    SetEnvironmentVariableW(L"TMP", TempDir().c_str());
    // Unless the test chose one, the program's local application data is the run's own too, so
    // images that one test keeps back never wait for the next test's program of that patient.
    if (appDataDir_.empty() && ownAppData == kStartingLocalAppData) UseOwnLocalAppData();
    if (!appDataDir_.empty()) {
        CreateDirectoryW(appDataDir_.c_str(), nullptr);
        SetEnvironmentVariableW(L"LOCALAPPDATA", appDataDir_.c_str());
    }
    // The cached handle belongs to the program of an earlier Start; if it stayed, Window() would
    // return it without searching.
    window_ = nullptr;
    host_ = std::make_unique<HostSimRun>(options, ProgramPath(), programArguments);
    // Passing null removes the variable, so one that was not set before is not left behind.
    SetEnvironmentVariableW(L"TMP", ownTemp.empty() ? nullptr : ownTemp.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", ownAppData.empty() ? nullptr : ownAppData.c_str());
}

// Needs Start first. A search that times out is not remembered, so a later call looks again, while
// a found handle is kept even after the window closes.
HWND ProgramRun::Window(std::chrono::milliseconds timeout) {
    if (!window_) window_ = host_->ProgramWindow(timeout);
    return window_;
}

// Fills the same cache as Window(), so Click and Control then act on this window. It has to come
// before Window(), because a handle already cached is returned without a search.
HWND ProgramRun::WindowBeside(HWND other, std::chrono::milliseconds timeout) {
    WindowBesideSearch search{other, nullptr};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!window_ && std::chrono::steady_clock::now() < deadline) {
        EnumWindows(MatchProgramWindowBeside, reinterpret_cast<LPARAM>(&search));
        window_ = search.found;
        if (!window_) std::this_thread::sleep_for(50ms);
    }
    return window_;
}

HWND ProgramRun::Control(int id) { return FindDescendant(Window(), id); }

DWORD ProgramRun::ProgramProcessId() { return WindowProcessId(Window()); }

int ProgramRun::ClientHeight() {
    RECT client{};
    GetClientRect(Window(), &client);
    return client.bottom - client.top;
}

// Posted, not sent: the test goes on at once, even if the click's handler runs an acquisition or
// shows a message box.
void ProgramRun::Click(int controlId) { PostMessageW(Control(controlId), BM_CLICK, 0, 0); }

// The text is read before the answer destroys the box. Waiting for it to go keeps the next call
// from finding the same box again.
std::optional<std::wstring> ProgramRun::AnswerNextMessageBox(std::chrono::milliseconds timeout) {
    const HWND box = FindMessageBox(ProgramProcessId(), timeout);
    if (!box) return std::nullopt;
    std::wstring text = MessageBoxText(box);
    AnswerMessageBox(box);
    WaitForWindowGone(box, 5s);
    return text;
}

// Counts from the start of the record, not from this call: after a second click a test passes 2,
// as 1 would be met by the first image.
bool ProgramRun::WaitForRecord(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::size_t seen = 0;
        for (const HostRecordEntry& entry : Record()) seen += entry.name == name ? 1 : 0;
        if (seen >= count) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<std::wstring> ProgramRun::Trace() const {
    return FileExists(TracePath()) ? ReadUtf8Lines(TracePath()) : std::vector<std::wstring>{};
}

void ProgramRun::SaveScreenshot(const std::wstring& name) {
    const std::wstring folder = BuildDir() + L"\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    SaveWindowScreenshot(Window(), folder + L"\\" + name + L".png");
}

// Cuts the 8 characters of "Unfiled\" off the path to reach the Logs folder beside it. It looks
// once and does not wait.
bool SupportLogHas(const ProgramRun& run, const std::wstring& text) {
    std::wstring logs = run.UnfiledDir();
    logs = logs.substr(0, logs.size() - std::wstring(L"Unfiled\\").size()) + L"Logs\\";
    for (const std::wstring& name : NamesInFolder(logs))
        for (const std::wstring& line : ReadUtf8Lines(logs + name))
            if (line.find(text) != std::wstring::npos) return true;
    return false;
}

std::vector<std::wstring> LinesWith(const std::vector<std::wstring>& lines, const std::wstring& text) {
    std::vector<std::wstring> found;
    for (const std::wstring& line : lines)
        if (line.find(text) != std::wstring::npos) found.push_back(line);
    return found;
}

bool WaitForTrace(const ProgramRun& run, const std::wstring& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (LinesWith(run.Trace(), text).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Call this once the program has ended. The unload line must be there, so an empty or cut-off
// trace cannot pass merely for lacking re-entries.
void ExpectNoReentry(const std::vector<std::wstring>& trace) {
    const auto reentries = LinesWith(trace, L"REENTERED");
    EXPECT_TRUE(reentries.empty()) << testing::PrintToString(reentries.size()) << " re-entries, first: "
                                   << (reentries.empty() ? "" : testing::PrintToString(reentries[0]));
    EXPECT_FALSE(LinesWith(trace, L"unload live=0").empty());
}

std::wstring ProgramRun::WaitingDir(const std::wstring& outDir) const {
    return UnfiledDir() + DestinationFolderName(outDir.empty() ? OutDir() : outDir) + L"\\";
}

// The comparison ties the folder really made to the name WaitingDir computes without touching the
// disk.
std::wstring ProgramRun::MakeWaitingDir(const std::wstring& outDir) const {
    win32::Win32FileSystem files;
    const std::wstring folder = ReadyDestinationFolder(files, UnfiledDir(), outDir.empty() ? OutDir() : outDir);
    EXPECT_EQ(folder, WaitingDir(outDir));
    return folder;
}

// The destination's record lies among the images; left in, it would keep WaitForNoneWaiting from
// ever seeing an empty list.
std::vector<std::wstring> ProgramRun::WaitingNames(const std::wstring& outDir) const {
    std::vector<std::wstring> names = NamesInFolder(WaitingDir(outDir));
    std::erase(names, std::wstring(kDestinationRecordName));
    return names;
}

bool ProgramRun::WaitForNoneWaiting(const std::wstring& outDir, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!WaitingNames(outDir).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace marvessa::test
