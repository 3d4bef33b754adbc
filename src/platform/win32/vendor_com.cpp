/*
 * Wraps the vendor's COM objects in the program's own interfaces. ComVendorComponents creates each
 * object from its class id or program id and hands it to a wrapper that holds the references.
 * Direct interface calls run inside CheckedCall with the interface id used for error details,
 * while the acquisition control's properties are set through IDispatch::Invoke. An acquisition
 * joins the wrappers: the image from the factory and the view set item are unwrapped to their
 * IDispatch pointers and passed to the control. COM must be initialised on the calling thread
 * before anything is created, and stay so until the wrappers are gone.
 */
#include "platform/win32/vendor_com.h"

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>
#include <wrl/client.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/win32/com_control_site.h"
#include "platform/win32/com_support.h"
#include "platform/win32/vendor_interfaces.h"

namespace marvessa::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// Accepts a server loaded into this process as well as one running in a process of its own.
constexpr DWORD kServerContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// QueryInterface adds a reference for the caller; the ComPtr takes it over and releases it, so
// callers never release by hand.
template <typename Interface>
ComPtr<Interface> Query(IUnknown& object, REFIID iid) {
    ComPtr<Interface> result;
    CheckHResult(object.QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf())));
    return result;
}

// Goes from program id to class id to object. The object is first asked for IDispatch and only
// then for the wanted interface, so it must support both; a failure at any step goes to
// CheckHResult.
template <typename Interface>
ComPtr<Interface> CreateByProgId(const wchar_t* progId, REFIID iid) {
    CLSID clsid;
    CheckHResult(CLSIDFromProgID(progId, &clsid));
    ComPtr<IDispatch> object;
    CheckHResult(CoCreateInstance(clsid, nullptr, kServerContext, IID_IDispatch,
                                  reinterpret_cast<void**>(object.GetAddressOf())));
    return Query<Interface>(*object.Get(), iid);
}

// A property put passes its new value as the single argument, and that argument must be named
// DISPID_PROPERTYPUT, which is why both counts are 1. The variant is owned here and outlives the
// call, as Invoke leaves its arguments to the caller.
void PutProperty(IDispatch& object, DISPID property, UniqueVariant value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = value.get();
    params.rgdispidNamedArgs = &named;
    params.cArgs = 1;
    params.cNamedArgs = 1;
    // Zeroed first, because the callee fills it only when it reports an exception, yet InvokeError
    // is given it after every failure.
    EXCEPINFO exception{};
    UINT argumentError = 0;
    ClearErrorInfo();
    const HRESULT hr = object.Invoke(property, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                     nullptr, &exception, &argumentError);
    if (FAILED(hr)) {
        throw InvokeError(hr, exception);
    }
}

// --- image data objects ----------------------------------------------------------------------

class ComImageObject final : public IImageObject {
public:
    explicit ComImageObject(ComPtr<IDispatch> object) : object_(std::move(object)) {}

    void Slot76() override {
        CheckedCall(object_.Get(), IID_IDispatch, [&] { return Vtable().Slot76(); });
    }

    void ExportDicom(const std::wstring& path) override {
        UniqueBstr pathText(path);
        // The call requires somewhere to write its result, though nothing here uses it.
        LONG ignored = 0;
        CheckedCall(object_.Get(), IID_IDispatch, [&] { return Vtable().Slot83(pathText.get(), &ignored); });
    }

    IDispatch* Dispatch() const { return object_.Get(); }

private:
    // The factory hands out the image object's own interface typed as IDispatch; its interface
    // id is not known, so its error object is asked about IDispatch.
    ICdrImageObject& Vtable() const { return *static_cast<ICdrImageObject*>(object_.Get()); }

    ComPtr<IDispatch> object_;
};

// Only keeps the item alive and lends out its pointer; the caller of Dispatch gets no reference of
// its own.
class ComViewSetItem final : public IViewSetItem {
public:
    explicit ComViewSetItem(ComPtr<ICdrViewSetItem> item) : item_(std::move(item)) {}
    IDispatch* Dispatch() const { return item_.Get(); }

private:
    ComPtr<ICdrViewSetItem> item_;
};

class ComImageDataFactory final : public IImageDataFactory {
public:
    explicit ComImageDataFactory(ComPtr<ICdrImageDataFactory> factory) : factory_(std::move(factory)) {}

    std::unique_ptr<IImageObject> CreateUnassignedImage() override {
        ComPtr<IDispatch> image;
        CheckedCall(factory_.Get(), IID_ICdrImageDataFactory,
                    [&] { return factory_->CreateUnassignedImage(image.GetAddressOf()); });
        // The call can report success and still leave the pointer null, and every method of
        // ComImageObject dereferences it, so the wrapper is never built around null.
        if (!image) {
            throw GeneralError(HResultText(E_POINTER));  // success without an object
        }
        return std::make_unique<ComImageObject>(std::move(image));
    }

private:
    ComPtr<ICdrImageDataFactory> factory_;
};

// --- acquisition control -------------------------------------------------------------------

class ComAcquisitionControl final : public IAcquisitionControl {
public:
    explicit ComAcquisitionControl(ComPtr<IUnknown> control) : control_(std::move(control)) {}

