#pragma once
// The lock the program's instances in one user session share over the temporary image name of
// earlier versions: a named mutex in the session's own namespace, waited for with the window's
// messages still handled.
#include "platform/instance_lock.h"
#include "platform/win32/unique_handle.h"

namespace marvessa::win32 {

constexpr wchar_t kTempImageMutexName[] = L"Local\\MarvessaSironaSensor.TemporaryImage";

class Win32InstanceLock final : public IInstanceLock {
public:
    explicit Win32InstanceLock(const wchar_t* name = kTempImageMutexName);

    LockOutcome Acquire(std::uint32_t timeoutMilliseconds) override;
    void Release() override;

private:
    UniqueKernelHandle mutex_;
    int held_ = 0;  // the mutex counts nested holds of its owner; so does this
};

}  // namespace marvessa::win32
