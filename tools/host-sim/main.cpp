// host-sim: a small host window for trying out and testing the program. It starts the program
// with its own window handle, records every XRAY_* message it receives as a JSON line, can ask
// the program to close, and ends once the program has said XRAY_TRANSFERRED and ended.
#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "host_options.h"
#include "host_session.h"
#include "setup_error.h"
#include "std_error.h"

namespace marvessa::host_sim {

void WriteStdError(const std::wstring& text) {
    const HANDLE stdError = GetStdHandle(STD_ERROR_HANDLE);
    if (stdError == nullptr || stdError == INVALID_HANDLE_VALUE || text.empty()) return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(stdError, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

namespace {

std::vector<std::wstring> ArgumentsAfterOwnName() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; words && i < count; ++i) arguments.emplace_back(words[i]);
    LocalFree(words);
    return arguments;
}

}  // namespace
}  // namespace marvessa::host_sim

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace marvessa::host_sim;
    HostOptions options;
    try {
        options = ParseHostOptions(ArgumentsAfterOwnName());
    } catch (const UsageError& error) {
        WriteStdError(L"host-sim: " + error.message + L"\n\n" + UsageText());
        return 64;
    }
    try {
        HostSession session(options);
        return session.Run();
    } catch (const SetupError& error) {
        WriteStdError(L"host-sim: " + error.message + L"\n");
    } catch (const std::exception& error) {
        WriteStdError(L"host-sim: " + std::wstring(error.what(), error.what() + std::char_traits<char>::length(error.what())) + L"\n");
    }
    return 1;
}
