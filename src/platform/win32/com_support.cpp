/*
 * Owns COM strings and variants, and turns failed calls into GeneralError. CheckedCall clears the
 * thread's error object, makes the call and passes a failure to CallError; CheckHResult and
 * InvokeError serve creation and IDispatch calls. All of them fall back on HResultText, so an
 * error carries a text even when the component gives none. The thread's error object is shared
 * state: it must be read before another COM call can replace it.
 */
#include "platform/win32/com_support.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <cwchar>
#include <utility>

#include "platform/win32/win32_error.h"

namespace marvessa::win32 {

using Microsoft::WRL::ComPtr;

// --- UniqueBstr ----------------------------------------------------------------------------

UniqueBstr::UniqueBstr(const std::wstring& text)
    : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    // A null result means out of memory even for an empty text, which gets a real zero-length
    // BSTR.
    if (value_ == nullptr) {
        throw GeneralError(HResultText(E_OUTOFMEMORY));
    }
}

UniqueBstr::UniqueBstr(UniqueBstr&& other) noexcept : value_(other.release()) {}

UniqueBstr& UniqueBstr::operator=(UniqueBstr&& other) noexcept {
    if (this != &other) {
        reset();
        value_ = other.release();
    }
    return *this;
}

UniqueBstr::~UniqueBstr() { reset(); }

// Frees first because a callee overwrites the out pointer without looking at the old value.
BSTR* UniqueBstr::put() noexcept {
    reset();
    return &value_;
}

BSTR UniqueBstr::release() noexcept { return std::exchange(value_, nullptr); }

void UniqueBstr::reset() noexcept {
    if (value_ != nullptr) {
        SysFreeString(std::exchange(value_, nullptr));
    }
}

// --- UniqueVariant -------------------------------------------------------------------------

UniqueVariant::UniqueVariant() noexcept { VariantInit(&value_); }

// The bitwise copy takes over any string or interface inside; resetting the source to VT_EMPTY
// keeps its destructor from freeing it again.
UniqueVariant::UniqueVariant(UniqueVariant&& other) noexcept : value_(other.value_) {
    VariantInit(&other.value_);
}

UniqueVariant& UniqueVariant::operator=(UniqueVariant&& other) noexcept {
    if (this != &other) {
        reset();
        value_ = other.value_;
        VariantInit(&other.value_);
    }
    return *this;
}

UniqueVariant::~UniqueVariant() { reset(); }

UniqueVariant UniqueVariant::Bool(bool value) noexcept {
    UniqueVariant variant;
    variant.value_.vt = VT_BOOL;
    variant.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return variant;
}

UniqueVariant UniqueVariant::Int32(std::int32_t value) noexcept {
    UniqueVariant variant;
    variant.value_.vt = VT_I4;
    variant.value_.lVal = value;
    return variant;
}

VARIANT* UniqueVariant::put() noexcept {
    reset();
    return &value_;
}

void UniqueVariant::reset() noexcept {
    VariantClear(&value_);
    VariantInit(&value_);
}

// --- errors --------------------------------------------------------------------------------

namespace {

bool IsTrailingBlank(wchar_t c) { return c == L'\r' || c == L'\n' || c == L' ' || c == L'\t'; }

// Uses the stored length, so embedded nulls survive; a null BSTR counts as an empty string.
std::wstring BstrText(BSTR text) {
    return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

void FreeStrings(EXCEPINFO& exception) {
    for (BSTR* text : {&exception.bstrSource, &exception.bstrDescription, &exception.bstrHelpFile}) {
        if (*text != nullptr) {
            SysFreeString(std::exchange(*text, nullptr));
        }
    }
}

}  // namespace

std::wstring HResultText(HRESULT hr) {
    std::wstring text = SystemMessage(static_cast<DWORD>(hr));
    while (!text.empty() && IsTrailingBlank(text.back())) {
        text.pop_back();
    }
    if (text.empty()) {
        // "Error 0x" and eight digits take 17 characters with the terminator, so 32 are enough.
        wchar_t code[32];
        std::swprintf(code, std::size(code), L"Error 0x%08lX", static_cast<unsigned long>(hr));
        text = code;
    }
    return text;
}

// Call it straight after the failed function, before another call changes the last error. The
// Win32 code is looked up as it is: 5 stays 5, not 0x80070005.
GeneralError LastSystemError() { return GeneralError(HResultText(static_cast<HRESULT>(GetLastError()))); }

void ClearErrorInfo() noexcept { SetErrorInfo(0, nullptr); }

GeneralError CallError(HRESULT hr, IUnknown* object, REFIID iid) {
    ComPtr<IErrorInfo> errorInfo;
    // Compares with S_OK because GetErrorInfo reports a missing error object as S_FALSE, which
    // FAILED would let through.
    if (GetErrorInfo(0, &errorInfo) != S_OK || !errorInfo || object == nullptr) {
        return GeneralError(HResultText(hr));
    }
    ComPtr<ISupportErrorInfo> support;
    // The object must vouch for this interface, otherwise the error object may be left from
    // something else. Here too S_FALSE means no.
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(support.GetAddressOf()))) ||
        !support || support->InterfaceSupportsErrorInfo(iid) != S_OK) {
        return GeneralError(HResultText(hr));
    }
    UniqueBstr description;
    if (SUCCEEDED(errorInfo->GetDescription(description.put()))) {
        std::wstring text = BstrText(description.get());
        if (!text.empty()) {
            return GeneralError(std::move(text));
        }
    }
    return GeneralError(HResultText(hr));
}

HRESULT CheckHResult(HRESULT hr) {
    if (FAILED(hr)) {
        ClearErrorInfo();
        throw GeneralError(HResultText(hr));
    }
    return hr;
}

GeneralError InvokeError(HRESULT hr, EXCEPINFO& exception) {
    // Only DISP_E_EXCEPTION makes the structure's contents meaningful; for other results the
    // strings are just freed.
    if (hr != DISP_E_EXCEPTION) {
        FreeStrings(exception);
        ClearErrorInfo();
        return GeneralError(HResultText(hr));
    }
    // Must run before the description and scode are read, since it may supply both. The pointer is
    // nulled first so that it cannot be called twice.
    if (exception.pfnDeferredFillIn != nullptr) {
        auto fillIn = std::exchange(exception.pfnDeferredFillIn, nullptr);
        fillIn(&exception);
    }
    std::wstring text = BstrText(exception.bstrDescription);
    // A server may leave scode at 0 and set only wCode; hr then stands in, so the text never
    // describes a success.
    const HRESULT code = FAILED(exception.scode) ? exception.scode : hr;
    // Safe only now: the description has been copied into text.
    FreeStrings(exception);
    return text.empty() ? GeneralError(HResultText(code)) : GeneralError(std::move(text));
}

}  // namespace marvessa::win32
