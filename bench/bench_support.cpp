/*
 * Runs another program from the outside, times it and prints the figures. ChildProcess starts the
 * program and waits for its window or its end, HostWindow records the messages that come back with
 * their arrival times, CpuClock reads the CPU time used, and PrintRow writes the result. PumpFor,
 * WaitForVisibleWindow and Close dispatch the calling thread's messages while they wait; posted
 * messages reach a HostWindow through such a loop, so the window must belong to the thread that
 * waits. Result rows go to stdout and progress to stderr, both as UTF-8. BareFiling stands apart
 * and files one image with direct Win32 calls.
 */
#include "bench_support.h"

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "platform/win32/start_process.h"

namespace marvessa::bench {
namespace {

// Converts in two passes: the first call asks for the byte count, the second fills the string. The
// length is passed explicitly, so no terminator is counted. Empty text returns early because
// WideCharToMultiByte treats a length of 0 as an error.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

// Empties the queue without blocking. The null window takes messages for every window of this
// thread, and PeekMessageW also delivers messages sent from other threads while it looks.
void DispatchWaiting() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

constexpr const wchar_t* kHostClassName = L"MarvessaBenchHost";

}  // namespace

// --- time and statistics --------------------------------------------------------------------

std::int64_t Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The counter frequency is fixed while the system runs, so it is asked once and kept. At
// 10,000,000 ticks per second, a difference of 25,000 ticks gives 2.5 ms.
double MillisecondsBetween(std::int64_t from, std::int64_t to) {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(to - from) * 1000.0 / frequency;
}

// Takes a copy, so the sort leaves the caller's samples in their order. An even count averages the
// two middle values: 1, 2, 3, 10 gives 2.5. No samples give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // With 10 samples and a fraction of 0.25, the rank is ceil(2.5) = 3, the third smallest, at
    // index 2. The clamp below keeps a rank of 0 from wrapping round when 1 is subtracted.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::wstring InterquartileRange(const std::vector<double>& values, int decimals) {
    return L"IQR " + Fixed(Percentile(values, 0.25), decimals) + L"-" + Fixed(Percentile(values, 0.75), decimals);
}

void PumpFor(DWORD milliseconds) {
    const std::int64_t start = Ticks();
    for (;;) {
        DispatchWaiting();
        // The subtraction is done in double, so an overrun gives a negative number and ends the
        // loop instead of wrapping to a huge wait.
        const double left = milliseconds - MillisecondsBetween(start, Ticks());
        if (left <= 0) return;
        // Rounding up keeps a remainder below one millisecond from becoming a zero time-out, which
        // would spin. MWMO_INPUTAVAILABLE also wakes for messages already in the queue that an
        // earlier peek has seen, which would otherwise sit until new input came.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::ceil(left)), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

// --- files ------------------------------------------------------------------------------------

std::wstring BinFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // The + 1 keeps the separator, so a file name can be appended directly.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring NewTempFolder(const std::wstring& name) {
    wchar_t buffer[MAX_PATH + 1];
    // The process id keeps benchmarks running at the same time apart. Within one process the same
    // name gives the same path, so a second call empties the folder handed out by the first.
    const std::wstring folder = std::wstring(buffer, GetTempPathW(MAX_PATH + 1, buffer)) + L"marvessa-" + name +
                                L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Works depth first, because RemoveDirectoryW refuses a folder that still has entries. Failures
// are not reported; a folder that does not exist simply has nothing to remove, which NewTempFolder
// relies on.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Following these two entries would recurse into the same folder or climb to its
            // parent.
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + name + L"\\");
            else
                DeleteFileW((folder + name).c_str());
        } while (FindNextFileW(find, &data));
        // The search handle keeps the folder in use, so it is closed before the folder itself is
        // removed.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// Replaces an existing file. True means that every byte was written; a short write counts as
