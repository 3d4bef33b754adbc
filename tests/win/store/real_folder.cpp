/*
 * Gives the store tests real files to work on: fresh folders, files with chosen attributes and
 * age, and paths locked against change. Immutable builds on the other helpers: UnixPath translates
 * its path, RunUnixProgram starts chattr through a shell script, and WriteFile, IsFile and
 * ReadFile handle the script and the marker file that brings back the exit code. An Immutable has
 * to end before the TempFolder around it does, or RemoveTree cannot delete what is locked.
 */
#include "real_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace marvessa::win32::testing {

namespace {

// Asks for the size first, then converts. Empty text returns early because MultiByteToWideChar
// treats a length of 0 as an error.
std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::wstring SystemTempPath() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length);
}

}  // namespace

// Process id, tick count and a counter keep names apart even for two folders made within one tick.
// The failure is added rather than asserted, as ASSERT_ macros cannot be used in a constructor.
TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    path_ = SystemTempPath() + L"marvessa-store-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) + L"\\";
    if (!CreateDirectoryW(path_.c_str(), nullptr)) ADD_FAILURE() << "cannot create the test folder";
}

TempFolder::~TempFolder() { RemoveTree(path_); }

// ASSERT_ ends only this helper, not the calling test. The handle is closed before the second
// check so that a failed write leaves no file open, and ::WriteFile needs its colons because this
// function hides the system's.
void WriteFile(const std::wstring& path, const std::string& content, DWORD attributes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write a test file, error " << GetLastError();
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok && written == content.size());
}

std::string ReadFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot read a test file, error " << GetLastError();
        return {};
    }
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
// for a folder.
bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemoveTree(const std::wstring& path) {
    std::wstring folder = path;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A read-only file could not be deleted otherwise. The attributes were read before this, so
    // the type is still known below.
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(folder.c_str());
        return;
    }
    // Names are gathered and the search closed before anything is deleted, since an open search
    // can keep the folder from being removed. Skipping . and .. keeps the recursion from entering
    // the folder itself or its parent.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    for (const std::wstring& name : names) RemoveTree(folder + L"\\" + name);
    RemoveDirectoryW(folder.c_str());
}

std::string UnixPath(const std::wstring& path) {
    using WineGetUnixFileName = char*(CDECL*)(const wchar_t*);
    const auto convert = reinterpret_cast<WineGetUnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) {
        ADD_FAILURE() << "not running under Wine";
        return {};
    }
    char* unixPath = convert(path.c_str());
    if (unixPath == nullptr) {
        ADD_FAILURE() << "no Unix path for a test path";
        return {};
    }
    // Wine allocates the string on the process heap and leaves freeing it to the caller, so it is
    // copied first.
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

int RunUnixProgram(const std::wstring& program, const std::wstring& arguments) {
    // Wine starts a Unix program without a process handle to wait on, so a small shell script
    // runs it and then leaves its exit code in a marker file, which is waited for here.
    static std::atomic<unsigned> counter{0};
    const std::wstring base = SystemTempPath() + L"marvessa-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    const std::wstring script = base + L".sh";
    const std::wstring marker = base + L".exit";
    // shift drops the marker's path, leaving the program and its arguments in $@. The exit code
    // goes to a .part file that is then renamed, so a marker that exists is already complete;
    // polling could otherwise find it empty.
    WriteFile(script, "marker=$1; shift\n\"$@\"\necho $? > \"$marker.part\"\nmv \"$marker.part\" \"$marker\"\n");
    std::wstring commandLine = L"/bin/sh \"" + FromUtf8(UnixPath(script)) + L"\" \"" + FromUtf8(UnixPath(marker)) +
                               L"\" \"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        DeleteFileW(script.c_str());
        return -1;
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);

    int exitCode = -1;
    // Up to 3000 looks with 10 ms between them, so about 30 seconds; after that the result stays
    // -1.
    for (int waited = 0; waited < 30000; waited += 10) {
        if (IsFile(marker)) {
            const std::string text = ReadFile(marker);
            exitCode = text.empty() ? -1 : std::atoi(text.c_str());
            break;
        }
        Sleep(10);
    }
    DeleteFileW(marker.c_str());
    DeleteFileW(script.c_str());
    return exitCode;
}

// Setting the flag takes root rights or the matching capability, and a file system that supports
// it. The Unix path is kept so that the destructor clears the flag on the same path.
Immutable::Immutable(const std::wstring& path) : unixPath_(UnixPath(path)) {
    EXPECT_EQ(RunUnixProgram(L"/usr/bin/chattr", L"+i \"" + FromUtf8(unixPath_) + L"\""), 0) << "chattr +i failed";
}

Immutable::~Immutable() {
    EXPECT_EQ(RunUnixProgram(L"/usr/bin/chattr", L"-i \"" + FromUtf8(unixPath_) + L"\""), 0) << "chattr -i failed";
}

void MakeOlder(const std::wstring& path, std::int64_t seconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    // File times count steps of 100 ns, 10,000,000 to the second: 86,520 seconds become
    // 865,200,000,000 steps. Joining the two halves in a ULARGE_INTEGER lets the subtraction
    // borrow across them.
    time.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;
    const FILETIME then{time.LowPart, time.HighPart};
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
    CloseHandle(file);
}

}  // namespace marvessa::win32::testing
