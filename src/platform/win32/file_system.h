#pragma once
// The file operations of the logic, done with the Win32 wide-character calls.
#include "platform/file_system.h"

namespace marvessa::win32 {

// The path as the system takes it beyond MAX_PATH: a full path of a lettered drive or a share
// that is too long for the plain calls gets the "\\?\" form (separators made "\"); any other
// path comes back as it is.
std::wstring LongPathSafe(const std::wstring& path);

class Win32FileSystem final : public IFileSystem {
public:
    std::wstring TempPath() override;
    bool DirectoryExists(const std::wstring& path) override;
    Presence DirectoryPresence(const std::wstring& path) override;
    bool CreateDirectoryPath(const std::wstring& path) override;
    std::uint32_t CreateDirectoryLevels(const std::wstring& path) override;
    void ListEntries(const std::wstring& pattern,
                     const std::function<void(const std::wstring& name)>& onEntry) override;
    std::uint32_t ListEntriesOrError(const std::wstring& pattern,
                                     const std::function<void(const std::wstring& name)>& onEntry) override;
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override;
    std::uint32_t RemoveFile(const std::wstring& path) override;
    bool PathExists(const std::wstring& path) override;
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override;
    std::wstring SystemErrorText(std::uint32_t code) override;
    std::uint32_t FlushFile(const std::wstring& path) override;
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override;
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) override;
    std::uint32_t CompareContent(const std::wstring& first, const std::wstring& second, bool& same) override;
    LocalDateTime Now() override;
    std::wstring UnfiledFolder() override;
    std::uint32_t ProcessId() override;
    std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) override;
    std::unique_ptr<IHeldFile> HoldFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                                        std::uint32_t& error) override;
    FileHold ReadHeldFile(const std::wstring& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) override;
    std::optional<std::uint64_t> FileWriteTime(const std::wstring& path) override;
    std::uint32_t ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes,
                                std::vector<std::uint8_t>& bytes) override;
    std::uint32_t WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) override;
    std::uint64_t Milliseconds() override;
    void Pause(std::uint32_t milliseconds) override;
};

}  // namespace marvessa::win32
