/*
 * Plays the part of an acquisition control and traces how a client uses it; property values are
 * checked and traced but not stored. Vendor calls come in through a hand-built vtable, property
 * writes through Invoke, and container calls through the two OLE interfaces. A call that can be
 * told to fail opens a CallInProgress, asks BeginCall for a failure to report, checks its
 * arguments and traces the outcome. The list callsInProgress_ links these calls to Release: its
 * length is the number of references that running calls hold, which is how a release in mid-call
 * is noticed.
 */
#include "acquire_ctrl.h"

#include <oleauto.h>

#include <cwchar>
#include <string>

#include "environment.h"
#include "ids.h"
#include "trace.h"
#include "image_object.h"
#include "variant_text.h"

namespace marvessa::sensorsim {
namespace {

// The control's vendor slots, by number.
HRESULT STDMETHODCALLTYPE AcquireImageSlot(RawInterface* self, IDispatch* image, IDispatch* viewSetItem) {
    // The cast relies on ControlVtable being handed only to the AcquireCtrl constructor, so the
    // owner behind this table is an AcquireCtrl.
    return static_cast<AcquireCtrl*>(self->owner)->AcquireImage(image, viewSetItem);
}

HRESULT STDMETHODCALLTYPE GetImageStatusSlot(RawInterface* self, LONG* status) {
    return static_cast<AcquireCtrl*>(self->owner)->GetImageStatus(status);
}

HRESULT STDMETHODCALLTYPE ShowPropertiesDialogSlot(RawInterface* self) {
    return static_cast<AcquireCtrl*>(self->owner)->ShowPropertiesDialog();
}

const void* const* ControlVtable() {
    // Built on first use and shared by all controls, which keep pointing into it; it is static so
    // that it outlives the call. Slots count from 0, so 25 is the last of 26.
    static const auto table = SlotTable<26>()
                                  .Set<22>(&AcquireImageSlot)
                                  .Set<23>(&GetImageStatusSlot)
                                  .Set<25>(&ShowPropertiesDialogSlot);
    return table.Pointer();
}

struct Property {
    DISPID id;
    const wchar_t* name;
    const wchar_t* method;  // its name in the script and the trace
    VARTYPE type;
};

// The type is the exact VARIANT type that Invoke accepts, and the id is what IdsOfNames hands out
// for the name.
constexpr Property kProperties[] = {
    {1008, L"ParentWindow", L"put_ParentWindow", VT_I4},
    {1009, L"AutoAcquire", L"put_AutoAcquire", VT_BOOL},
    {2109, L"TwelveBitAcquisition", L"put_TwelveBitAcquisition", VT_BOOL},
    {2132, L"USBAutoDetect", L"put_USBAutoDetect", VT_BOOL},
};

const Property* FindProperty(DISPID id) {
    for (const Property& property : kProperties) {
        if (property.id == id) return &property;
    }
    return nullptr;
}

// Fills what a caller reads after DISP_E_EXCEPTION. The caller may pass null if it wants no
// details; otherwise it takes over both strings and has to free them. The struct is cleared first,
// so no stale code or deferred fill-in pointer is left in it.
void FillException(EXCEPINFO* exception, const std::wstring& description) {
    if (exception == nullptr) return;
    *exception = EXCEPINFO{};
    exception->bstrSource = SysAllocString(L"SensorSim");
    exception->bstrDescription = SysAllocString(description.c_str());
    exception->scode = E_FAIL;
}

}  // namespace

AcquireCtrl::CallInProgress::CallInProgress(AcquireCtrl& control, const wchar_t* method) : control_(control) {
    if (!control_.callsInProgress_.empty()) {
        // This runs before the new call is added, so back() is still the call being interrupted.
        Trace(L"REENTERED " + control_.Name() + L" " + method + L" during " + control_.callsInProgress_.back());
    }
    control_.callsInProgress_.emplace_back(method);
    control_.AddRef();
}

AcquireCtrl::CallInProgress::~CallInProgress() {
    // The entry goes before the reference. In the other order, a client's one reference plus this
    // call's would drop from 2 to 1 with one call still listed, and Release would trace a release
    // that never happened. Release may also give up the last reference, so the control is not
    // touched after it.
    control_.callsInProgress_.pop_back();
    control_.Release();
}

AcquireCtrl* AcquireCtrl::Create() {
    return new AcquireCtrl();
}

AcquireCtrl::AcquireCtrl() : SimObject(Kind::AcquireCtrl, ControlVtable(), kIidAcquireCtrl) {}

// Each interface pointer is cast to its own base before it turns into void*, because the bases lie
// at different addresses within the object. The ICDRAcquire id gets the dispatch pointer, as the
// vendor interfaces extend IDispatch in the same vtable.
void* AcquireCtrl::FindInterface(REFIID riid) {
    if (riid == kIidCdrAcquire) return Dispatch();
    if (riid == IID_IOleObject) return static_cast<IOleObject*>(this);
    if (riid == IID_IPersistStreamInit) return static_cast<IPersistStreamInit*>(this);
    return SimObject::FindInterface(riid);
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::QueryInterface(REFIID riid, void** object) {
    return SimObject::QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE AcquireCtrl::AddRef() {
    return SimObject::AddRef();
}

ULONG STDMETHODCALLTYPE AcquireCtrl::Release() {
    // Read before the release, since the object may be gone afterwards; the members are used again
    // only when references are left. With one client reference and one running call the count is
    // 2: the client's release leaves 1, equal to the one call, and is traced. With two client
    // references it leaves 2 and is not.
    const std::size_t inProgress = callsInProgress_.size();
    const ULONG left = SimObject::Release();
    if (left != 0 && inProgress > 0 && left == inProgress) {  // only the calls' own references are left
        Trace(L"REENTERED " + Name() + L" released during " + callsInProgress_.front());
    }
    return left;
}

// --- properties -----------------------------------------------------------------------------

HRESULT AcquireCtrl::IdsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
    // Only names[0], the member's name, is looked up, ignoring case; further names would be
    // parameter names, which these properties lack. So autoacquire alone gives 1009 and S_OK,
    // while a second name gets DISPID_UNKNOWN and turns the result into DISP_E_UNKNOWNNAME, with
    // the first id still filled in.
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (const Property& property : kProperties) {
        if (_wcsicmp(names[0], property.name) == 0) ids[0] = property.id;
    }
    for (UINT i = 0; i < count; ++i) {
        if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT AcquireCtrl::Invoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT* argumentError) {
    const Property* property = FindProperty(id);
    // Ids outside the table go to the base class before a CallInProgress is opened here.
    if (property == nullptr) return SimObject::Invoke(id, riid, flags, params, result, exception, argumentError);
    const CallInProgress inProgress(*this, property->method);
    const std::wstring method = property->method;
    if (riid != IID_NULL) {
        TraceCall(method + L" FAILED DISP_E_UNKNOWNINTERFACE");
        return DISP_E_UNKNOWNINTERFACE;
    }
    // These properties can only be written: a read, or a put by reference alone, ends here, before
    // BeginCall is reached.
    if ((flags & DISPATCH_PROPERTYPUT) == 0) {
        TraceCall(method + L" flags=" + std::to_wstring(flags) + L" FAILED DISP_E_MEMBERNOTFOUND");
        return DISP_E_MEMBERNOTFOUND;
    }

    // Fetched before the argument checks but reported after them, so a malformed call gets its own
    // error even when a failure is due.
    const std::optional<std::wstring> failure = BeginCall(method);
    if (params == nullptr || params->cArgs != 1 || params->rgvarg == nullptr) {
        const UINT count = params != nullptr ? params->cArgs : 0;
        TraceCall(method + L" args=" + std::to_wstring(count) + L" FAILED DISP_E_BADPARAMCOUNT");
        return DISP_E_BADPARAMCOUNT;
    }
    const std::wstring call = method + L" " + VariantText(params->rgvarg[0]);
    // By IDispatch convention the new value of a property put is a named argument with the id
    // DISPID_PROPERTYPUT.
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
        TraceCall(call + L" FAILED DISP_E_PARAMNOTFOUND");
        return DISP_E_PARAMNOTFOUND;
    }
    // Nothing is converted: a VT_I2 for ParentWindow or a by-reference boolean is refused. The 0
    // is the index of the bad argument in rgvarg.
    if (V_VT(&params->rgvarg[0]) != property->type) {
        if (argumentError != nullptr) *argumentError = 0;
        TraceCall(call + L" FAILED DISP_E_TYPEMISMATCH");
        return DISP_E_TYPEMISMATCH;
    }
    if (failure) {
        TraceCall(call + L" FAILED " + *failure);
        FillException(exception, *failure);
        return DISP_E_EXCEPTION;
    }
    TraceCall(call);
    return S_OK;
}

// --- vendor slots ---------------------------------------------------------------------------

HRESULT AcquireCtrl::AcquireImage(IDispatch* image, IDispatch* viewSetItem) {
    const CallInProgress inProgress(*this, L"AcquireImage");
    const std::optional<std::wstring> failure = BeginCall(L"AcquireImage");
    // The description is made now, because the objects may be gone once messages have been pumped.
    const std::wstring call =
        L"AcquireImage " + SimObject::Describe(image) + L" " + SimObject::Describe(viewSetItem);
    SimObject* imageObject = SimObject::FindLive(image);
    // The kind must be checked before the cast to ImageObject further down.
    if (imageObject == nullptr || imageObject->GetKind() != Kind::ImageObject) {
        return Fail(call, L"The image is not an image object of the sensor simulator", E_INVALIDARG);
    }
    const SimObject* item = SimObject::FindLive(viewSetItem);
    if (item == nullptr || item->GetKind() != Kind::ViewSetItem) {
        return Fail(call, L"The view-set item is not a view-set item of the sensor simulator", E_INVALIDARG);
    }
    // While messages run, the client can call in again or release things, which is the situation
    // the reentry traces are for. Zero means no wait and no trace of one.
    if (const std::uint32_t pump = PumpMilliseconds(L"AcquireImage")) {
        TraceCall(L"AcquireImage waits " + std::to_wstring(pump) + L" ms");
        RunMessageLoopFor(pump);
    }
    if (failure) return Fail(call, *failure);
    // The image is looked up again because the wait may have outlived it; the old pointer is only
    // compared until the lookup confirms it.
    if (SimObject::FindLive(image) != imageObject) return Fail(call, L"The image was released during the call", E_FAIL);
    static_cast<ImageObject*>(imageObject)->TakeNewImage();
    TraceCall(call);
    return S_OK;
}

HRESULT AcquireCtrl::GetImageStatus(LONG* status) {
    const CallInProgress inProgress(*this, L"GetImageStatus");
    const std::optional<std::wstring> failure = BeginCall(L"GetImageStatus");
    // A null pointer is reported ahead of a due failure, and neither case gets as far as
    // NextStatus.
    if (status == nullptr) return Fail(L"GetImageStatus", L"No place for the status was given", E_POINTER);
    if (failure) return Fail(L"GetImageStatus", *failure);
    *status = NextStatus();
    TraceCall(L"GetImageStatus " + std::to_wstring(*status));
    return S_OK;
}

HRESULT AcquireCtrl::ShowPropertiesDialog() {
    const CallInProgress inProgress(*this, L"ShowPropertiesDialog");
    const std::optional<std::wstring> failure = BeginCall(L"ShowPropertiesDialog");
    if (failure) return Fail(L"ShowPropertiesDialog", *failure);
    // Traced before the dialog opens, so a test sees the call while the dialog waits for it.
    TraceCall(L"ShowPropertiesDialog");
    if (const std::uint32_t pump = PumpMilliseconds(L"ShowPropertiesDialog")) {
        RunMessageLoopFor(pump);  // a dialog that closes by itself
        return S_OK;
    }
    // With no pump time set, the call blocks until someone closes the box. The box runs its own
    // message loop, so other calls can enter the control meanwhile.
    MessageBoxW(GetActiveWindow(), L"The simulated sensor has no settings to change.", L"Sensor simulator settings",
                MB_OK | MB_ICONINFORMATION);
    return S_OK;
}

// --- IOleObject -----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE AcquireCtrl::SetClientSite(IOleClientSite* site) {
    const CallInProgress inProgress(*this, L"SetClientSite");
    // The smart pointer takes a reference to the new site and drops the old one; null just clears
    // it.
    site_ = site;
    TraceCall(site != nullptr ? L"SetClientSite set" : L"SetClientSite null");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::GetClientSite(IOleClientSite** site) {
    if (site == nullptr) return E_POINTER;
    *site = site_.Get();
    // The caller receives a reference of its own to release. Having no site is still a success,
    // with null handed back.
    if (*site != nullptr) (*site)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::Close(DWORD) {
    const CallInProgress inProgress(*this, L"Close");
    TraceCall(L"Close");
    // Letting go of the site may make the container release the control in turn; the reference
    // held by inProgress keeps it alive until the return.
    site_.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    // COM expects out pointers to be null on failure, so the unsupported methods below clear
    // theirs too.
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::GetClipboardData(DWORD, IDataObject** data) {
    if (data != nullptr) *data = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::EnumVerbs(IEnumOLEVERB** verbs) {
    if (verbs != nullptr) *verbs = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::GetUserType(DWORD, LPOLESTR* type) {
    if (type != nullptr) *type = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::Advise(IAdviseSink*, DWORD* connection) {
    if (connection != nullptr) *connection = 0;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::EnumAdvise(IEnumSTATDATA** advise) {
    if (advise != nullptr) *advise = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::GetMiscStatus(DWORD, DWORD* status) {
    if (status == nullptr) return E_POINTER;
    *status = 0;
    return S_OK;
}

// --- IPersistStreamInit ---------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE AcquireCtrl::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = kClsidAcquireCtrl;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AcquireCtrl::InitNew() {
    const CallInProgress inProgress(*this, L"InitNew");
    const std::optional<std::wstring> failure = BeginCall(L"InitNew");
    // A container that gets this failure sees a control that could not be initialised.
    if (failure) return Fail(L"InitNew", *failure);
    TraceCall(L"InitNew");
    return S_OK;
}

}  // namespace marvessa::sensorsim
