#pragma once
// Where the support log goes: the user's log folder, the clock, the process id and the few file
// operations the daily log files need. Windows: the folder under %LOCALAPPDATA%, Win32 calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_date_time.h"

namespace marvessa {

class ISupportLogOutput {
public:
    virtual ~ISupportLogOutput() = default;

    // The folder of the daily log files, ending in "\"; empty when the system names none.
    virtual std::wstring Folder() = 0;

    virtual LocalDateTime Now() = 0;
    virtual std::uint32_t ProcessId() = 0;

    // Appends the bytes at the end of the file, making the file and every missing folder level
    // first. Other processes may append to the same file at the same time. False when it
    // failed. An implementation may keep the file open between calls.
    virtual bool Append(const std::wstring& path, std::string_view bytes) = 0;

    // Names (without folder) of the files in folder that match the wildcard pattern.
    virtual std::vector<std::wstring> FileNames(const std::wstring& folder, const std::wstring& pattern) = 0;

    // Deletes the file; a failure is ignored.
    virtual void Remove(const std::wstring& path) = 0;

    // The size in bytes of one of the log's own files; none when it cannot be read.
    virtual std::optional<std::uint64_t> FileSize(const std::wstring& path) = 0;

    // The file's last count bytes (fewer when it is shorter); empty when it cannot be read.
    virtual std::string LastBytes(const std::wstring& path, std::size_t count) = 0;

    // The system's text for an error code (Windows: FormatMessageW).
    virtual std::wstring SystemErrorText(std::uint32_t code) = 0;
};

}  // namespace marvessa
