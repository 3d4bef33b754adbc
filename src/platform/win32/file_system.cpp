#include "platform/win32/file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/product_folder.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_error.h"

namespace marvessa::win32 {

namespace {

using FindHandle = UniqueFindHandle;
using FileHandle = UniqueKernelHandle;

// 100 ns steps since 1601.
std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Length of the part of path that cannot be created: "C:\" or "C:", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", or a leading "\" of a path on the current drive.
std::size_t RootLength(const std::wstring& path) {
    std::size_t i = 0;
    const auto skipPart = [&path](std::size_t from) {  // past the next name and its separator
        while (from < path.size() && !IsSeparator(path[from])) ++from;
        return from < path.size() ? from + 1 : from;
    };
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        if (path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3])) {
            i = 4;
            if (path.compare(i, 4, L"UNC\\") == 0) return skipPart(skipPart(i + 4));
        } else {
            return skipPart(skipPart(2));  // \\server\share\.
        }
    }
    if (path.size() >= i + 2 && path[i + 1] == L':') {
        i += 2;
        if (i < path.size() && IsSeparator(path[i])) ++i;
        return i;
    }
    if (i == 0 && !path.empty() && IsSeparator(path[0])) return 1;
    return i;
}

// The error of the call that just failed. A name whose file is being deleted shows as "access
// denied"; the status underneath tells it apart, so it can be waited out like a held file.
std::uint32_t LastError() {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        using GetLastNtStatus = LONG(WINAPI*)();
        static const auto lastStatus = reinterpret_cast<GetLastNtStatus>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
        constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
        if (lastStatus && lastStatus() == kStatusDeletePending) return ERROR_DELETE_PENDING;
    }
    return error != 0 ? error : ERROR_GEN_FAILURE;  // a failure must never read as success
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A file held open by HoldFile: closed when the object goes, or by the system when the process
// ends.
class Win32HeldFile final : public IHeldFile {
public:
    explicit Win32HeldFile(FileHandle file) : file_(std::move(file)) {}

private:
    FileHandle file_;
};

// Up to maxBytes of the open file from its start; what could be read when a read fails.
void ReadStart(HANDLE file, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    bytes.resize(maxBytes);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr) || read == 0)
            break;
        done += read;
    }
    bytes.resize(done);
}

}  // namespace

std::wstring LongPathSafe(const std::wstring& path) {
    // Leaves room for the 12 characters the system keeps for a short name in a folder's path.
    constexpr std::size_t kPlainLimit = MAX_PATH - 12;
    if (path.size() < kPlainLimit) return path;
    std::wstring text = path;
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    if (text.size() >= 3 && IsDriveLetter(text[0]) && text[1] == L':' && text[2] == L'\\') return L"\\\\?\\" + text;
    if (text.size() >= 3 && text[0] == L'\\' && text[1] == L'\\' && text[2] != L'?' && text[2] != L'.')
        return L"\\\\?\\UNC\\" + text.substr(2);
    return path;
}

std::wstring Win32FileSystem::TempPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        // A return value below the buffer's size is the text's length; otherwise it is the
        // size the text needs, and the call is made again with room for it.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

