// A stand-in for the program, for testing host-sim: it reads HWND= from its command line and
// works through its other arguments in order, one action each:
//   STATUS=<wParam>:<text>   send XRAY_STATUS_CHANGED with an atom of the text (lParam 0 when empty)
//   IMAGE=<wParam>:<text>    send XRAY_NEW_IMAGE likewise
//   TRANSFERRED=<wParam>     send XRAY_TRANSFERRED with lParam 0
//   WAITCLOSE                wait until the main window receives WM_CLOSE
//   HANG                     keep the window running and ignore WM_CLOSE, until killed
//   SLEEP=<ms>               sleep
//   MSGBOX=<text>            show a message box and wait until it is answered
//   ARGS=<file>              write every argument, one per line in UTF-8, to the file
//   NOTEHOST=<file>          write "present" or "gone" (is the host window still there?) to the file
//   NOTECLOSE=<file>         write "closed" or "open" (has WM_CLOSE arrived so far?) to the file
//   LEAVEATOM=<text>         add a global atom of the text and send nothing
//   EXIT=<code>              end now with this exit code
//   WINDOWLATE=<ms>          (read before anything else) show the main window only after this long
// Texts and file names are percent-encoded: %XX is a byte of UTF-8, %uXXXX one UTF-16 unit.
// The main window has the program's caption. The command line is split as the program splits
// it: at blanks (codes up to 32), with every double quote dropped and no escape character.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const wchar_t programCaption[] = L"Marvessa Sirona Sensorkoppling version 1.0";
bool closeRequested = false;
bool ignoreClose = false;

std::vector<std::wstring> SplitLikeTheProgram(const wchar_t* line) {
    std::vector<std::wstring> words;
    std::wstring word;
    bool inWord = false, quoted = false;
    for (const wchar_t* c = line; *c; ++c) {
        if (*c == L'"') {
            quoted = !quoted;
            inWord = true;
        } else if (*c <= L' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return 0;
}

std::wstring Utf8ToWide(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring PercentDecode(const std::wstring& text) {
    std::wstring decoded;
    std::string pendingUtf8;
    auto flush = [&] {
        decoded += Utf8ToWide(pendingUtf8);
        pendingUtf8.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 5 < text.size() && text[i + 1] == L'u') {
            flush();
            decoded += static_cast<wchar_t>((HexDigit(text[i + 2]) << 12) | (HexDigit(text[i + 3]) << 8) |
                                            (HexDigit(text[i + 4]) << 4) | HexDigit(text[i + 5]));
            i += 5;
        } else if (text[i] == L'%' && i + 2 < text.size()) {
            pendingUtf8 += static_cast<char>((HexDigit(text[i + 1]) << 4) | HexDigit(text[i + 2]));
            i += 2;
        } else {
            flush();
            decoded += text[i];
        }
    }
    flush();
    return decoded;
}

void WriteTextFile(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        if (!ignoreClose) closeRequested = true;
        return 0;  // the window stays until the actions are done
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void PumpOnce() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

HWND CreateMainWindow(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"FakeProgramMain";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, programCaption, WS_OVERLAPPEDWINDOW, 200, 150,
                                        360, 240, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

// "<wParam>:<text>" into its two halves.
void SplitMessageValue(const std::wstring& value, WPARAM& wParam, std::wstring& text) {
    const std::size_t colon = value.find(L':');
    wParam = static_cast<WPARAM>(std::wcstoull(value.substr(0, colon).c_str(), nullptr, 10));
    text = colon == std::wstring::npos ? std::wstring() : PercentDecode(value.substr(colon + 1));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const std::vector<std::wstring> words = SplitLikeTheProgram(GetCommandLineW());
    const std::vector<std::wstring> arguments(words.begin() + (words.empty() ? 0 : 1), words.end());
    const UINT xrayTransferred = RegisterWindowMessageW(L"XRAY_TRANSFERRED");
    const UINT xrayNewImage = RegisterWindowMessageW(L"XRAY_NEW_IMAGE");
    const UINT xrayStatusChanged = RegisterWindowMessageW(L"XRAY_STATUS_CHANGED");
    HWND host = nullptr;
    for (const std::wstring& argument : arguments) {
        if (argument.starts_with(L"HWND=")) {
            host = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstol(argument.c_str() + 5, nullptr, 10)));
        } else if (argument.starts_with(L"WINDOWLATE=")) {
            Sleep(static_cast<DWORD>(std::wcstoul(argument.c_str() + 11, nullptr, 10)));
        }
    }
    const HWND window = CreateMainWindow(instance);

    auto send = [&](UINT message, WPARAM wParam, const std::wstring& text) {
        const ATOM atom = text.empty() ? 0 : GlobalAddAtomW(text.c_str());
        SendMessageW(host, message, wParam, atom);
    };
    for (const std::wstring& argument : arguments) {
        const std::size_t equals = argument.find(L'=');
        const std::wstring key = argument.substr(0, equals);
        const std::wstring value = equals == std::wstring::npos ? std::wstring() : argument.substr(equals + 1);
        WPARAM wParam = 0;
        std::wstring text;
        if (key == L"STATUS" || key == L"IMAGE") {
            SplitMessageValue(value, wParam, text);
            send(key == L"STATUS" ? xrayStatusChanged : xrayNewImage, wParam, text);
        } else if (key == L"TRANSFERRED") {
            send(xrayTransferred, static_cast<WPARAM>(std::wcstoull(value.c_str(), nullptr, 10)), L"");
        } else if (key == L"WAITCLOSE") {
            while (!closeRequested) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
                PumpOnce();
            }
        } else if (key == L"HANG") {
            ignoreClose = true;
            for (;;) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
                PumpOnce();
            }
        } else if (key == L"SLEEP") {
            Sleep(static_cast<DWORD>(std::wcstoul(value.c_str(), nullptr, 10)));
        } else if (key == L"MSGBOX") {
            MessageBoxW(window, PercentDecode(value).c_str(), L"Information", MB_OK | MB_ICONWARNING);
        } else if (key == L"ARGS") {
            std::string lines;
            for (const std::wstring& each : arguments) lines += WideToUtf8(each) + "\n";
            WriteTextFile(PercentDecode(value), lines);
        } else if (key == L"NOTEHOST") {
            WriteTextFile(PercentDecode(value), IsWindow(host) ? "present" : "gone");
        } else if (key == L"NOTECLOSE") {
            PumpOnce();
            WriteTextFile(PercentDecode(value), closeRequested ? "closed" : "open");
        } else if (key == L"LEAVEATOM") {
            GlobalAddAtomW(PercentDecode(value).c_str());
        } else if (key == L"EXIT") {
            return std::wcstol(value.c_str(), nullptr, 10);
        }
        PumpOnce();
    }
    return 0;  // the window goes with the process
}
