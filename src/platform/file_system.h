#pragma once
// The file operations the logic needs. Windows: Win32 wide-character calls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/local_date_time.h"

namespace marvessa {

// The error codes that say a file's name is taken already (ERROR_FILE_EXISTS,
// ERROR_ALREADY_EXISTS), as the copy and the move below give them.
inline bool IsNameTaken(std::uint32_t systemError) { return systemError == 80 || systemError == 183; }

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // GetTempPathW as the system gives it (any length); empty when the system gives nothing.
    virtual std::wstring TempPath() = 0;

    // True when path names an existing directory, links followed. Only the "missing" error codes
    // (2, 3, 21, 53, 67, 123, 161) count as absent; any other failure to read counts as present.
    virtual bool DirectoryExists(const std::wstring& path) = 0;

    // Creates every missing level of path, outermost first. False when any level cannot be made.
    virtual bool CreateDirectoryPath(const std::wstring& path) = 0;

    // Lists the entries matching pattern with every attribute (hidden, system and directories
    // included), calling onEntry with each entry's long name. Stops quietly when the listing
    // cannot start or breaks off.
    virtual void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring& name)>& onEntry) = 0;

    // CopyFileW with fail-if-exists. 0 on success, else the system's error code.
    virtual std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) = 0;

    // DeleteFileW. False when it failed.
    virtual bool RemoveFile(const std::wstring& path) = 0;

    // True when path names an existing file or directory.
    virtual bool PathExists(const std::wstring& path) = 0;

    // MoveFileW, never replacing an existing file. 0 on success, else the system's error code.
    virtual std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) = 0;

    // Writes what the system still holds of the file to the disc (FlushFileBuffers). 0 on
    // success, else the system's error code.
    virtual std::uint32_t FlushFile(const std::wstring& path) = 0;

    // The file's size in bytes; empty when it cannot be read.
    virtual std::optional<std::uint64_t> FileSize(const std::wstring& path) = 0;

    // Seconds since the file was last written; empty when it cannot be read.
    virtual std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) = 0;

    // True when both files can be read and hold the same bytes.
    virtual bool SameContent(const std::wstring& first, const std::wstring& second) = 0;

    // The local date and time, for names that say when a file was put aside.
    virtual LocalDateTime Now() = 0;

    // The system's text for an error code (FormatMessageW from the system, language chosen by
    // the system, 1024 units with the terminating zero, inserts left unfilled); empty when none.
    virtual std::wstring SystemErrorText(std::uint32_t code) = 0;
};

}  // namespace marvessa
