#pragma once
// The support log's folder, clock and files on Windows: the daily files lie in
// %LOCALAPPDATA%\<maker>\<product>\Logs\; the file written last stays open for appending.
#include <string>

#include "platform/support_log_output.h"
#include "platform/win32/file_system.h"
#include "platform/win32/unique_handle.h"

namespace marvessa::win32 {

class Win32SupportLogOutput final : public ISupportLogOutput {
public:
    std::wstring Folder() override;
    LocalDateTime Now() override;
    std::uint32_t ProcessId() override;
    bool Append(const std::wstring& path, std::string_view bytes) override;
    std::vector<std::wstring> FileNames(const std::wstring& folder, const std::wstring& pattern) override;
    void Remove(const std::wstring& path) override;
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override;
    std::string LastBytes(const std::wstring& path, std::size_t count) override;
    std::wstring SystemErrorText(std::uint32_t code) override;

private:
    bool Open(const std::wstring& path);

    Win32FileSystem files_;
    std::wstring openPath_;
    UniqueKernelHandle file_;
};

}  // namespace marvessa::win32
