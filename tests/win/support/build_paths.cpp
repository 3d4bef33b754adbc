/*
 * Builds the paths of the test programs from folders named in environment variables, which are
 * read again on each call; a variable that is unset, empty or too long throws.
 */
#include "support/build_paths.h"

#include <windows.h>

#include <stdexcept>

#include "support/utf8.h"
#include "support/wine_paths.h"

namespace marvessa::test {
namespace {

std::wstring FolderFromEnvironment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    if (length == 0 || length >= 32768) {
        throw std::runtime_error(ToUtf8(name) + " is not set (ctest sets it for the Windows tests)");
    }
    std::wstring folder(value, length);
    if (folder.starts_with(L'/')) folder = WindowsPathFromUnix(ToUtf8(folder));
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

}  // namespace

std::wstring BuildDir() {
    return FolderFromEnvironment(L"MARVESSA_BUILD_DIR");
}

std::wstring SourceDir() {
    return FolderFromEnvironment(L"MARVESSA_SOURCE_DIR");
}

std::wstring BinPath(std::wstring_view fileName) {
    return BuildDir() + L"\\bin\\" + std::wstring(fileName);
}

std::wstring ProgramPath() {
    return BinPath(L"MarvessaSironaSensor.exe");
}

std::wstring HostSimPath() {
    return BinPath(L"host-sim.exe");
}

}  // namespace marvessa::test
