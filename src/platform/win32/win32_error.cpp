/*
 * Looks up the system's message text for an error code in a fixed stack buffer, so nothing has to
 * be freed.
 */
#include "platform/win32/win32_error.h"

namespace marvessa::win32 {

std::wstring SystemMessage(DWORD code) {
    wchar_t buffer[1024];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    return std::wstring(buffer, length);
}

}  // namespace marvessa::win32
