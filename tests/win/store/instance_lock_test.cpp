// The lock the program's instances share for the temporary image, with a real named mutex: held
// by another thread (standing in for another instance), let go of, or left by one that ended.
#include "platform/win32/instance_lock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace marvessa::win32 {
namespace {

// A name of the test's own, so a program running meanwhile is never disturbed.
std::wstring TestLockName() { return L"Local\\MarvessaLockTest." + std::to_wstring(GetCurrentProcessId()); }

// Another holder on a thread of its own: takes the lock, holds it until told, then lets go or
// ends without letting go.
class OtherHolder {
public:
    OtherHolder(const std::wstring& name, bool letGo) {
        thread_ = std::thread([this, name, letGo] {
            Win32InstanceLock lock(name.c_str());
            holding_ = lock.Acquire(1000) == LockOutcome::Acquired;
            while (!finish_) Sleep(5);
            if (letGo) lock.Release();
        });
        while (!holding_) Sleep(5);
    }
    ~OtherHolder() { Finish(); }
    void Finish() {
        finish_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> holding_{false};
    std::atomic<bool> finish_{false};
    std::thread thread_;
};

std::atomic<int> timerTicks{0};
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++timerTicks; }

TEST(Win32InstanceLock, WaitsBoundedAndKeepsHandlingMessagesWhileAnotherHoldsIt) {
    const std::wstring name = TestLockName();
    OtherHolder other(name, true);
    Win32InstanceLock lock(name.c_str());

    timerTicks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, CountTick);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.Acquire(600), LockOutcome::TimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    KillTimer(nullptr, timer);

    EXPECT_GE(waited, std::chrono::milliseconds(550));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_GE(timerTicks, 5);  // the thread's messages went on being dispatched meanwhile
    lock.Release();            // a lock never given is not let go of

    other.Finish();  // lets go
    EXPECT_EQ(lock.Acquire(1000), LockOutcome::Acquired);
    lock.Release();
}

TEST(Win32InstanceLock, IsGivenAsSoonAsTheOtherLetsGo) {
    const std::wstring name = TestLockName();
    auto other = std::make_unique<OtherHolder>(name, true);
    std::thread finisher([&] {
        Sleep(200);
        other->Finish();
    });
    Win32InstanceLock lock(name.c_str());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.Acquire(10000), LockOutcome::Acquired);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    finisher.join();
    lock.Release();
}

TEST(Win32InstanceLock, LeftByAHolderThatEndedIsGivenAndSaidSo) {
    const std::wstring name = TestLockName();
    OtherHolder other(name, false);
    Win32InstanceLock lock(name.c_str());
    other.Finish();  // the thread ends holding the lock
    EXPECT_EQ(lock.Acquire(1000), LockOutcome::AcquiredFromADeadOwner);
    lock.Release();
    EXPECT_EQ(lock.Acquire(1000), LockOutcome::Acquired);
    lock.Release();
}

TEST(Win32InstanceLock, WhoseNameIsTakenByAnotherKindOfObjectIsNeverGiven) {
    const std::wstring name = TestLockName();
    const HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    Win32InstanceLock lock(name.c_str());
    EXPECT_EQ(lock.Acquire(0), LockOutcome::Unavailable);
    EXPECT_EQ(lock.Acquire(1000), LockOutcome::Unavailable);
    lock.Release();  // nothing was given: nothing to let go of
    CloseHandle(squatter);
}

}  // namespace
}  // namespace marvessa::win32
