#pragma once
// The test's own view of the simulator: ids from the contract, calls by raw vtable slot, and a
// fixture that gives each test its own script and trace file.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/com_support.h"

namespace marvessa::win32::sensor_sim_test {

using Microsoft::WRL::ComPtr;

inline constexpr CLSID kClsidAcquireCtrl = {0x6C9D8966, 0x37F2, 0x11D5, {0x81, 0xCB, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
inline constexpr IID kIidCdrAcquire = {0x6F43A6F0, 0x37FB, 0x11D5, {0x81, 0xCB, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
inline constexpr IID kIidAcquireCtrl = {0x6C9D8965, 0x37F2, 0x11D5, {0x81, 0xCB, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
inline constexpr IID kIidDataFactory = {0x169591B6, 0x5A92, 0x11D5, {0x81, 0xEA, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
inline constexpr IID kIidViewSetItem = {0x46E4ACBA, 0x6946, 0x4E7F, {0xBC, 0x40, 0x63, 0xCD, 0xE0, 0x45, 0xF2, 0xA5}};
inline constexpr wchar_t kDataFactoryProgId[] = L"CDRData.CDRDataFactory";
inline constexpr wchar_t kViewSetItemProgId[] = L"CDRData.CDRViewSetItem";

// Slots from the contract.
inline constexpr std::size_t kSlotAcquireImage = 22;
inline constexpr std::size_t kSlotGetImageStatus = 23;
inline constexpr std::size_t kSlotShowPropertiesDialog = 25;
inline constexpr std::size_t kSlotCreateUnassignedImage = 10;
inline constexpr std::size_t kSlot76 = 76;
inline constexpr std::size_t kSlot83 = 83;

// Calls vtable entry `slot` of a COM interface pointer as a stdcall method with these arguments.
template <class... Args>
HRESULT CallSlot(IUnknown* object, std::size_t slot, Args... args) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
    void** vtable = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

using Bstr = win32::UniqueBstr;  // a BSTR owned by the test

// A function the DLL exports, or null.
template <class Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::wstring BinDirectory();                   // where the tests and sensor-sim.dll are
std::wstring SimulatorPath();                  // bin\sensor-sim.dll
std::string ToUtf8(const std::wstring& text);
std::wstring ErrorDescription();               // the thread's IErrorInfo description, or ""
std::wstring HresultText(HRESULT result);      // for failure messages

// Creates an object of the simulator and queries the interface; fails the test on error.
ComPtr<IUnknown> Create(const CLSID& clsid, const IID& iid);
ComPtr<IUnknown> CreateByProgId(const wchar_t* progId, const IID& iid);

// Sets a property through IDispatch::Invoke the way a dispatch client does.
HRESULT PutProperty(IUnknown* object, DISPID id, VARIANT value, EXCEPINFO* exception = nullptr);

class SensorSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();  // registers the simulator, as regsvr32 does, and no one's per-user one
    void SetUp() override;
    void TearDown() override;

    void UseScript(const std::string& text);  // writes the script file (UTF-8)
    std::vector<std::string> TraceLines() const;
    std::string LastTraceLine() const;
    // The name ("Kind#id") of the object of that kind created last, from the trace.
    std::string LastCreated(const std::string& kind) const;

    // A full set for one acquisition: control, factory, an image object and a view-set item.
    struct Objects {
        ComPtr<IUnknown> control;  // IAcquireCtrl
        ComPtr<IUnknown> factory;  // the data factory's interface
        ComPtr<IUnknown> image;    // IDispatch of an image object
        ComPtr<IUnknown> viewSetItem;
    };
    Objects CreateObjects();
    ComPtr<IUnknown> NewImage(IUnknown* factory);

    std::wstring dir_;     // this test's own folder, ending in "\"
    std::wstring script_;
    std::wstring trace_;

private:
    bool comInitialised_ = false;
};

}  // namespace marvessa::win32::sensor_sim_test
