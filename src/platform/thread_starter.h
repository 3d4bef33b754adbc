#pragma once
// Starting a thread of the program's own. The caller hands the thread's work over and keeps no
// hold on the thread: the work runs to its end on the new thread, which then ends; the caller
// learns of that end through its own state.
#include <functional>
#include <thread>

namespace marvessa {

// Starts work on a new thread; throws GeneralError when no thread can be started. Nothing that
// work throws leaves the thread.
using StartThread = std::function<void(std::function<void()> work)>;

// With the system's default stack (std::thread). The Windows program hands in one with a small
// stack instead (platform/win32/thread_starter.h).
inline void StartPortableThread(std::function<void()> work) {
    std::thread([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // The work reports its own errors; nothing may end the process from here.
        }
    }).detach();
}

}  // namespace marvessa
