#pragma once
// What the process benchmarks share: a clock, medians, temporary folders, starting and closing
// a program, finding its window, a host window that receives the three registered messages, and
// the resource figures of another process.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/process_resources.h"
#include "platform/win32/unique_handle.h"

namespace marvessa::bench {

// A top-level window as the benchmarks look for it: by class and caption.
struct WindowName {
    const wchar_t* className;
    const wchar_t* caption;
};

inline constexpr WindowName kProgramWindow{L"TfrmVxRTGSironaSensorMain", L"Marvessa Sirona Sensorkoppling version 1.0"};
inline constexpr WindowName kMinimalWindow{L"MinimalWin32Window", L"Minimal Win32 window"};
inline constexpr WindowName kFloorProgramWindow{L"FloorProgramWindow", L"Floor program"};

// --- time and statistics --------------------------------------------------------------------

std::int64_t Ticks();                               // QueryPerformanceCounter
double MillisecondsBetween(std::int64_t from, std::int64_t to);
double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double fraction);  // nearest rank, fraction in (0, 1]
// The spread of the samples as "IQR <first quartile>-<third quartile>" (nearest rank).
std::wstring InterquartileRange(const std::vector<double>& values, int decimals);

// Waits for `milliseconds` while dispatching this thread's messages (sent ones included).
void PumpFor(DWORD milliseconds);

// --- files ------------------------------------------------------------------------------------

std::wstring BinFolder();                           // the folder of this .exe, ending in "\"
std::wstring NewTempFolder(const std::wstring& name);  // a fresh folder under %TEMP%, ending in "\"
void RemoveTree(const std::wstring& folder);        // folder ends in "\"
bool WriteTextFile(const std::wstring& path, const std::string& text);
int CountFiles(const std::wstring& pattern);

// The calls that filing an image into <outDir><patientNr>\ makes, written out as bare Win32 calls
// (see bench_support.cpp); the new file's path, or empty on failure.
std::wstring BareFiling(const std::wstring& outDir, std::int32_t patientNr, const std::wstring& source,
                        bool flush = true);

// --- another process --------------------------------------------------------------------------


// A started program. The destructor ends it if it is still running.
class ChildProcess {
public:
    // Starts `commandLine`; returns nothing (and prints why) when CreateProcessW fails.
    static std::optional<ChildProcess> Start(const std::wstring& commandLine);
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    ~ChildProcess();

    HANDLE Handle() const { return process_.get(); }
    DWORD Id() const { return id_; }
    bool HasEnded() const;
    // Polls (dispatching messages) every millisecond until the process shows a visible top-level
    // window of that class and caption; nullptr on time-out or when the process ended.
    HWND WaitForVisibleWindow(const WindowName& name, DWORD timeoutMs) const;
    // Posts WM_CLOSE to `window` and waits (dispatching messages) for the process to end;
    // terminates it after the time-out. True when it ended by itself.
    bool Close(HWND window, DWORD timeoutMs);

private:
    ChildProcess(HANDLE process, DWORD id) : process_(process), id_(id) {}
    win32::UniqueKernelHandle process_;
    DWORD id_ = 0;
};

// A visible top-level window of the process with that class and caption. Asked by class, Wine's
// server lists only the windows of that class, so polling costs the started program little.
HWND FindVisibleProcessWindow(DWORD processId, const WindowName& name);

// Starts the program for patient 1 with AUTOACQUIRE=TRUE, telling `host`, filing into outDir,
// with the simulated sensor following the script at scriptPath.
std::optional<ChildProcess> StartAutoAcquiringProgram(HWND host, const std::wstring& outDir,
                                                      const std::wstring& scriptPath);

// The command line argument HWND= takes: the handle as a signed 32-bit decimal.
std::wstring HandleInDecimal(HWND window);
std::wstring Quoted(const std::wstring& text);

// The resource figures of another process (shared with the soak test).
using test::ReadResources;
using test::ResourceFigures;

// The CPU time (kernel + user) another process has used so far. Under Wine, GetProcessTimes on
// another process answers a figure that does not move, so where the Linux /proc is reachable
// (through drive Z:) the clock reads the process's /proc/<pid>/stat, found by a text unique to
// its command line; elsewhere it asks GetProcessTimes.
class CpuClock {
public:
    CpuClock(HANDLE process, const std::wstring& commandLineMarker);
    double Milliseconds() const;  // negative when it cannot be read
    const wchar_t* Source() const { return statPath_.empty() ? L"GetProcessTimes" : L"/proc/<pid>/stat"; }

private:
    HANDLE process_;
    std::wstring statPath_;
};

// --- the host side of the three registered messages ----------------------------------------

struct HostEvent {
    enum class Kind { StatusChanged, NewImage, Transferred };
    Kind kind;
    std::int64_t at;      // Ticks() when the message arrived
    WPARAM wParam;
    std::wstring text;    // the atom's text (the atom is deleted on receipt)
};

// A hidden top-level window that registers XRAY_NEW_IMAGE, XRAY_STATUS_CHANGED and
// XRAY_TRANSFERRED, time-stamps each as it arrives, reads and deletes its atom.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return window_; }
    const std::vector<HostEvent>& Events() const { return events_; }
    int Count(HostEvent::Kind kind) const;
    // Each XRAY_NEW_IMAGE handler takes this long without pumping (a host importing the image).
    void SetNewImageHandlerTime(DWORD milliseconds) { newImageHandlerMs_ = milliseconds; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    UINT newImage_ = 0;
    UINT statusChanged_ = 0;
    UINT transferred_ = 0;
    std::vector<HostEvent> events_;
    DWORD newImageHandlerMs_ = 0;
};

// --- output -----------------------------------------------------------------------------------

// One row of the result table, printed on stdout for bench/run.sh as
//   ROW|figure|measured|baseline|target|note
void PrintRow(const std::wstring& figure, const std::wstring& measured, const std::wstring& baseline,
              const std::wstring& target, const std::wstring& note);
std::wstring Fixed(double value, int decimals);
void Say(const wchar_t* format, ...);  // progress on stderr

}  // namespace marvessa::bench
