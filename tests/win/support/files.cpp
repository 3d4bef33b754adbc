/*
 * Reads, writes and lists files for the tests, and throws with the path and the system's error
 * code when a file operation fails. Reading has two forms: ReadFileBytesIfPresent returns nothing
 * for a missing file, and ReadFileBytes turns that into an exception. ReadUtf8Lines builds on the
 * second, so it throws for a missing file too.
 */
#include "support/files.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "platform/win32/unique_handle.h"
#include "support/utf8.h"

namespace marvessa::test {
namespace {

[[noreturn]] void FailOn(const char* what, const std::wstring& path, DWORD error) {
    throw std::runtime_error(std::string(what) + " \"" + ToUtf8(path) + "\" failed with error " + std::to_string(error));
}

}  // namespace

std::optional<std::string> ReadFileBytesIfPresent(const std::wstring& path) {
    // All sharing is allowed, so a file can be read while another program still has it open for
    // writing.
    win32::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // A missing folder counts as a missing file. Other errors, such as a sharing violation,
        // throw, so they are not mistaken for absence.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        FailOn("opening", path, error);
    }
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
}

std::string ReadFileBytes(const std::wstring& path) {
    std::optional<std::string> bytes = ReadFileBytesIfPresent(path);
    if (!bytes) FailOn("reading", path, ERROR_FILE_NOT_FOUND);
    return *bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    win32::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) FailOn("creating", path, GetLastError());
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        FailOn("writing", path, GetLastError());
    }
}

std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path) {
    std::string bytes = ReadFileBytes(path);
    // A byte order mark would otherwise become the first character of the first line.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    std::vector<std::wstring> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t end = bytes.find('\n', begin);
        if (end == std::string::npos) end = bytes.size();
        std::size_t lineEnd = end;
        if (lineEnd > begin && bytes[lineEnd - 1] == '\r') --lineEnd;
        lines.push_back(FromUtf8(bytes.substr(begin, lineEnd - begin)));
        // Steps over the line break. For a, CR, LF, b the first line ends at 1 and the next begins
        // at 3. A break at the very end leaves nothing to read, so it adds no empty line, while an
        // empty line in the middle is kept.
        begin = end + 1;
    }
    return lines;
}

std::vector<std::wstring> NamesInFolder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    // The folder must end in a backslash, as the * is appended directly. A folder that cannot be
    // listed gives an empty result, not an exception.
    const win32::UniqueFindHandle find(FindFirstFileW((folder + L"*").c_str(), &data));
    if (!find) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find.get(), &data));
    // The system's listing order depends on the file system; sorting lets tests compare against a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace marvessa::test
