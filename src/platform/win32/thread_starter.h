#pragma once
// Threads of the program's own with a small stack: the filing queue's worker needs a few pages,
// where a thread of the runtime (std::thread) gets the program's default 2 MB reservation.
#include <cstddef>
#include <functional>

namespace marvessa::win32 {

// The stack each thread reserves (STACK_SIZE_PARAM_IS_A_RESERVATION): only what it touches is
// committed, a page at a time.
constexpr std::size_t kSmallThreadStackBytes = 128 * 1024;

// StartThread (platform/thread_starter.h) over CreateThread with that stack.
void StartSmallStackThread(std::function<void()> work);

}  // namespace marvessa::win32
