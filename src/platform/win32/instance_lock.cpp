#include "platform/win32/instance_lock.h"

#include <windows.h>

namespace marvessa::win32 {

namespace {

// Hands every waiting message to its window. A WM_QUIT is taken off the queue and reported, so
// the caller can post it again once it no longer waits.
bool DispatchWaitingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

}  // namespace

Win32InstanceLock::Win32InstanceLock(const wchar_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {}

LockOutcome Win32InstanceLock::Acquire(std::uint32_t timeoutMilliseconds) {
    // Without the mutex (its name taken by another kind of object, or made by an elevated copy
    // with rights this user lacks) nobody can be sure of having the file to themselves.
    if (!mutex_) return LockOutcome::Unavailable;

    const ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;
    HANDLE handle = mutex_.get();
    bool pumping = timeoutMilliseconds > 0;  // a mere look hands no message on
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        DWORD wait = pumping ? MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                             : WaitForSingleObject(handle, left);
        if (wait == WAIT_OBJECT_0 + 1 && pumping) {
            pumping = DispatchWaitingMessages();  // after a WM_QUIT the rest of the wait is plain
            if (left > 0) continue;
            wait = WaitForSingleObject(handle, 0);  // the time is up: one last look
        }
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0) {
            ++held_;
            return wait == WAIT_OBJECT_0 ? LockOutcome::Acquired : LockOutcome::AcquiredFromADeadOwner;
        }
        return LockOutcome::TimedOut;  // also when the wait itself failed
    }
}

void Win32InstanceLock::Release() {
    if (held_ == 0) return;  // also without the mutex: Acquire then gave nothing
    --held_;
    ReleaseMutex(mutex_.get());
}

}  // namespace marvessa::win32
