#pragma once
// Move-only owners of the GDI and common-control handles the window keeps.
#include <windows.h>

#include <commctrl.h>

#include <utility>

namespace marvessa::win32 {

template <typename Handle, void (*Free)(Handle)>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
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
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

inline void FreeFont(HFONT font) { DeleteObject(font); }
inline void FreeBrush(HBRUSH brush) { DeleteObject(brush); }
inline void FreeBitmap(HBITMAP bitmap) { DeleteObject(bitmap); }
inline void FreeImageList(HIMAGELIST list) { ImageList_Destroy(list); }
inline void FreeMemoryDc(HDC dc) { DeleteDC(dc); }

using UniqueFont = UniqueHandle<HFONT, FreeFont>;
using UniqueBrush = UniqueHandle<HBRUSH, FreeBrush>;
using UniqueBitmap = UniqueHandle<HBITMAP, FreeBitmap>;
using UniqueImageList = UniqueHandle<HIMAGELIST, FreeImageList>;
using UniqueMemoryDc = UniqueHandle<HDC, FreeMemoryDc>;

}  // namespace marvessa::win32