// failure.
bool WriteTextFile(const std::wstring& path, const std::string& text) {
    const HANDLE created =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return false;
    win32::UniqueKernelHandle file(created);
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Counts matches in one folder without descending into subfolders. No match and an unreachable
// folder both give 0.
int CountFiles(const std::wstring& pattern) {
    int count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

// --- another process --------------------------------------------------------------------------

std::optional<ChildProcess> ChildProcess::Start(const std::wstring& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!win32::StartProcess(commandLine, FALSE, 0, startup, started)) {
        Say(L"cannot start %ls (error %lu)\n", commandLine.c_str(), GetLastError());
        return std::nullopt;
    }
    // Closing the thread handle does not affect the running thread. The process handle passes to
    // the ChildProcess, which owns it from here on.
    CloseHandle(started.hThread);
    return ChildProcess(started.hProcess, started.dwProcessId);
}

ChildProcess::~ChildProcess() {
    if (process_.get() != nullptr && !HasEnded()) {
        // TerminateProcess returns before the process is gone, so the wait gives it up to five
        // seconds to end and let go of its files.
        TerminateProcess(process_.get(), 3);
        WaitForSingleObject(process_.get(), 5000);
    }
}

// A zero time-out makes this a poll: a process handle becomes signalled when the process ends and
// stays so.
bool ChildProcess::HasEnded() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

HWND ChildProcess::WaitForVisibleWindow(const WindowName& name, DWORD timeoutMs) const {
    const std::int64_t start = Ticks();
    while (MillisecondsBetween(start, Ticks()) < timeoutMs) {
        // The window is looked for before the end of the process is tested. Dispatching in each
        // round lets a message the program sends to a window of this thread be answered, so the
        // program is not held up while starting.
        if (HWND window = FindVisibleProcessWindow(id_, name)) return window;
        if (HasEnded()) return nullptr;
        DispatchWaiting();
        Sleep(1);
    }
    return nullptr;
}

// With a null window nothing is posted and the call just waits for the process to end by itself.
bool ChildProcess::Close(HWND window, DWORD timeoutMs) {
    if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    const std::int64_t start = Ticks();
    for (;;) {
        const double left = timeoutMs - MillisecondsBetween(start, Ticks());
        if (left <= 0) break;
        const HANDLE process = process_.get();
        // Wakes for whichever comes first, the end of the process (index 0) or a message for this
        // thread. The time left is worked out anew in each round, so a stream of messages cannot
        // extend the time-out.
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &process, static_cast<DWORD>(std::ceil(left)),
                                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) {
            // Messages posted shortly before the program ended may still be queued; this last
            // round delivers them to the host window.
            DispatchWaiting();
            return true;
        }
        DispatchWaiting();
    }
    Say(L"the process %lu did not end after WM_CLOSE; terminating it\n", id_);
    TerminateProcess(process_.get(), 3);
    WaitForSingleObject(process_.get(), 5000);
    return false;
}

