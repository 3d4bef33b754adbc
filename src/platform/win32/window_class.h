#pragma once
// Registering the program's own window classes, with its icon and the arrow cursor.
#include <windows.h>

namespace marvessa::win32 {

// Registers the class unless this module has it already; false when registration failed.
// background: the class brush, or nullptr for a window that paints all of itself.
bool RegisterWindowClass(HINSTANCE instance, const wchar_t* className, WNDPROC procedure, HBRUSH background);

}  // namespace marvessa::win32
