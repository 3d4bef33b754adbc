#pragma once
// Real folders and files for the tests under Wine: a fresh temporary folder per test, removed
// afterwards, and Unix's chattr to make a file or folder immutable for a while.
#include <windows.h>

#include <cstdint>
#include <string>

namespace marvessa::win32::testing {

// A new, empty folder in the temporary directory; removed with everything in it on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in "\".
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// Writes content to path (the folder must exist), replacing any file there; attributes as given.
void WriteFile(const std::wstring& path, const std::string& content, DWORD attributes = FILE_ATTRIBUTE_NORMAL);

// The whole content of a file; fails the test when it cannot be read.
std::string ReadFile(const std::wstring& path);

bool IsFile(const std::wstring& path);

// Sets a file's last-write time to the given number of seconds ago.
void MakeOlder(const std::wstring& path, std::int64_t seconds);
bool IsDirectory(const std::wstring& path);

// Removes path and everything below it, attributes notwithstanding.
void RemoveTree(const std::wstring& path);

// The Unix path Wine keeps a Windows path at.
std::string UnixPath(const std::wstring& path);

// Starts a Unix program (absolute path) with arguments (quoted as a command line wants them)
// and waits for it to end; its exit code, or -1.
int RunUnixProgram(const std::wstring& program, const std::wstring& arguments);

// Makes a file or folder immutable (chattr +i) for its lifetime, so nothing inside a folder can
// be created or removed and an immutable file cannot be deleted. Always undone (chattr -i).
class Immutable {
public:
    explicit Immutable(const std::wstring& path);
    ~Immutable();
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

private:
    std::string unixPath_;
};

}  // namespace marvessa::win32::testing