HWND FindVisibleProcessWindow(DWORD processId, const WindowName& name) {
    // Passing the previous window back continues the search after it, so a hidden window or one of
    // another process with the same class and caption is passed over.
    for (HWND window = FindWindowExW(nullptr, nullptr, name.className, name.caption); window != nullptr;
         window = FindWindowExW(nullptr, window, name.className, name.caption)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

std::optional<ChildProcess> StartAutoAcquiringProgram(HWND host, const std::wstring& outDir,
                                                      const std::wstring& scriptPath) {
    // A new process takes its environment at creation, so the variable needs to be set just around
    // the start. Removing it afterwards keeps programs started later from following the same
    // script.
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", scriptPath.c_str());
    std::optional<ChildProcess> program =
        ChildProcess::Start(Quoted(BinFolder() + L"MarvessaSironaSensor.exe") + L" HWND=" + HandleInDecimal(host) +
                            L" PNR=1 OUTDIR=" + outDir + L" AUTOACQUIRE=TRUE");
    SetEnvironmentVariableW(L"SENSOR_SIM_SCRIPT", nullptr);
    return program;
}

std::wstring HandleInDecimal(HWND window) {
    // Window handles carry 32 significant bits, so the cast loses nothing. Handle 0x1234 becomes
    // "4660", and 0x80000010, with its top bit set, becomes "-2147483632".
    return std::to_wstring(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(window)));
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

namespace {

std::string ReadSmallFile(const std::wstring& path) {
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return {};
    win32::UniqueKernelHandle file(opened);
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    // Reads until nothing more comes instead of asking for the size, since files under /proc
    // report a size of 0. The limit is tested before each append, so the content can pass 65536
    // bytes by less than one buffer.
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0 && content.size() < 65536)
        content.append(buffer, read);
    return content;
}

// The /proc/<pid>/stat of the one Linux process whose command line holds `marker`.
std::wstring FindProcStat(const std::wstring& marker) {
    const std::string narrowMarker = Utf8(marker);
    std::wstring found;
    int matches = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return {};
    do {
        // Process folders in /proc are named by number; the other entries are skipped.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] < L'0' || data.cFileName[0] > L'9')
            continue;
        const std::wstring folder = std::wstring(L"Z:\\proc\\") + data.cFileName + L"\\";
        std::string commandLine = ReadSmallFile(folder + L"cmdline");
        // Linux separates the arguments with null bytes. Turning them into spaces lets a marker
        // span several arguments.
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (commandLine.find(narrowMarker) != std::string::npos) {
            found = folder + L"stat";
            ++matches;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // With two matches there is no telling which process is meant, so the answer is empty and
    // CpuClock uses GetProcessTimes instead.
    return matches == 1 ? found : std::wstring();
}

}  // namespace

// The /proc path is looked up once, here, so the process must already be running. The handle is
// borrowed: it must outlive the clock, which does not close it.
CpuClock::CpuClock(HANDLE process, const std::wstring& commandLineMarker)
    : process_(process), statPath_(FindProcStat(commandLineMarker)) {}

double CpuClock::Milliseconds() const {
    if (!statPath_.empty()) {
        // Fields 14 and 15 (utime, stime) in clock ticks of 10 ms, after the name in parentheses.
        const std::string stat = ReadSmallFile(statPath_);
        // The name may itself contain spaces or parentheses, so parsing starts after the last
        // closing one.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) return -1;
        unsigned long long user = 0, system = 0;
        // Skips the eleven fields from 3 to 13 and reads the next two. With user 120 and system 30
        // the result is 1500 ms.
        if (std::sscanf(stat.c_str() + nameEnd + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                        &system) != 2)
            return -1;
        return static_cast<double>(user + system) * 10.0;
    }
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process_, &created, &exited, &kernel, &user)) return -1;
    const auto value = [](FILETIME time) {
        return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return (value(kernel) + value(user)) / 10000.0;  // 100 ns units
}

// --- the host window --------------------------------------------------------------------------

HostWindow::HostWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kHostClassName;
    RegisterClassExW(&windowClass);  // a second host in the same process finds it registered
    // Registering the same text gives the same number in every process of the session, which is
    // how sender and host agree on it.
    newImage_ = RegisterWindowMessageW(L"XRAY_NEW_IMAGE");
    statusChanged_ = RegisterWindowMessageW(L"XRAY_STATUS_CHANGED");
    transferred_ = RegisterWindowMessageW(L"XRAY_TRANSFERRED");
    // Passing this object lets Procedure find it when WM_NCCREATE arrives, while CreateWindowExW
    // is still running.
    window_ = CreateWindowExW(0, kHostClassName, L"Marvessa bench host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                              nullptr, nullptr, instance, this);
    // Reserved ahead so that recording an event does not move the whole list in the middle of a
    // measurement, up to 100,000 events.
    events_.reserve(100000);
}

HostWindow::~HostWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
}

int HostWindow::Count(HostEvent::Kind kind) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [kind](const HostEvent& event) { return event.kind == kind; }));
}

LRESULT CALLBACK HostWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken before anything else, so the handling below does not count towards the arrival time.
    const std::int64_t at = Ticks();
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE find no object and go to the default handling.
    // Registered messages start at 0xC000; the bound also keeps an identifier left at 0 by a
    // failed registration from matching WM_NULL.
    if (self != nullptr && message >= 0xC000 &&
        (message == self->newImage_ || message == self->statusChanged_ || message == self->transferred_)) {
        HostEvent event{message == self->newImage_        ? HostEvent::Kind::NewImage
                        : message == self->statusChanged_ ? HostEvent::Kind::StatusChanged
                                                          : HostEvent::Kind::Transferred,
                        at, wParam, {}};
        // The atom sits in the low 16 bits of lParam; 0 means the message brings no text. Global
        // atoms outlive the process that added them, so the receiver deletes each one after
        // reading it.
        const auto atom = static_cast<ATOM>(lParam);
        if (atom != 0) {
            wchar_t text[256] = L"";
            const UINT length = GlobalGetAtomNameW(atom, text, 256);
            event.text.assign(text, length);
            GlobalDeleteAtom(atom);
        }
        const bool newImage = event.kind == HostEvent::Kind::NewImage;
        self->events_.push_back(std::move(event));
        // The event is recorded before the sleep, so its own time is unaffected, while messages
        // behind it wait as they would with a busy host.
        if (newImage && self->newImageHandlerMs_ > 0) Sleep(self->newImageHandlerMs_);
        return 0;
    }
    // The last message a window gets. Clearing the handle keeps the destructor from destroying a
    // window that is already gone.
    if (message == WM_NCDESTROY && self != nullptr) self->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
}

// --- output -----------------------------------------------------------------------------------

