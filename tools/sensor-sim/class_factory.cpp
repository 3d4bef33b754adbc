// Class factories of the three creatable classes, DllGetClassObject and DllCanUnloadNow.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <string>

#include "acquire_ctrl.h"
#include "data_objects.h"
#include "environment.h"
#include "error_info.h"
#include "ids.h"
#include "server.h"
#include "trace.h"

namespace marvessa::sensorsim {
namespace {

std::atomic<long> serverLocks{0};

// With SENSOR_SIM_LOAD_LIBRARY naming a DLL by its bare name, each object made loads that DLL and
// lets it go again, as a vendor's component that asks for a helper DLL by name does. The trace
// says where it was found, so tests see the program's DLL search at work.
void LoadLibraryNamedInEnvironment() {
    const std::wstring name = EnvironmentVariable(L"SENSOR_SIM_LOAD_LIBRARY");
    if (name.empty()) return;
    const HMODULE library = LoadLibraryW(name.c_str());
    if (library == nullptr) {
        Trace(L"load " + name + L" not found " + std::to_wstring(GetLastError()));
        return;
    }
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(library, path.data(), static_cast<DWORD>(path.size())));
    Trace(L"load " + name + L" from " + path);
    FreeLibrary(library);
}

// Lives as long as the module; its reference count does not matter.
class ClassFactory final : public IClassFactory {
public:
    ClassFactory(const CLSID& clsid, const wchar_t* creationMethod, SimObject* (*create)())
        : clsid_(clsid), creationMethod_(creationMethod), create_(create) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        RefreshEnvironment();
        LoadLibraryNamedInEnvironment();
        const std::wstring method = creationMethod_;
        if (const std::optional<std::wstring> failure = BeginCall(method)) {
            Trace(method + L" FAILED " + *failure);
            SetErrorDescription(*failure, clsid_);
            return E_FAIL;
        }
        SimObject* created = create_();
        const HRESULT result = created->QueryInterface(riid, object);
        created->Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++serverLocks;
        } else {
            --serverLocks;
        }
        return S_OK;
    }

    const CLSID& Clsid() const { return clsid_; }

private:
    const CLSID clsid_;
    const wchar_t* creationMethod_;
    SimObject* (*create_)();
};

ClassFactory acquireCtrlFactory(kClsidAcquireCtrl, L"create_AcquireCtrl", []() -> SimObject* {
    return AcquireCtrl::Create();
});
ClassFactory dataFactoryFactory(kClsidDataFactory, L"create_DataFactory", []() -> SimObject* {
    return DataFactory::Create();
});
ClassFactory viewSetItemFactory(kClsidViewSetItem, L"create_ViewSetItem", []() -> SimObject* {
    return ViewSetItem::Create();
});

}  // namespace

bool ServerLocked() {
    return serverLocks > 0;
}

}  // namespace marvessa::sensorsim

using namespace marvessa::sensorsim;

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (ClassFactory* factory : {&acquireCtrlFactory, &dataFactoryFactory, &viewSetItemFactory}) {
        if (factory->Clsid() == clsid) return factory->QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return SimObject::LiveCount() == 0 && !ServerLocked() ? S_OK : S_FALSE;
}