    // Initialises the control as a container does, without any window. When this throws, the
    // destructor still takes the site back.
    void Initialise() {
        // The results of both queries are left unchecked on purpose of the null tests below: a
        // control without IOleObject gets no site, and one without IPersistStreamInit is not given
        // InitNew.
        control_.As(&oleObject_);
        ComPtr<IPersistStreamInit> persist;
        control_.As(&persist);

        DWORD miscStatus = 0;
        if (oleObject_ && FAILED(oleObject_->GetMiscStatus(DVASPECT_CONTENT, &miscStatus))) {
            // A control that cannot tell its flags is treated as having none, so its site comes
            // after InitNew.
            miscStatus = 0;
        }
        // With this flag the control wants its site before its state is initialised, as it may
        // read from the container during InitNew. Exactly one of the two SetSite calls below is
        // reached.
        const bool siteFirst = (miscStatus & OLEMISC_SETCLIENTSITEFIRST) != 0;
        if (siteFirst) {
            SetSite();
        }
        if (persist) {
            CheckedCall(persist.Get(), IID_IPersistStreamInit, [&] { return persist->InitNew(); });
        }
        if (!siteFirst) {
            SetSite();
        }
    }

    // Close comes before the site is withdrawn, so the control can still reach its container while
    // it shuts down. The site is taken back only if the control accepted it, and the references
    // are released after this body, as the members go.
    ~ComAcquisitionControl() override {
        if (oleObject_) {
            oleObject_->Close(OLECLOSE_NOSAVE);
            if (siteGiven_) {
                oleObject_->SetClientSite(nullptr);
            }
        }
    }

    void SetParentWindow(std::int32_t window) override {
        PutProperty(Dispatch(), kDispIdParentWindow, UniqueVariant::Int32(window));
    }
    void SetAutoAcquire(bool on) override { PutProperty(Dispatch(), kDispIdAutoAcquire, UniqueVariant::Bool(on)); }
    void SetTwelveBitAcquisition(bool on) override {
        PutProperty(Dispatch(), kDispIdTwelveBitAcquisition, UniqueVariant::Bool(on));
    }
    void SetUSBAutoDetect(bool on) override { PutProperty(Dispatch(), kDispIdUSBAutoDetect, UniqueVariant::Bool(on)); }

    void AcquireImage(IImageObject& image, IViewSetItem& viewSetItem) override {
        // The control needs the COM pointers behind the interfaces, which only this file's own
        // wrappers can give. Any other implementation, such as a test double, fails the cast and
        // is refused before the control is called.
        auto* comImage = dynamic_cast<ComImageObject*>(&image);
        auto* comItem = dynamic_cast<ComViewSetItem*>(&viewSetItem);
        if (comImage == nullptr || comItem == nullptr) {
            throw std::invalid_argument("AcquireImage takes image data objects made by ComVendorComponents");
        }
        IAcquireCtrl& control = AcquireCtrl();
        CheckedCall(&control, IID_IAcquireCtrl,
                    [&] { return control.AcquireImage(comImage->Dispatch(), comItem->Dispatch()); });
    }

    std::int32_t GetImageStatus() override {
        LONG status = 0;
        IAcquireCtrl& control = AcquireCtrl();
        CheckedCall(&control, IID_IAcquireCtrl, [&] { return control.GetImageStatus(&status); });
        return status;
    }

    void ShowPropertiesDialog() override {
        IAcquireCtrl& control = AcquireCtrl();
        CheckedCall(&control, IID_IAcquireCtrl, [&] { return control.ShowPropertiesDialog(); });
    }

private:
    void SetSite() {
        if (!oleObject_) {
            return;
        }
        if (!site_) {
            site_ = MakeWindowlessControlSite();
        }
        CheckedCall(oleObject_.Get(), IID_IOleObject, [&] { return oleObject_->SetClientSite(site_.Get()); });
        // Set only after the control accepted the site; if the call above throws, the destructor
        // does not withdraw it.
        siteGiven_ = true;
    }

    // The control's default interface, queried on first use and kept.
    IAcquireCtrl& AcquireCtrl() {
        // A failed query throws and leaves the pointer empty, so the next call asks again.
        if (!acquireCtrl_) {
            acquireCtrl_ = Query<IAcquireCtrl>(*control_.Get(), IID_IAcquireCtrl);
        }
        return *acquireCtrl_.Get();
    }

    // Property writes go through the dispatch part of the default interface.
    IDispatch& Dispatch() { return AcquireCtrl(); }

    ComPtr<IOleClientSite> site_;  // declared first: released after the control let it go
    ComPtr<IUnknown> control_;
    ComPtr<IOleObject> oleObject_;
    ComPtr<IAcquireCtrl> acquireCtrl_;
    bool siteGiven_ = false;
};

}  // namespace

std::unique_ptr<IAcquisitionControl> ComVendorComponents::CreateAcquisitionControl() {
    ComPtr<IUnknown> object;
    CheckHResult(CoCreateInstance(CLSID_AcquireCtrl, nullptr, kServerContext, IID_IUnknown,
                                  reinterpret_cast<void**>(object.GetAddressOf())));
    // The object is fully constructed before Initialise runs, so an exception there still runs its
    // destructor; one leaving a constructor would not.
    auto control = std::make_unique<ComAcquisitionControl>(std::move(object));
    control->Initialise();
    return control;
}

std::unique_ptr<IImageDataFactory> ComVendorComponents::CreateImageDataFactory() {
    return std::make_unique<ComImageDataFactory>(
        CreateByProgId<ICdrImageDataFactory>(kDataFactoryProgId, IID_ICdrImageDataFactory));
}

std::unique_ptr<IViewSetItem> ComVendorComponents::CreateViewSetItem() {
    return std::make_unique<ComViewSetItem>(CreateByProgId<ICdrViewSetItem>(kViewSetItemProgId, IID_ICdrViewSetItem));
}

}  // namespace marvessa::win32
