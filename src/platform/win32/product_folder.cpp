/*
 * Builds the path by string work on one environment variable alone, ending in a backslash so that
 * a name can be appended directly.
 */
#include "platform/win32/product_folder.h"

#include <windows.h>

#include "product.h"

namespace marvessa::win32 {

std::wstring ProductDataFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
    // A value too long for the buffer returns the size it needs, above MAX_PATH.
    if (length == 0 || length > MAX_PATH) return {};
    std::wstring folder(buffer, length);
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"" PRODUCT_MAKER L"\\" L"" PRODUCT_NAME L"\\";
}

}  // namespace marvessa::win32
