/*
 * Gives an ActiveX control a container to talk to when there is no window to hold it.
 * MakeWindowlessControlSite hands out the object as an IOleClientSite; from that pointer a control
 * can ask for IDispatch and read ambient properties through Invoke. Both interfaces share one
 * reference count, and the object deletes itself when that reaches zero. The count is a plain
 * integer, so references must be taken and dropped on one thread.
 */
#include "platform/win32/com_control_site.h"

#include <olectl.h>

namespace marvessa::win32 {

namespace {

class WindowlessControlSite final : public IOleClientSite, public IDispatch {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // IUnknown is answered through the IOleClientSite base: both bases carry an IUnknown, and
        // COM identity needs the same pointer every time.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
            *object = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because references_ is gone after the delete.
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker != nullptr) {
            *moniker = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container != nullptr) {
            *container = nullptr;
        }
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IDispatch: the ambient properties.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        // Tests the bit, not equality: callers may combine a property get with DISPATCH_METHOD (3
        // & 2 is still 2).
        if (member != DISPID_AMBIENT_USERMODE || (flags & DISPATCH_PROPERTYGET) == 0) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result == nullptr) {
            return E_POINTER;
        }
        // VariantInit, not VariantClear: the caller's result may be uninitialised, and clearing
        // would free garbage.
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        return S_OK;
    }

private:
    // Private, so only Release can end the object.
    ~WindowlessControlSite() = default;

    ULONG references_ = 1;
};

}  // namespace

Microsoft::WRL::ComPtr<IOleClientSite> MakeWindowlessControlSite() {
    Microsoft::WRL::ComPtr<IOleClientSite> site;
    // Attach takes over the initial reference; assigning the raw pointer would count to 2 and leak
    // the site.
    site.Attach(new WindowlessControlSite());
    return site;
}

}  // namespace marvessa::win32
