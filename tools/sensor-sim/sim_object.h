#pragma once
// What every simulated object shares: its name in the trace (<Kind>#<id>), its reference count,
// the process-wide list of live objects, the raw vendor interface, IDispatch defaults and
// ISupportErrorInfo. Creation and destruction are traced here.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "raw_interface.h"

namespace marvessa::sensorsim {

enum class Kind { AcquireCtrl, DataFactory, ViewSetItem, ImageObject };

class SimObject : public ISupportErrorInfo {
public:
    SimObject(const SimObject&) = delete;
    SimObject& operator=(const SimObject&) = delete;

    // IUnknown (every interface of the object shares this count and identity)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // IDispatch through the raw interface; by default there is nothing to dispatch.
    virtual HRESULT IdsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
    virtual HRESULT Invoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError);

    Kind GetKind() const { return kind_; }
    const std::wstring& Name() const { return name_; }
    // The pointer clients hold: the raw vendor interface, which is also the object's IUnknown.
    IDispatch* Dispatch() { return reinterpret_cast<IDispatch*>(&raw_); }

    // The live object whose vendor interface pointer this is, or null.
    static SimObject* FindLive(IUnknown* pointer);
    // How the trace names a pointer a client handed in: the object's name, "null" or "foreign".
    static std::wstring Describe(IUnknown* pointer);
    static std::size_t LiveCount();

    // Traces "<name> <call>".
    void TraceCall(std::wstring_view call) const;
    // Traces "<name> <call> FAILED <description>", sets the thread's error info and returns result.
    HRESULT Fail(std::wstring_view call, const std::wstring& description, HRESULT result = E_FAIL) const;

protected:
    SimObject(Kind kind, const void* const* vtable, const IID& vendorIid);
    virtual ~SimObject();

    // The interface for riid without adding a reference, or null.
    virtual void* FindInterface(REFIID riid);

private:
    RawInterface raw_;
    const Kind kind_;
    const IID vendorIid_;
    std::wstring name_;
    std::atomic<ULONG> references_{1};
};

const wchar_t* KindName(Kind kind);

}  // namespace marvessa::sensorsim
