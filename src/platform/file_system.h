#pragma once
// The file operations the logic needs. Windows: Win32 wide-character calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/local_date_time.h"
#include "platform/folder_errors.h"

namespace marvessa {

// The error codes that say a file's name is taken already (ERROR_FILE_EXISTS,
// ERROR_ALREADY_EXISTS), as the copy and the move below give them.
inline bool IsNameTaken(std::uint32_t systemError) { return systemError == 80 || systemError == 183; }

// IsTransientServerError, IsHeldByAnother and Presence: see platform/folder_errors.h.

// A file this process holds open (IFileSystem::HoldFile). The system lets go of it when the
// object goes or when the process ends, however it ends (a kill included).
class IHeldFile {
public:
    virtual ~IHeldFile() = default;
};

// Whether a process holds a file open as HoldFile does: a file no process holds is there all the
// same, and tells of a holder that has ended.
enum class FileHold { Held, NotHeld, Absent, CannotTell };

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // GetTempPathW as the system gives it (any length); empty when the system gives nothing.
    virtual std::wstring TempPath() = 0;

    // True when path names an existing directory, links followed: DirectoryPresence is There.
    virtual bool DirectoryExists(const std::wstring& path) = 0;

    // Whether path names an existing directory, links followed, as the error of a failed
    // look-up says (MeaningOfFolderError): a network error cannot tell.
    virtual Presence DirectoryPresence(const std::wstring& path) {
        return DirectoryExists(path) ? Presence::There : Presence::NotThere;
    }

    // Creates every missing level of path, outermost first. False when any level cannot be made.
    virtual bool CreateDirectoryPath(const std::wstring& path) = 0;

    // CreateDirectoryPath with the reason: 0 when every level is there, else the system's error
    // code of the look-up or creation that failed (MeaningOfFolderError says what it means).
    // Nothing is made below a level whose presence cannot be told.
    virtual std::uint32_t CreateDirectoryLevels(const std::wstring& path) {
        constexpr std::uint32_t kCannotMake = 82;  // ERROR_CANNOT_MAKE: no reason known
        return CreateDirectoryPath(path) ? 0 : kCannotMake;
    }

    // Lists the entries matching pattern with every attribute (hidden, system and directories
    // included), calling onEntry with each entry's long name. Stops quietly when the listing
    // cannot start or breaks off.
    virtual void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring& name)>& onEntry) = 0;

    // ListEntries, telling how it ended: 0 when every entry was listed (none matching included),
    // else the system's error code of a listing that could not start or broke off (a server that
    // stopped answering, say), whose entries may be only some of them.
    virtual std::uint32_t ListEntriesOrError(const std::wstring& pattern,
                                             const std::function<void(const std::wstring& name)>& onEntry) {
        ListEntries(pattern, onEntry);
        return 0;
    }

    // CopyFileW with fail-if-exists. 0 on success, else the system's error code.
    virtual std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) = 0;

    // DeleteFileW. 0 on success, else the system's error code.
    virtual std::uint32_t RemoveFile(const std::wstring& path) = 0;

    // True when path names an existing file or directory.
    virtual bool PathExists(const std::wstring& path) = 0;

    // Moves the file, never replacing an existing file; across volumes by copying, written through
    // to the disc before it returns. 0 on success, else the system's error code. Across volumes a
    // copy whose source could not be deleted afterwards still counts as success and leaves both
    // files (as MoveFileExW does): a caller that must not have two asks PathExists(from).
    virtual std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) = 0;

    // Writes what the system still holds of the file to the disc (FlushFileBuffers). 0 on
    // success, else the system's error code.
    virtual std::uint32_t FlushFile(const std::wstring& path) = 0;

    // The file's size in bytes; empty when it cannot be read.
    virtual std::optional<std::uint64_t> FileSize(const std::wstring& path) = 0;

    // Seconds since the file was last written; empty when it cannot be read.
    virtual std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) = 0;

    // Reads both files to the end or to the first difference. 0 when both could be read, same
    // then telling whether they hold the same bytes; else the system's error code of the open or
    // read that failed (a file held by another shows as IsHeldByAnother), same then false.
    virtual std::uint32_t CompareContent(const std::wstring& first, const std::wstring& second, bool& same) = 0;

    // True when both files can be read at once and hold the same bytes (no waiting; see
    // SameContentWaitingOutHolds in store/held_files.h).
    bool SameContent(const std::wstring& first, const std::wstring& second) {
        bool same = false;
        return CompareContent(first, second, same) == 0 && same;
    }

    // The local date and time, for names that say when a file was put aside.
    virtual LocalDateTime Now() = 0;

    // The program's own folder for images it could not file, ending in "\":
    // %LOCALAPPDATA%\<maker>\<product>\Unfiled\ beside the support log's folder. It may not
    // exist yet; empty when the system names no local application data.
    virtual std::wstring UnfiledFolder() = 0;

    // The number the system gave this process, for names no other process uses at the same time.
    virtual std::uint32_t ProcessId() = 0;

    // When the process of that number that runs now on this computer started, in 100 ns steps
    // since 1601 (UTC, as GetProcessTimes gives it); kStartNotKnown when one runs that cannot be
    // looked at more closely (another user's); nothing when none runs.
    static constexpr std::uint64_t kStartNotKnown = 0;
    virtual std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) = 0;

    // Writes bytes as the file at path, replacing one that no process holds (the folder must
    // exist), and holds it open while the returned object lives: other processes can read it, but
    // neither write nor delete it. Empty when it cannot be had, error then the system's error code
    // (another process has it open: IsHeldByAnother).
    static constexpr std::uint32_t kNotSupported = 50;  // ERROR_NOT_SUPPORTED
    virtual std::unique_ptr<IHeldFile> HoldFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                                                std::uint32_t& error) {
        static_cast<void>(path), static_cast<void>(bytes);
        error = kNotSupported;
        return nullptr;
    }

    // Whether a process holds the file at path as HoldFile does, and up to maxBytes of what it
    // holds (empty when it cannot be read). The hold is tested before the content is read, so a
    // holder that replaced the file meanwhile shows its own content. RemoveFile never deletes a
    // held file. A file system that holds no files (no HoldFile of its own) answers Absent.
    virtual FileHold ReadHeldFile(const std::wstring& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
        static_cast<void>(path), static_cast<void>(maxBytes);
        bytes.clear();
        return FileHold::Absent;
    }

    // When the file was last written, in the same steps; nothing when it cannot be read.
    virtual std::optional<std::uint64_t> FileWriteTime(const std::wstring& path) = 0;

    // Reads the whole file into bytes. 0 on success; ERROR_FILE_TOO_LARGE (223) when it holds
    // more than maxBytes (bytes then empty); else the system's error code of the open or read.
    virtual std::uint32_t ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes,
                                        std::vector<std::uint8_t>& bytes) = 0;

    // Writes bytes as a new file, never replacing one, written through to the disc before it
    // returns. 0 on success, else the system's error code (a file left by a write that broke off
    // is deleted again).
    virtual std::uint32_t WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) = 0;

    // A clock in milliseconds that only goes forward, and a pause of the calling thread, for the
    // bounded waits while a file is held by someone else.
    virtual std::uint64_t Milliseconds() = 0;
    virtual void Pause(std::uint32_t milliseconds) = 0;

    // The system's text for an error code (FormatMessageW from the system, language chosen by
    // the system, 1024 units with the terminating zero, inserts left unfilled); empty when none.
    virtual std::wstring SystemErrorText(std::uint32_t code) = 0;
};

}  // namespace marvessa
