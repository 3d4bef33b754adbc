#include "platform/win32/thread_starter.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "common/general_error.h"
#include "common/text.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_error.h"

namespace marvessa::win32 {
namespace {

// What stays untouched below the thread's first frame.
constexpr std::uintptr_t kStackKeptBelowFrame = 16 * 1024;

// Windows commits a thread's stack a page at a time as it grows. Wine commits the whole of it
// (at least 1 MB, whatever was asked) and clears 960 KB before the thread's first instruction,
// so a thread there holds about 1 MB it never uses. The committed pages below the first frame
// hold nothing the thread needs: they are handed back (MEM_RESET), and come back cleared should
// the stack ever grow into them. Where nothing below is committed, nothing is done.
void HandBackStackBelow(const void* frame) {
    ULONG_PTR lowest = 0;
    ULONG_PTR highest = 0;
    GetCurrentThreadStackLimits(&lowest, &highest);
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::uintptr_t pageMask = system.dwPageSize - 1;
    char* const keptFrom = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(frame) - kStackKeptBelowFrame) & ~pageMask);
    for (char* page = reinterpret_cast<char*>(lowest); page < keptFrom;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(page, &region, sizeof(region)) == 0) return;
        char* const end = std::min(static_cast<char*>(region.BaseAddress) + region.RegionSize, keptFrom);
        if (region.State == MEM_COMMIT && region.Protect == PAGE_READWRITE)
            VirtualAlloc(page, static_cast<SIZE_T>(end - page), MEM_RESET, PAGE_READWRITE);  // a hint: a failure costs nothing
        page = end;
    }
}

DWORD WINAPI RunWork(void* parameter) {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    HandBackStackBelow(&parameter);
    try {
        (*work)();
    } catch (...) {
        // The work reports its own errors; nothing may cross the thread's start.
    }
    return 0;
}

}  // namespace

void StartSmallStackThread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    const UniqueKernelHandle thread(CreateThread(nullptr, kSmallThreadStackBytes, RunWork, owned.get(),
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        const DWORD error = GetLastError();
        throw GeneralError(L"No thread could be started: " + WithoutTrailingLineBreaks(SystemMessage(error)));
    }
    owned.release();  // the thread's now
}

}  // namespace marvessa::win32
