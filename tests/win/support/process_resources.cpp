/*
 * Takes a snapshot of what a process holds: windows, GUI objects, kernel handles and memory.
 * ReadResources asks Windows for each figure in turn. Where the handle count or the private bytes
 * come back as 0, it uses a second source and sets a flag, so that a reader can tell which source
 * a figure came from.
 */
#include "support/process_resources.h"

#include <psapi.h>

#include <cstdint>
#include <vector>

namespace marvessa::test {

namespace {

// Travels through the LPARAM of both callbacks: the process to look for goes in, and the running
// total comes out.
struct WindowCount {
    DWORD processId;
    DWORD count;
};

BOOL CALLBACK CountChild(HWND, LPARAM lParam) {
    ++reinterpret_cast<WindowCount*>(lParam)->count;
    // FALSE would end the enumeration and leave the count short.
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM lParam) {
    auto* counting = reinterpret_cast<WindowCount*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == counting->processId) {
        ++counting->count;
        // Passes the same counter on, so a window with three descendants adds 4 in all.
        EnumChildWindows(window, CountChild, lParam);  // all descendants
    }
    return TRUE;
}

DWORD CountProcessWindows(DWORD processId) {
    WindowCount counting{processId, 0};
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&counting));
    return counting.count;
}

// The system's list of open handles (NtQuerySystemInformation, SystemHandleInformation), as
// ntdll fills it: a count, then one entry per handle naming its owner.
struct SystemHandleEntry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
struct SystemHandleList {
    ULONG count;
    // Stands for as many entries as count says; they follow one another in the buffer, beyond the
    // declared size of 1.
    SystemHandleEntry entries[1];
};
constexpr ULONG kSystemHandleInformation = 16;
using NtQuerySystemInformationFunction = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

DWORD CountHandlesInSystemList(DWORD processId) {
    static const auto query = reinterpret_cast<NtQuerySystemInformationFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return 0;
    // Elements of 64 bits give the alignment that the pointers in the entries need. The first size
    // is 65536 * 8 = 524288 bytes.
    std::vector<std::uint64_t> buffer(1 << 16);
    for (int attempt = 0; attempt < 6; ++attempt) {
        ULONG needed = 0;
        const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
        const LONG status = query(kSystemHandleInformation, buffer.data(), size, &needed);
        // A negative status is an error. Each one is taken as a buffer too small and leads to a
        // try with four times the size, up to six tries; after that the count is 0.
        if (status >= 0) {
            const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
            DWORD count = 0;
            for (ULONG i = 0; i < list->count; ++i) count += list->entries[i].ownerProcessId == processId ? 1 : 0;
            return count;
        }
        buffer.resize(buffer.size() * 4);
    }
    return 0;
}

}  // namespace

ResourceFigures ReadResources(HANDLE process) {
    ResourceFigures figures;
    figures.userObjects = GetGuiResources(process, GR_USEROBJECTS);
    figures.gdiObjects = GetGuiResources(process, GR_GDIOBJECTS);
    figures.windows = CountProcessWindows(GetProcessId(process));
    // A count of 0 is treated like a failed call, and the handles are then counted in the system's
    // list by owner.
    if (!GetProcessHandleCount(process, &figures.kernelHandles) || figures.kernelHandles == 0) {
        figures.kernelHandles = CountHandlesInSystemList(GetProcessId(process));
        figures.handlesFromSystemList = true;
    }
    PROCESS_MEMORY_COUNTERS_EX memory{};
    // The size must be set before the call, as it tells Windows which version of the structure it
    // is filling. If the call fails, the memory figures keep their initial values.
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
        figures.privateBytes = memory.PrivateUsage;
        if (figures.privateBytes == 0) {
            // PagefileUsage stands in when PrivateUsage is reported as 0.
            figures.privateBytes = memory.PagefileUsage;
            figures.privateFromPagefile = true;
        }
        figures.peakWorkingSet = memory.PeakWorkingSetSize;
        figures.peakPagefileUsage = memory.PeakPagefileUsage;
    }
    return figures;
}

}  // namespace marvessa::test
