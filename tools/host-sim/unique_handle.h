/*
 * Closes a Windows kernel handle when its owner goes away, with null standing for no handle.
 */
#pragma once
#include <windows.h>

#include <utility>

namespace marvessa::host_sim {

// Owns one kernel handle; moves, never copies.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        // Without this test, assigning an object to itself would close its handle and lose it.
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle_; }
    void Reset() {
        // The member is null before CloseHandle runs, so a second Reset, or the destructor after
        // it, closes nothing.
        if (handle_) CloseHandle(std::exchange(handle_, nullptr));
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace marvessa::host_sim
