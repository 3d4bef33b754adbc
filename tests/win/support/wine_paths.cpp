/*
 * Translates paths with two functions that Wine adds to kernel32, looked up at run time because
 * Windows itself does not export them, so the program still links and starts there.
 */
#include "support/wine_paths.h"

#include <windows.h>

#include <stdexcept>

#include "support/utf8.h"

namespace marvessa::test {
namespace {

// Wine's own kernel32 exports; both return a buffer from the process heap.
using ToDosName = LPWSTR(CDECL*)(LPCSTR);
using ToUnixName = LPSTR(CDECL*)(LPCWSTR);

FARPROC WineFunction(const char* name) {
    const FARPROC function = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
    if (!function) throw std::runtime_error(std::string(name) + " is missing: not running under Wine");
    return function;
}

}  // namespace

std::wstring WindowsPathFromUnix(const std::string& unixPath) {
    // Tested before the export is looked up, so a path in Windows form passes through without
    // Wine.
    if (!unixPath.starts_with('/')) return FromUtf8(unixPath);
    const auto toDos = reinterpret_cast<ToDosName>(reinterpret_cast<void*>(WineFunction("wine_get_dos_file_name")));
    const LPWSTR dosName = toDos(unixPath.c_str());
    if (!dosName) throw std::runtime_error("no Windows path for " + unixPath);
    std::wstring path(dosName);
    // The text is copied first, since the buffer belongs to the caller and has to go back to the
    // process heap it came from.
    HeapFree(GetProcessHeap(), 0, dosName);
    return path;
}

std::string UnixPathFromWindows(const std::wstring& windowsPath) {
    const auto toUnix = reinterpret_cast<ToUnixName>(reinterpret_cast<void*>(WineFunction("wine_get_unix_file_name")));
    const LPSTR unixName = toUnix(windowsPath.c_str());
    if (!unixName) throw std::runtime_error("no Unix path for " + ToUtf8(windowsPath));
    std::string path(unixName);
    HeapFree(GetProcessHeap(), 0, unixName);
    return path;
}

}  // namespace marvessa::test
