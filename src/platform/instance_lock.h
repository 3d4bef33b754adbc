#pragma once
// The one lock that the instances of the program in one user session share: whoever holds it
// may use the temporary image file, from the check for a leftover through export, filing and
// deletion.
#include <cstdint>

namespace marvessa {

enum class LockOutcome {
    Acquired,
    AcquiredFromADeadOwner,  // its last holder ended without letting go, maybe in mid-step
    TimedOut,
};

class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;

    // Waits at most timeoutMilliseconds. The window keeps handling its messages meanwhile, so
    // the caller can be re-entered while it waits.
    virtual LockOutcome Acquire(std::uint32_t timeoutMilliseconds) = 0;

    // Lets go of a lock that Acquire gave.
    virtual void Release() = 0;
};

}  // namespace marvessa
