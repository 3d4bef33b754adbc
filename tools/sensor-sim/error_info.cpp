/*
 * Converts between error texts and Windows' error facilities. One function publishes a description
 * as the thread's COM error object; the other turns a system error code into text.
 */
#include "error_info.h"

#include <oleauto.h>
#include <wrl/client.h>

namespace marvessa::sensorsim {

void SetErrorDescription(const std::wstring& description, const IID& iid) {
    Microsoft::WRL::ComPtr<ICreateErrorInfo> create;
    // Giving up quietly leaves the caller's own HRESULT as the report of the failure.
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetGUID(iid);
    create->SetSource(const_cast<LPOLESTR>(kErrorSource));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
}

std::wstring SystemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system has no text for the code, length is 0 and the code itself is shown, as in
    // "Error 12345". The buffer is then still null, which LocalFree accepts.
    std::wstring text = length ? std::wstring(buffer, length) : L"Error " + std::to_wstring(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

}  // namespace marvessa::sensorsim
