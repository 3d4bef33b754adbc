#pragma once
// The lock that the copies of the program in one user session share over the temporary image
// file "RTG_IO_tmp.dcm" of earlier versions: whoever holds it may use that file. This version
// never exports under that name; it takes the lock only to put aside an image that a copy of an
// earlier version left there, so a copy of such a version still at work is never robbed.
#include <cstdint>

namespace marvessa {

enum class LockOutcome {
    Acquired,
    AcquiredFromADeadOwner,  // its last holder ended without letting go, maybe in mid-step
    TimedOut,
    Unavailable,  // the lock could not be made or opened (its name taken, no rights to it)
};

inline bool IsHeld(LockOutcome outcome) {
    return outcome == LockOutcome::Acquired || outcome == LockOutcome::AcquiredFromADeadOwner;
}

class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;

    // Waits at most timeoutMilliseconds. The window keeps handling its messages meanwhile, so
    // the caller can be re-entered while it waits. Only a held lock (IsHeld) is given; never
    // when the lock itself is missing.
    virtual LockOutcome Acquire(std::uint32_t timeoutMilliseconds) = 0;

    // Lets go of a lock that Acquire gave.
    virtual void Release() = 0;
};

}  // namespace marvessa
