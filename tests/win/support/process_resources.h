#pragma once
// What another process holds: its windows, USER and GDI objects, kernel handles and private
// memory, for checks that a long run leaks nothing.
#include <windows.h>

namespace marvessa::test {

struct ResourceFigures {
    DWORD userObjects = 0;               // GetGuiResources; Wine answers 0 (a stub)
    DWORD gdiObjects = 0;
    DWORD windows = 0;                   // top-level and child windows of the process
    DWORD kernelHandles = 0;
    bool handlesFromSystemList = false;  // GetProcessHandleCount answered 0 (as Wine does)
    SIZE_T privateBytes = 0;
    bool privateFromPagefile = false;    // PrivateUsage was 0 (as in Wine); PagefileUsage, the same on Windows
    SIZE_T peakWorkingSet = 0;
    SIZE_T peakPagefileUsage = 0;
};

// The figures of the process (a handle with PROCESS_QUERY_INFORMATION and PROCESS_VM_READ).
ResourceFigures ReadResources(HANDLE process);

}  // namespace marvessa::test
