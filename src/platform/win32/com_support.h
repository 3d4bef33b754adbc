#pragma once
// Small COM helpers: owners for BSTR and VARIANT, and the one translation of a failed HRESULT
// into GeneralError.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

#include "common/general_error.h"

namespace marvessa::win32 {

// Owns one BSTR (null means none). Move-only; put() frees the old string first.
class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(const std::wstring& text);  // throws GeneralError when out of memory
    UniqueBstr(UniqueBstr&& other) noexcept;
    UniqueBstr& operator=(UniqueBstr&& other) noexcept;
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    ~UniqueBstr();

    BSTR get() const noexcept { return value_; }
    BSTR* put() noexcept;
    BSTR release() noexcept;
    void reset() noexcept;

private:
    BSTR value_ = nullptr;
};

// Owns one VARIANT (VT_EMPTY when none). Move-only; put() clears the old value first.
class UniqueVariant {
public:
    UniqueVariant() noexcept;
    UniqueVariant(UniqueVariant&& other) noexcept;
    UniqueVariant& operator=(UniqueVariant&& other) noexcept;
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant();

    static UniqueVariant Bool(bool value) noexcept;          // VT_BOOL, VARIANT_TRUE (-1) or 0
    static UniqueVariant Int32(std::int32_t value) noexcept;  // VT_I4

    VARIANT* get() noexcept { return &value_; }
    const VARIANT* get() const noexcept { return &value_; }
    VARIANT* put() noexcept;
    void reset() noexcept;

private:
    VARIANT value_;
};

// The system's text for an HRESULT without its trailing line break and spaces, or
// "Error 0x80040154" (the code in hex) when the system has no text for it.
std::wstring HResultText(HRESULT hr);

// The general error for this thread's last Win32 error (GetLastError), in HResultText's words.
GeneralError LastSystemError();

// Clears the calling thread's error object, so that whatever a call leaves there is its own.
void ClearErrorInfo() noexcept;

// The error for a failed call made on `object` through the interface `iid`, to be built right
// after the call: the description of the thread's error object when the object confirms through
// ISupportErrorInfo that it gives one for that interface and the description is not empty; else
// HResultText(hr). Takes the thread's error object either way.
GeneralError CallError(HRESULT hr, IUnknown* object, REFIID iid);

// Calls `call` (a method of `object` through `iid`, giving an HRESULT) with the thread's error
// object cleared first; throws CallError when it fails and returns its result otherwise.
template <typename Call>
HRESULT CheckedCall(IUnknown* object, REFIID iid, Call&& call) {
    ClearErrorInfo();
    const HRESULT hr = call();
    if (FAILED(hr)) throw CallError(hr, object, iid);
    return hr;
}

// For failures that give no error object of their own (creation by CLSID or ProgID,
// QueryInterface): throws GeneralError(HResultText(hr)) when hr is a failure, after dropping any
// error object left on the thread; returns hr otherwise.
HRESULT CheckHResult(HRESULT hr);

// The error for a failed IDispatch::Invoke. For DISP_E_EXCEPTION: the exception's description
// (after its deferred fill-in, when it has one), else the system's text for its scode; any
// other result: the system's text. Frees the three strings of `exception` and leaves them null.
GeneralError InvokeError(HRESULT hr, EXCEPINFO& exception);

}  // namespace marvessa::win32
