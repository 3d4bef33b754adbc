#pragma once
// A fresh, empty folder in the temporary directory for one test, removed with all it holds
// when the object goes. Move-only.
#include <string>
#include <string_view>

namespace marvessa::test {

class TempFolder {
public:
    explicit TempFolder(std::wstring_view namePrefix = L"marvessa-test");  // throws std::runtime_error
    ~TempFolder();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing "\".
    const std::wstring& Path() const { return path_; }
    // Path() + "\" + name
    std::wstring File(std::wstring_view name) const;

private:
    std::wstring path_;
};

// Deletes a folder with everything in it (read-only and immutable entries included; links are
// removed, not followed). Returns false when something stayed behind.
bool RemoveFolderTree(const std::wstring& path);

}  // namespace marvessa::test
