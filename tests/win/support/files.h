#pragma once
// Whole files: reading, writing, testing for them.
#include <optional>
#include <string>
#include <vector>

namespace marvessa::test {

// The file's bytes; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// The file's bytes, or none when the file does not exist; throws for any other failure.
std::optional<std::string> ReadFileBytesIfPresent(const std::wstring& path);

// Creates or replaces the file with the bytes; throws std::runtime_error on failure.
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// The lines of a UTF-8 text file: a leading byte-order mark is skipped, lines end at "\n"
// with an "\r" before it dropped, and a final line break gives no empty last line.
std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path);

// The names in a folder (ending in a backslash), "." and ".." left out, sorted; none when the
// folder cannot be listed.
std::vector<std::wstring> NamesInFolder(const std::wstring& folder);

bool FileExists(const std::wstring& path);       // a file, not a folder
bool DirectoryExists(const std::wstring& path);

}  // namespace marvessa::test
