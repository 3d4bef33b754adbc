#pragma once
// One end-to-end run of the real program under host-sim, with the sensor simulator scripted and
// traced, and a temporary directory of its own (TMP/TEMP), so each test sees only its own files.
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/host_record.h"
#include "support/host_sim_run.h"
#include "support/temp_folder.h"

namespace marvessa::test {

using namespace std::chrono_literals;

class ProgramRun {
public:
    // A fresh folder with an existing OutDir (Out\) and a temporary directory (Temp\); the
    // simulator's script is written before the program starts.
    explicit ProgramRun(const std::string& simulatorScript = "");
    ~ProgramRun();

    std::wstring OutDir() const { return folder_.File(L"Out") + L"\\"; }
    std::wstring TempDir() const { return sharedTempDir_.empty() ? folder_.File(L"Temp") + L"\\" : sharedTempDir_; }
    // Before Start: the program uses the other run's temporary directory, as a second instance
    // under the same user would.
    void ShareTempDirectoryOf(const ProgramRun& other) { sharedTempDir_ = other.TempDir(); }
    // Before Start: the program's local application data (LOCALAPPDATA) is a folder of this run's
    // own, or of another run's, rather than the user's. A run whose test set no LOCALAPPDATA of
    // its own gets a folder of its own at Start all the same.
    void UseOwnLocalAppData() { appDataDir_ = folder_.File(L"AppData"); }
    void ShareLocalAppDataOf(const ProgramRun& other) { appDataDir_ = other.appDataDir_; }
    // Where the program keeps the images it could not file (with UseOwnLocalAppData).
    std::wstring UnfiledDir() const { return appDataDir_ + L"\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\"; }
    // Where the program keeps the images taken for outDir (this run's OutDir() when none is given)
    // while they wait: that destination's own folder within the unfiled folder.
    std::wstring WaitingDir(const std::wstring& outDir = L"") const;
    // That folder made with its record, as the program makes it, for images a test puts there
    // before Start.
    std::wstring MakeWaitingDir(const std::wstring& outDir = L"") const;
    // The names of the files that wait there, its record aside.
    std::vector<std::wstring> WaitingNames(const std::wstring& outDir = L"") const;
    // Polls until nothing waits there any more (a filed image's waiting copy goes just after the
    // host has been told of it); false on time-out.
    bool WaitForNoneWaiting(const std::wstring& outDir = L"", std::chrono::milliseconds timeout = 10s) const;
    std::wstring TracePath() const { return folder_.File(L"trace.txt"); }
    // The simulator keeps a copy of its n-th export (from 1) here.
    std::wstring ExportCopy(int n) const { return folder_.File(L"Exports") + L"\\export-" + std::to_wstring(n) + L".dcm"; }

    // Starts host-sim, which starts the program with these arguments.
    void Start(const std::vector<std::wstring>& programArguments, const std::vector<std::wstring>& hostOptions = {});

    HWND Window(std::chrono::milliseconds timeout = 15s);  // the program's main window
    // The main window of this run's program while another's, with the same caption, is open.
    HWND WindowBeside(HWND other, std::chrono::milliseconds timeout = 15s);
    HWND Control(int id);                                   // a control of it, by id
    DWORD ProgramProcessId();
    int ClientHeight();

    // Posts a click, as a user's click would arrive, never waiting on the handler.
    void Click(int controlId);
    // The next message box of the program: its text, then answered with OK.
    std::optional<std::wstring> AnswerNextMessageBox(std::chrono::milliseconds timeout = 10s);
    // Polls the host's record until it has an entry with this name (count times); false on time-out.
    bool WaitForRecord(const std::string& name, std::size_t count = 1, std::chrono::milliseconds timeout = 20s);
    std::vector<HostRecordEntry> Record() const { return host_->Record(); }
    std::optional<DWORD> WaitForHostExit(std::chrono::milliseconds timeout = 20s) const { return host_->WaitForExit(timeout); }
    std::vector<std::wstring> Trace() const;
    std::string HostStdErr() const { return host_ ? host_->StdErr() : std::string(); }  // usage errors, exit code
    void SaveScreenshot(const std::wstring& name);  // <build>\screenshots\<name>.png

private:
    TempFolder folder_;
    std::unique_ptr<HostSimRun> host_;
    HWND window_ = nullptr;
    std::wstring sharedTempDir_;
    std::wstring appDataDir_;
};

// Trace lines that contain the text, in order.
std::vector<std::wstring> LinesWith(const std::vector<std::wstring>& lines, const std::wstring& text);

// True when a line of the run's support log (in its own local application data) holds the text.
bool SupportLogHas(const ProgramRun& run, const std::wstring& text);

// Waits until the simulator's trace has a line with this text.
bool WaitForTrace(const ProgramRun& run, const std::wstring& text, std::chrono::milliseconds timeout = 15s);

// Nothing was called into the simulator while another call was in progress, nor was anything
// released meanwhile, and every object of it was released in the end.
void ExpectNoReentry(const std::vector<std::wstring>& trace);

}  // namespace marvessa::test
