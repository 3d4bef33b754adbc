/*
 * Tests the system's temporary path for emptiness before reading its last character, which is
 * undefined on an empty string.
 */
#include "app/temp_directory.h"

#include "common/general_error.h"

namespace marvessa {

std::wstring GetTempDirectory(IFileSystem& files) {
    std::wstring path = files.TempPath();
    if (path.empty()) throw GeneralError(L"Unable to generate temporary path");
    if (path.back() != L'\\') path += L'\\';
    return path;
}

}  // namespace marvessa
