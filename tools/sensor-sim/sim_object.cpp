/*
 * Gives the simulated COM objects their identity, lifetime and trace output. Clients hold a
 * pointer to raw_, and the Raw functions at the end find the C++ object through its owner field
 * and forward the call. The constructor enters the object in a process-wide list and the
 * destructor takes it out, which lets FindLive recognise pointers that clients pass in. An object
 * starts with one reference, which belongs to its creator, and deletes itself when the last one is
 * released.
 */
#include "sim_object.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "error_info.h"
#include "trace.h"

namespace marvessa::sensorsim {
namespace {

std::atomic<unsigned long> lastId{0};
// Guards liveObjects only; liveCount is atomic and kept separately.
std::mutex liveMutex;
std::vector<SimObject*> liveObjects;
std::atomic<std::size_t> liveCount{0};  // read without a lock when the DLL is unloaded

}  // namespace

const wchar_t* KindName(Kind kind) {
    switch (kind) {
        case Kind::AcquireCtrl: return L"AcquireCtrl";
        case Kind::DataFactory: return L"DataFactory";
        case Kind::ViewSetItem: return L"ViewSetItem";
        case Kind::ImageObject: return L"ImageObject";
    }
    return L"Object";
}

// All kinds draw from one counter, so the first objects may be AcquireCtrl#1 and then
// ViewSetItem#2.
SimObject::SimObject(Kind kind, const void* const* vtable, const IID& vendorIid)
    : raw_{vtable, this}, kind_(kind), vendorIid_(vendorIid),
      name_(std::wstring(KindName(kind)) + L"#" + std::to_wstring(++lastId)) {
    {
        // The block ends the lock before Trace takes its own, so the two are not held together.
        const std::lock_guard lock(liveMutex);
        liveObjects.push_back(this);
    }
    ++liveCount;
    Trace(L"create " + name_);
}

SimObject::~SimObject() {
    {
        const std::lock_guard lock(liveMutex);
        liveObjects.erase(std::find(liveObjects.begin(), liveObjects.end(), this));
    }
    --liveCount;
    Trace(L"destroy " + name_);
}

SimObject* SimObject::FindLive(IUnknown* pointer) {
    if (pointer == nullptr) return nullptr;
    const std::lock_guard lock(liveMutex);
    for (SimObject* object : liveObjects) {
        // Compares addresses without dereferencing the client's pointer, so a foreign one does no
        // harm. An object's ISupportErrorInfo pointer has another address and is not found. No
        // reference is added to the result, so the caller must keep the object alive.
        if (reinterpret_cast<IUnknown*>(&object->raw_) == pointer) return object;
    }
    return nullptr;
}

std::wstring SimObject::Describe(IUnknown* pointer) {
    if (pointer == nullptr) return L"null";
    const SimObject* object = FindLive(pointer);
    return object != nullptr ? object->Name() : L"foreign";
}

std::size_t SimObject::LiveCount() {
    return liveCount;
}

HRESULT STDMETHODCALLTYPE SimObject::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = FindInterface(riid);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void* SimObject::FindInterface(REFIID riid) {
    // IUnknown must yield the same address on every query, because COM clients compare it to tell
    // objects apart.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == vendorIid_) return &raw_;
    if (riid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
}

ULONG STDMETHODCALLTYPE SimObject::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE SimObject::Release() {
    // The count is kept in a local because no member may be touched after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE SimObject::InterfaceSupportsErrorInfo(REFIID riid) {
    // S_OK for IDispatch and the vendor interface, which share raw_; IUnknown is there too but is
    // excluded.
    return FindInterface(riid) == &raw_ && riid != IID_IUnknown ? S_OK : S_FALSE;
}

HRESULT SimObject::IdsOfNames(LPOLESTR*, UINT count, DISPID* ids) {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT SimObject::Invoke(DISPID id, REFIID, WORD flags, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    TraceCall(L"Invoke " + std::to_wstring(id) + L" flags=" + std::to_wstring(flags) +
              L" FAILED DISP_E_MEMBERNOTFOUND");
    return DISP_E_MEMBERNOTFOUND;
}

void SimObject::TraceCall(std::wstring_view call) const {
    Trace(name_ + L" " + std::wstring(call));
}

// Logs the failure and sets the error text under the vendor interface's IID, then passes result
// through so callers can return it directly.
HRESULT SimObject::Fail(std::wstring_view call, const std::wstring& description, HRESULT result) const {
    std::wstring line(call);
    if (!line.empty()) line += L" ";
    TraceCall(line + L"FAILED " + description);
    SetErrorDescription(description, vendorIid_);
    return result;
}

// --- the raw IUnknown and IDispatch slots ---------------------------------------------------

HRESULT STDMETHODCALLTYPE RawQueryInterface(RawInterface* self, REFIID riid, void** object) {
    return self->owner->QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE RawAddRef(RawInterface* self) {
    return self->owner->AddRef();
}

ULONG STDMETHODCALLTYPE RawRelease(RawInterface* self) {
    return self->owner->Release();
}

HRESULT STDMETHODCALLTYPE RawGetTypeInfoCount(RawInterface*, UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RawGetTypeInfo(RawInterface*, UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE RawGetIDsOfNames(RawInterface* self, REFIID riid, LPOLESTR* names, UINT count, LCID,
                                           DISPID* ids) {
    // IDispatch reserves this parameter, and it must be IID_NULL.
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    return self->owner->IdsOfNames(names, count, ids);
}

HRESULT STDMETHODCALLTYPE RawInvoke(RawInterface* self, DISPID id, REFIID riid, LCID, WORD flags,
                                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    return self->owner->Invoke(id, riid, flags, params, result, exception, argumentError);
}

// Only writes the trace line, such as "AcquireCtrl#1 Slot12 E_NOTIMPL"; returning the code is left
// to the caller.
void TraceUnnamedSlot(RawInterface* self, std::size_t slot) {
    self->owner->TraceCall(L"Slot" + std::to_wstring(slot) + L" E_NOTIMPL");
}

}  // namespace marvessa::sensorsim
