/*
 * Makes folders with names of their own and deletes them with their contents. A TempFolder owns
 * the folder named in path_; an empty path_ means it owns none, as after a move. RemoveFolderTree
 * first tries with Windows calls alone, then clears immutable flags with chattr and tries once
 * more. RunUnixProgram itself makes a TempFolder, so the two can call each other; a flag per
 * thread ends that recursion.
 */
#include "support/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <utility>

#include "support/unix_program.h"
#include "support/utf8.h"
#include "support/wine_paths.h"

namespace marvessa::test {
namespace {

std::wstring TempDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small the call returns the size it needs, which is above MAX_PATH.
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
    std::wstring folder(buffer, length);
    if (!folder.ends_with(L'\\')) folder += L'\\';
    return folder;
}

bool RemoveEntries(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool allGone = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        // DeleteFileW refuses a read-only file, so the attribute goes first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        const bool isFolder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        const bool isLink = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        // RemoveEntries stands before && so that it runs even after an earlier failure. A linked
        // folder is not entered; RemoveDirectoryW below takes away the link alone.
        if (isFolder && !isLink) allGone = RemoveEntries(path) && allGone;
        const bool removed = isFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
        allGone = removed && allGone;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return allGone;
}

bool RemoveOnce(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    // The result can be ignored: RemoveDirectoryW fails on a folder that still holds something.
    RemoveEntries(path);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

bool RemoveFolderTree(const std::wstring& path) {
    if (RemoveOnce(path)) return true;
    // A test that made an entry immutable (chattr +i) and failed before undoing it. chattr runs
    // with a temporary folder of its own, whose removal must not come back here.
    static thread_local bool undoingImmutable = false;
    if (undoingImmutable) return false;
    undoingImmutable = true;
    // Whether chattr worked shows in the second RemoveOnce. An exception must not get out, as
    // ~TempFolder calls this and a throwing destructor ends the process.
    try {
        RunUnixProgram("/usr/bin/chattr", {"-R", "-i", UnixPathFromWindows(path)});
    } catch (const std::exception&) {
    }
    undoingImmutable = false;
    return RemoveOnce(path);
}

TempFolder::TempFolder(std::wstring_view namePrefix) {
    static std::atomic<unsigned> counter{0};
    const std::wstring base = TempDirectory() + std::wstring(namePrefix) + L"-" + std::to_wstring(GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process 4120 at tick 987654321 makes "marvessa-test-4120-1-54321" first. The atomic
        // counter keeps threads apart.
        const std::wstring candidate = base + L"-" + std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64() % 100000);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // Only a name already taken is worth another try.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a temporary folder under " + ToUtf8(base));
}

TempFolder::~TempFolder() {
    if (!path_.empty()) RemoveFolderTree(path_);
}

// exchange leaves the source empty for certain, so its destructor deletes nothing.
TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        // The folder owned so far would otherwise stay behind once path_ is overwritten.
        if (!path_.empty()) RemoveFolderTree(path_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::wstring TempFolder::File(std::wstring_view name) const {
    return path_ + L"\\" + std::wstring(name);
}

}  // namespace marvessa::test
