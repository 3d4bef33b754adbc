#pragma once
// The acquisition control: the vendor interface (IAcquireCtrl over ICDRAcquire over IDispatch)
// with its property writes and slots 22, 23 and 25, plus what an ActiveX container asks of a
// control: IOleObject and IPersistStreamInit.
#include <ocidl.h>
#include <oleidl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "sim_object.h"

namespace marvessa::sensorsim {

class AcquireCtrl final : public SimObject, public IOleObject, public IPersistStreamInit {
public:
    static AcquireCtrl* Create();

    // IUnknown, shared by every interface of the object
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch: the four property writes
    HRESULT IdsOfNames(LPOLESTR* names, UINT count, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argumentError) override;

    // The vendor slots
    HRESULT AcquireImage(IDispatch* image, IDispatch* viewSetItem);
    HRESULT GetImageStatus(LONG* status);
    HRESULT ShowPropertiesDialog();

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** data) override;
    HRESULT STDMETHODCALLTYPE DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override;
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* type) override;
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override;
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override;
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IPersistStreamInit
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitNew() override;

private:
    // One call into the control, from entry to return. A call that begins while another is in
    // progress is traced as "REENTERED <name> <method> during <method>"; the call holds a
    // reference of its own, so a client that releases the control meanwhile is traced as
    // "REENTERED <name> released during <method>" instead of pulling it from under the call.
    class CallInProgress {
    public:
        CallInProgress(AcquireCtrl& control, const wchar_t* method);
        ~CallInProgress();
        CallInProgress(const CallInProgress&) = delete;
        CallInProgress& operator=(const CallInProgress&) = delete;

    private:
        AcquireCtrl& control_;
    };

    AcquireCtrl();
    void* FindInterface(REFIID riid) override;

    std::vector<std::wstring> callsInProgress_;

    Microsoft::WRL::ComPtr<IOleClientSite> site_;
};

}  // namespace marvessa::sensorsim
