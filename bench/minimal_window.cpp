// The baseline program: a minimal Win32 window with a 100 ms timer that does nothing. It ends
// when its window is closed.
#include <windows.h>

#include "idle_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    return marvessa::bench::RunIdleWindow(instance, showCommand, L"MinimalWin32Window", L"Minimal Win32 window", 400,
                                          300);
}
