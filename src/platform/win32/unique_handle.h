#pragma once
// Move-only owner of one Win32 handle, freed with Free when it goes. No handle is nullptr;
// INVALID_HANDLE_VALUE, which CreateFileW and FindFirstFileW give on failure, counts as none.
#include <windows.h>

#include <type_traits>
#include <utility>

namespace marvessa::win32 {

template <typename Handle, auto Free>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(IsNone(handle) ? nullptr : handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(Handle handle = nullptr) {
        if (handle_ != nullptr) Free(handle_);
        handle_ = IsNone(handle) ? nullptr : handle;
    }

private:
    static bool IsNone(Handle handle) {
        if constexpr (std::is_same_v<Handle, HANDLE>) return handle == nullptr || handle == INVALID_HANDLE_VALUE;
        else return handle == nullptr;
    }

    Handle handle_ = nullptr;
};

using UniqueKernelHandle = UniqueHandle<HANDLE, CloseHandle>;  // files, processes, jobs, events
using UniqueFindHandle = UniqueHandle<HANDLE, FindClose>;       // a FindFirstFileW listing

}  // namespace marvessa::win32