void PrintRow(const std::wstring& figure, const std::wstring& measured, const std::wstring& baseline,
              const std::wstring& target, const std::wstring& note) {
    // The cells are joined without escaping, so a text holding "|" would shift the columns.
    const std::string line = "ROW|" + Utf8(figure) + "|" + Utf8(measured) + "|" + Utf8(baseline) + "|" +
                             Utf8(target) + "|" + Utf8(note) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::wstring Fixed(double value, int decimals) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%.*f", decimals, value);
    return text;
}

void Say(const wchar_t* format, ...) {
    wchar_t text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vswprintf(text, 2048, format, arguments);
    va_end(arguments);
    const std::string line = Utf8(text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {

bool FlushWholeFile(const std::wstring& path) {
    // FlushFileBuffers needs write access even though nothing is written. OPEN_EXISTING makes a
    // missing file a failure instead of creating an empty one.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL flushed = FlushFileBuffers(file);
    CloseHandle(file);
    return flushed != FALSE;
}

}  // namespace

// The same calls as CopyToPatientFolder, written out plainly: folder test; a listing of our own
// copies left behind ("~filing_*", each one's age looked up); FindFirstFileW / FindNextFileW /
// FindClose over "Rtg*.*" with the number between "_" and "."; CopyFileW with fail-if-exists to
// "~filing_<name>.tmp"; the copy opened, flushed (FlushFileBuffers) and closed; both sizes read;
// MoveFileExW without replacing to the final name; the file flushed again under that name;
// DeleteFileW of the source. Without flush neither flush is made, to show what they cost.
// Returns the new file's path, or an empty text on failure.
std::wstring BareFiling(const std::wstring& outDir, std::int32_t patientNr, const std::wstring& source, bool flush) {
    const std::wstring folder = outDir + std::to_wstring(patientNr) + L"\\";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // CreateDirectoryW makes one level, so outDir itself must exist. A plain file under the
    // folder's name makes the creation fail, and with it the filing.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        if (!CreateDirectoryW(folder.c_str(), nullptr)) return {};

    WIN32_FIND_DATAW data;
    WIN32_FILE_ATTRIBUTE_DATA info;
    HANDLE find = FindFirstFileW((folder + L"~filing_*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // The answer is not used; the call is made for the time it takes.
            GetFileAttributesExW((folder + data.cFileName).c_str(), GetFileExInfoStandard, &info);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }

    long highest = 0;
    find = FindFirstFileW((folder + L"Rtg*.*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const wchar_t* underscore = std::wcschr(data.cFileName, L'_');
            const wchar_t* dot = std::wcschr(data.cFileName, L'.');
            // Requires at least one character between the two marks. The test on end below then
            // accepts the text only if all of it is a number: "Rtg12_7.dcm" counts as 7,
            // "Rtg12_7a.dcm" is passed over.
            if (underscore != nullptr && dot != nullptr && dot > underscore + 1) {
                wchar_t* end = nullptr;
                const long number = std::wcstol(underscore + 1, &end, 10);
                if (end == dot && number > highest) highest = number;
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }

    // If 7 is the highest number for patient 12, the name is "Rtg12_8.dcm"; an empty folder starts
    // at 1.
    const std::wstring name = L"Rtg" + std::to_wstring(patientNr) + L"_" + std::to_wstring(highest + 1) + L".dcm";
    const std::wstring partial = folder + L"~filing_" + name + L".tmp";
    const std::wstring destination = folder + name;
    if (!CopyFileW(source.c_str(), partial.c_str(), TRUE)) return {};
    // Flushed before the rename, so the final name does not appear on content that has yet to be
    // written out.
    if (flush && !FlushWholeFile(partial)) return {};
    WIN32_FILE_ATTRIBUTE_DATA sourceInfo;
    if (!GetFileAttributesExW(partial.c_str(), GetFileExInfoStandard, &info) ||
        !GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &sourceInfo) ||
        info.nFileSizeLow != sourceInfo.nFileSizeLow || info.nFileSizeHigh != sourceInfo.nFileSizeHigh)
        return {};
    // Without MOVEFILE_REPLACE_EXISTING the move fails if another file has taken the number since
    // the listing.
    if (!MoveFileExW(partial.c_str(), destination.c_str(), MOVEFILE_COPY_ALLOWED)) return {};
    if (flush && !FlushWholeFile(destination)) return {};
    // Deleted last: every failure above returns with the source still in place. A failed delete
    // does not change the result, as the image is already filed.
    DeleteFileW(source.c_str());
    return destination;
}

}  // namespace marvessa::bench
