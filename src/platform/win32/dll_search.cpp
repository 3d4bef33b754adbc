#include "platform/win32/dll_search.h"

#include <windows.h>

#include <string>

namespace marvessa::win32 {

namespace {

// The folder of the program's own file, without its trailing "\"; empty when it cannot be read.
std::wstring OwnFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    const std::size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

void RemoveCurrentDirectoryFromDllSearch() {
    // A DLL directory takes the current directory's place in LoadLibrary's search; the rest of the
    // standard order (the program's folder, system, Windows, PATH) stays. The program's own folder
    // is searched first anyway, so naming it adds nothing. An empty name would do the same on
    // Windows, but Wine takes an empty name for none and keeps the current directory.
    const std::wstring folder = OwnFolder();
    SetDllDirectoryW(folder.c_str());
    // SearchPath (which some components use to find a file they then load) looks in the current
    // directory only after the system folders, for good.
    SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
}

}  // namespace marvessa::win32
