/*
 * Backs the support log with Windows files. The folder comes from the product's data folder, and
 * the clock, file sizes and error texts come from the shared file system object. Between writes
 * one file stays open, remembered with its path, so a run of lines for the same file costs one
 * open; a write for another path switches files. Listing and reading back do not touch that kept
 * file.
 */
#include "platform/win32/support_log_output.h"

#include <windows.h>

#include "platform/win32/product_folder.h"

namespace marvessa::win32 {

std::wstring Win32SupportLogOutput::Folder() {
    const std::wstring folder = ProductDataFolder();
    return folder.empty() ? folder : folder + L"Logs\\";
}

LocalDateTime Win32SupportLogOutput::Now() { return files_.Now(); }

std::uint32_t Win32SupportLogOutput::ProcessId() { return GetCurrentProcessId(); }

bool Win32SupportLogOutput::Open(const std::wstring& path) {
    // The old file is closed and its path forgotten first, so a failed open leaves neither behind
    // and the next append tries to open again.
    file_.reset();
    openPath_.clear();
    const std::size_t slash = path.rfind(L'\\');
    // The cut keeps the trailing backslash: "C:\L\a.log" gives "C:\L\".
    if (slash != std::wstring::npos) files_.CreateDirectoryPath(path.substr(0, slash + 1));
    // Appending only: each write lands at the end even while other processes append too.
    file_.reset(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return false;
    openPath_ = path;
    return true;
}

bool Win32SupportLogOutput::Append(const std::wstring& path, std::string_view bytes) {
    // Opens only when no file is held or the path differs from the held one, as when the log moves
    // on to another file.
    if ((!file_ || path != openPath_) && !Open(path)) return false;
    DWORD written = 0;
    if (WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size())
        return true;
    file_.reset();  // opened anew at the next line
    return false;
}

std::vector<std::wstring> Win32SupportLogOutput::FileNames(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(FindFirstFileW((folder + pattern).c_str(), &data));
    if (!find) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
    } while (FindNextFileW(find.get(), &data));
    return names;
}

void Win32SupportLogOutput::Remove(const std::wstring& path) { DeleteFileW(path.c_str()); }

std::optional<std::uint64_t> Win32SupportLogOutput::FileSize(const std::wstring& path) { return files_.FileSize(path); }

std::string Win32SupportLogOutput::LastBytes(const std::wstring& path, std::size_t count) {
    const UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // An unreadable file and an empty one both give an empty string.
    if (!file || !GetFileSizeEx(file.get(), &size)) return {};
    // With 1000 bytes and a count of 300, reading starts at 700; with 200 bytes it starts at 0 and
    // the buffer holds just those 200.
    const LONGLONG from = size.QuadPart > static_cast<LONGLONG>(count) ? size.QuadPart - static_cast<LONGLONG>(count) : 0;
    LARGE_INTEGER position{};
    position.QuadPart = from;
    std::string bytes(static_cast<std::size_t>(size.QuadPart - from), '\0');
    DWORD read = 0;
    if (!SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN) ||
        !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return {};
    // The file can shrink between the size query and the read, so only the bytes really read are
    // kept.
    bytes.resize(read);
    return bytes;
}

std::wstring Win32SupportLogOutput::SystemErrorText(std::uint32_t code) { return files_.SystemErrorText(code); }

}  // namespace marvessa::win32
