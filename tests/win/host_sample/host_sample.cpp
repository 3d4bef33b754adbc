// host-sample.exe: the host of docs/host-protocol.md, its code taken from the page at build time
// (host_protocol_sample.cpp, included below as it stands), with the host's own work and a
// command line, for the tests to run it:
//   host-sample where                     the installed builds and the one to start here
//   host-sample listen                    a host window alone, until XRAY_TRANSFERRED
//   host-sample run PROGRAM PATIENT OUTDIR CLOSE_AFTER_IMAGES [AUTOACQUIRE]
//                                         starts PROGRAM (of this build's architecture) for the
//                                         patient, asks that copy to close once it has announced
//                                         that many images, and ends when it has ended
// Each message it receives is one line of standard output: "<name> <wParam> text: <text>",
// "<name> <wParam> no text" or "<name> <wParam> unreadable atom". run also prints
// "started <process id>" and, at the end, "ended <exit code>". Exit codes: 0 done (run: with
// XRAY_TRANSFERRED the last message), 1 could not start, 2 time-out, 3 run: the program ended
// without XRAY_TRANSFERRED last, 64 bad usage.
#include "host_protocol_sample.cpp"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace {

// A line of UTF-8 on standard output, written at once.
void Print(const std::wstring& line) {
    const std::wstring text = line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring Widened(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// What the messages so far have told.
struct Heard {
    int images = 0;
    bool transferred = false;
    std::string last;  // the last message's name
} heard;

HWND CreateHostWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"MarvessaHostSample";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"Host sample", WS_OVERLAPPEDWINDOW, 0, 0, 300, 100, nullptr,
                           nullptr, instance, nullptr);
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::wstring OwnArchitecture() { return sizeof(void*) == 8 ? L"x64" : L"x86"; }

int Where() {
    for (const wchar_t* architecture : {L"x64", L"x86"}) {
        const std::optional<InstalledProgram> program = FindInstalledProgram(architecture);
        Print(std::wstring(architecture) + L": " + (program ? program->path : L"none"));
    }
    const std::optional<InstalledProgram> chosen = ProgramForThisWorkstation();
    Print(L"start: " + (chosen ? chosen->architecture + L" " + chosen->path : L"none"));
    return 0;
}

int Listen() {
    RegisterXrayMessages();
    if (CreateHostWindow() == nullptr) return 1;
    // A message sent to the window is handled inside the wait, which then returns.
    while (!heard.transferred) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        PumpMessages();
    }
    return 0;
}

int Run(const std::wstring& path, int patient, const std::wstring& outDir, int closeAfterImages, bool autoAcquire) {
    RegisterXrayMessages();
    const HWND window = CreateHostWindow();
    if (window == nullptr) return 1;
    const std::optional<StartedProgram> program =
        StartProgram(InstalledProgram{path, OwnArchitecture()}, window, patient, outDir, autoAcquire);
    if (!program) {
        Print(L"could not start " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
        return 1;
    }
    Print(L"started " + std::to_wstring(program->processId));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool closeAsked = false;
    for (;;) {
        if (!closeAsked && heard.images >= closeAfterImages) {
            closeAsked = AskProgramToClose(*program);
            if (closeAsked) Print(L"asked to close");
        }
        const DWORD woken = MsgWaitForMultipleObjects(1, &program->process, FALSE, 50, QS_ALLINPUT);
        PumpMessages();
        if (woken == WAIT_OBJECT_0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            Print(L"timed out");
            TerminateProcess(program->process, 1);
            CloseHandle(program->process);
            return 2;
        }
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(program->process, &exitCode);
    CloseHandle(program->process);
    Print(L"ended " + std::to_wstring(exitCode));
    return heard.transferred && heard.last == "XRAY_TRANSFERRED" ? 0 : 3;
}

}  // namespace

void OnXrayMessage(HWND, const char* name, WPARAM wParam, const XrayText& text) {
    std::wstring line = Widened(name) + L" " + std::to_wstring(static_cast<unsigned long long>(wParam)) + L" ";
    switch (text.kind) {
        case XrayText::None: line += L"no text"; break;
        case XrayText::Text: line += L"text: " + text.text; break;
        case XrayText::Unreadable: line += L"unreadable atom"; break;
    }
    Print(line);
    if (std::string_view(name) == "XRAY_NEW_IMAGE") ++heard.images;
    if (std::string_view(name) == "XRAY_TRANSFERRED") heard.transferred = true;
    heard.last = name;
}

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"where" && argc == 2) return Where();
    if (mode == L"listen" && argc == 2) return Listen();
    if (mode == L"run" && (argc == 6 || argc == 7))
        return Run(argv[2], std::wcstol(argv[3], nullptr, 10), argv[4], std::wcstol(argv[5], nullptr, 10),
                   argc == 7 && std::wstring(argv[6]) == L"AUTOACQUIRE");
    Print(L"usage: host-sample where | listen | run PROGRAM PATIENT OUTDIR CLOSE_AFTER_IMAGES [AUTOACQUIRE]");
    return 64;
}
