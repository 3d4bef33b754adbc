#pragma once
// The file operations of the logic, done with the Win32 wide-character calls.
#include "platform/file_system.h"

namespace marvessa::win32 {

class Win32FileSystem final : public IFileSystem {
public:
    std::wstring TempPath() override;
    bool DirectoryExists(const std::wstring& path) override;
    bool CreateDirectoryPath(const std::wstring& path) override;
    void ListEntries(const std::wstring& pattern,
                     const std::function<void(const std::wstring& name)>& onEntry) override;
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override;
    bool RemoveFile(const std::wstring& path) override;
    bool PathExists(const std::wstring& path) override;
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override;
    std::wstring SystemErrorText(std::uint32_t code) override;
    std::uint32_t FlushFile(const std::wstring& path) override;
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override;
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) override;
    bool SameContent(const std::wstring& first, const std::wstring& second) override;
    LocalDateTime Now() override;
};

}  // namespace marvessa::win32