namespace {

// What a look-up of path found: a directory (error 0), or the error that says why not
// (ERROR_DIRECTORY for a file of that name).
DWORD LookUpDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(LongPathSafe(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
    // A link counts only when its target can be reached; a target that refuses counts as none.
    const FileHandle target(CreateFileW(LongPathSafe(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (target) return 0;
    const DWORD error = LastError();
    return MeaningOfFolderError(error).presence == Presence::CannotTell ? error : ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool Win32FileSystem::DirectoryExists(const std::wstring& path) { return DirectoryPresence(path) == Presence::There; }

Presence Win32FileSystem::DirectoryPresence(const std::wstring& path) {
    return MeaningOfFolderError(LookUpDirectory(path)).presence;
}

bool Win32FileSystem::CreateDirectoryPath(const std::wstring& path) { return CreateDirectoryLevels(path) == 0; }

std::uint32_t Win32FileSystem::CreateDirectoryLevels(const std::wstring& path) {
    // Every level below the root, outermost first, each without its trailing separator.
    std::vector<std::wstring> levels;
    for (std::size_t i = RootLength(path); i < path.size(); ++i) {
        if (IsSeparator(path[i])) continue;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        levels.push_back(path.substr(0, i));
    }
    if (levels.empty()) return LookUpDirectory(path);

    // Look from the innermost level outwards for the first one that is there, so nothing is
    // asked of levels above it (a share's root may not be readable). A level that cannot be told
    // ends it: nothing is made on a network error.
    std::size_t firstMissing = levels.size();
    while (firstMissing > 0) {
        const DWORD error = LookUpDirectory(levels[firstMissing - 1]);
        const Presence presence = MeaningOfFolderError(error).presence;
        if (presence == Presence::There) break;
        if (presence == Presence::CannotTell) return error;
        --firstMissing;
    }

    for (std::size_t i = firstMissing; i < levels.size(); ++i) {
        if (CreateDirectoryW(LongPathSafe(levels[i]).c_str(), nullptr)) continue;
        const DWORD error = LastError();
        // Someone else may have made it meanwhile; a file of that name still fails.
        if (error == ERROR_ALREADY_EXISTS) {
            const DWORD found = LookUpDirectory(levels[i]);
            if (found == 0) continue;
            return found;
        }
        return error;
    }
    return 0;
}

void Win32FileSystem::ListEntries(const std::wstring& pattern,
                                  const std::function<void(const std::wstring& name)>& onEntry) {
    ListEntriesOrError(pattern, onEntry);
}

std::uint32_t Win32FileSystem::ListEntriesOrError(const std::wstring& pattern,
                                                  const std::function<void(const std::wstring& name)>& onEntry) {
    WIN32_FIND_DATAW data;
    const FindHandle find(FindFirstFileW(LongPathSafe(pattern).c_str(), &data));
    if (!find) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;  // nothing matches
    }
    std::wstring name;
    do {
        name.assign(data.cFileName);
        onEntry(name);
    } while (FindNextFileW(find.get(), &data));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? 0 : error;
}

std::uint32_t Win32FileSystem::CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) {
    if (CopyFileW(LongPathSafe(from).c_str(), LongPathSafe(to).c_str(), TRUE)) return 0;
    return LastError();
}

std::uint32_t Win32FileSystem::RemoveFile(const std::wstring& path) {
    if (DeleteFileW(LongPathSafe(path).c_str())) return 0;
    return LastError();
}

bool Win32FileSystem::PathExists(const std::wstring& path) {
    return GetFileAttributesW(LongPathSafe(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t Win32FileSystem::MoveFileNoReplace(const std::wstring& from, const std::wstring& to) {
    // Across volumes by copying, never over an existing file; the copy is on the disc before the
    // source goes (write-through), so a power cut never leaves the image only in the cache.
    if (MoveFileExW(LongPathSafe(from).c_str(), LongPathSafe(to).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return 0;
    return LastError();
}

std::wstring Win32FileSystem::SystemErrorText(std::uint32_t code) { return SystemMessage(code); }

std::uint32_t Win32FileSystem::FlushFile(const std::wstring& path) {
    // Shared every way, so a virus scanner that has just opened the new file does not stop it.
    const FileHandle file(CreateFileW(LongPathSafe(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !FlushFileBuffers(file.get())) return LastError();
    return 0;
}

std::optional<std::uint64_t> Win32FileSystem::FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongPathSafe(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::int64_t> Win32FileSystem::FileAgeSeconds(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongPathSafe(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::int64_t>(Ticks(now)) - static_cast<std::int64_t>(Ticks(data.ftLastWriteTime))) / 10000000;
}

std::uint32_t Win32FileSystem::CompareContent(const std::wstring& first, const std::wstring& second, bool& same) {
    same = false;
    const auto open = [](const std::wstring& path) {
        return FileHandle(CreateFileW(LongPathSafe(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    };
    const FileHandle a = open(first);
    if (!a) return LastError();
    const FileHandle b = open(second);
    if (!b) return LastError();
    std::vector<char> bufferA(64 * 1024);
    std::vector<char> bufferB(bufferA.size());
    for (;;) {
        DWORD readA = 0;
        DWORD readB = 0;
        if (!ReadFile(a.get(), bufferA.data(), static_cast<DWORD>(bufferA.size()), &readA, nullptr)) return LastError();
        if (!ReadFile(b.get(), bufferB.data(), static_cast<DWORD>(bufferB.size()), &readB, nullptr)) return LastError();
        if (readA != readB || std::memcmp(bufferA.data(), bufferB.data(), readA) != 0) return 0;
        if (readA == 0) {
            same = true;
            return 0;
        }
    }
}

LocalDateTime Win32FileSystem::Now() {
    SYSTEMTIME time;
    GetLocalTime(&time);
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
}

std::wstring Win32FileSystem::UnfiledFolder() {
    const std::wstring folder = ProductDataFolder();
    return folder.empty() ? folder : folder + L"Unfiled\\";
}

std::uint32_t Win32FileSystem::ProcessId() { return GetCurrentProcessId(); }

std::optional<std::uint64_t> Win32FileSystem::ProcessStartTime(std::uint32_t processId) {
    const FileHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
    // No such process gives "invalid parameter"; any other refusal (another user's) is one running.
    if (!process) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) return std::nullopt;
        return kStartNotKnown;
    }
    if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return std::nullopt;  // ended, its handle still held
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return kStartNotKnown;
    return Ticks(created);
}

std::unique_ptr<IHeldFile> Win32FileSystem::HoldFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                                                     std::uint32_t& error) {
    // Shared for reading only: another process's open for writing or deleting is refused for as
    // long as the handle is open, and the handle goes with the process, however it ends.
    FileHandle file(CreateFileW(LongPathSafe(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = LastError();
        return nullptr;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        error = LastError();
        return nullptr;
    }
    error = 0;
    return std::make_unique<Win32HeldFile>(std::move(file));
}

FileHold Win32FileSystem::ReadHeldFile(const std::wstring& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const std::wstring safePath = LongPathSafe(path);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Asking to delete it is refused while a holder, who lets nobody delete it, has it open.
    FileHandle file(CreateFileW(safePath.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    FileHold hold = FileHold::NotHeld;
    if (!file) {
        switch (GetLastError()) {
            case ERROR_SHARING_VIOLATION:
                hold = FileHold::Held;
                break;
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return FileHold::Absent;
            default:
                return FileHold::CannotTell;
        }
        file = FileHandle(CreateFileW(safePath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (file) ReadStart(file.get(), maxBytes, bytes);
    return hold;
}

std::optional<std::uint64_t> Win32FileSystem::FileWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongPathSafe(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return Ticks(data.ftLastWriteTime);
}

std::uint32_t Win32FileSystem::ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes,
                                             std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const FileHandle file(CreateFileW(LongPathSafe(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return LastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return LastError();
    if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return ERROR_FILE_TOO_LARGE;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(file.get(), bytes.data() + done, want, &read, nullptr)) {
            const std::uint32_t error = LastError();
            bytes.clear();
            return error;
        }
        if (read == 0) break;  // shorter than its size said: what is there is what it holds
        done += read;
    }
    bytes.resize(done);
    return 0;
}

std::uint32_t Win32FileSystem::WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    const std::wstring safePath = LongPathSafe(path);
    std::uint32_t error = 0;
    {
        const FileHandle file(CreateFileW(safePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file) return LastError();
        std::size_t done = 0;
        while (error == 0 && done < bytes.size()) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(file.get(), bytes.data() + done, want, &written, nullptr)) error = LastError();
            done += written;
        }
        if (error == 0 && !FlushFileBuffers(file.get())) error = LastError();
    }
    if (error != 0) DeleteFileW(safePath.c_str());
    return error;
}

std::uint64_t Win32FileSystem::Milliseconds() { return GetTickCount64(); }

void Win32FileSystem::Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace marvessa::win32
