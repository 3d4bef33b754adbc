// Proves the vtable index of every declared method: each probe method records the slot its
// name stands for, and the test calls each slot through the raw vtable as a COM client does.
#include "platform/win32/vendor_interfaces.h"

#include <gtest/gtest.h>

#include <string>

namespace marvessa::win32 {
namespace {

// The call's signature is built from the argument types as deduced, so a caller passing nullptr
// has to name the pointer types itself; otherwise the argument would deduce as std::nullptr_t. The
// object must be an interface pointer, whose first word is the address of the vtable.
template <typename... Arguments>
HRESULT CallSlot(void* object, int slot, Arguments... arguments) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, Arguments...);
    void** vtable = *static_cast<void***>(object);
    return reinterpret_cast<Method>(vtable[slot])(object, arguments...);
}

// IUnknown and IDispatch (slots 0 to 6, laid out by the system's headers) for the probes.
template <typename Interface>
class Probe : public Interface {
public:
    // Holds -1 until a recording method runs; the stubs below leave it untouched.
    int hitSlot = -1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is constant because a probe lives on its test's stack and must not delete itself.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

protected:
    HRESULT Hit(int slot) {
        hitSlot = slot;
        return S_OK;
    }
    // The reserved-slot macro passes its slot as text. std::stoi reads it as decimal, so a token
    // such as 08, which is not a valid integer literal, would still give 8.
    HRESULT Hit(const char* slot) { return Hit(std::stoi(slot)); }
};

// Handed to the interface's own slot lists, which expand it once per reserved slot. With override,
// a name that the interface does not declare fails to compile.
#define MARVESSA_PROBE_RESERVED_SLOT(slot) \
    HRESULT STDMETHODCALLTYPE Reserved##slot() override { return Hit(#slot); }

// An override takes the vtable position of the base declaration, so the order of methods here has
// no effect. The number given to Hit is the expected position, and the test compares it with the
// real one.
class AcquireCtrlProbe : public Probe<IAcquireCtrl> {
public:
    MARVESSA_ACQUIRE_CTRL_RESERVED_BEFORE_22(MARVESSA_PROBE_RESERVED_SLOT)
    HRESULT STDMETHODCALLTYPE AcquireImage(IDispatch*, IDispatch*) override { return Hit(22); }
    HRESULT STDMETHODCALLTYPE GetImageStatus(LONG*) override { return Hit(23); }
    MARVESSA_ACQUIRE_CTRL_RESERVED_24(MARVESSA_PROBE_RESERVED_SLOT)
    HRESULT STDMETHODCALLTYPE ShowPropertiesDialog() override { return Hit(25); }
};

class DataFactoryProbe : public Probe<ICdrImageDataFactory> {
public:
    MARVESSA_DATA_FACTORY_RESERVED_BEFORE_10(MARVESSA_PROBE_RESERVED_SLOT)
    HRESULT STDMETHODCALLTYPE CreateUnassignedImage(IDispatch**) override { return Hit(10); }
};

class ImageObjectProbe : public Probe<ICdrImageObject> {
public:
    MARVESSA_IMAGE_OBJECT_RESERVED_BEFORE_76(MARVESSA_PROBE_RESERVED_SLOT)
    HRESULT STDMETHODCALLTYPE Slot76() override { return Hit(76); }
    MARVESSA_IMAGE_OBJECT_RESERVED_BEFORE_83(MARVESSA_PROBE_RESERVED_SLOT)
    HRESULT STDMETHODCALLTYPE Slot83(BSTR, LONG*) override { return Hit(83); }
};

#undef MARVESSA_PROBE_RESERVED_SLOT

// Calls every slot from 7 to lastSlot (the named methods with their own arguments, so that
// x86 stdcall keeps its stack) and expects each to reach the method declared for it.
template <typename ProbeType, typename CallNamed>
void ExpectEverySlotReachesItsMethod(ProbeType& probe, int lastSlot, CallNamed callNamed) {
    for (int slot = 7; slot <= lastSlot; ++slot) {
        // Resetting tells a slot that recorded nothing (-1) from one that reached the wrong method
        // (another slot's number).
        probe.hitSlot = -1;
        // The callback returns false for a slot it did not call, which then gets the plain call
        // without arguments.
        if (!callNamed(slot)) {
            CallSlot(static_cast<void*>(&probe), slot);
        }
        // EXPECT lets the loop go on, so one run lists all displaced slots.
        EXPECT_EQ(probe.hitSlot, slot) << "vtable slot " << slot;
    }
}

TEST(VendorInterfaceSlots, AcquireCtrlHasAcquireImageAt22GetImageStatusAt23ShowPropertiesDialogAt25) {
    AcquireCtrlProbe probe;
    void* object = static_cast<IAcquireCtrl*>(&probe);
    ExpectEverySlotReachesItsMethod(probe, 25, [&](int slot) {
        LONG status = 0;
        switch (slot) {
            case 22: CallSlot<IDispatch*, IDispatch*>(object, slot, nullptr, nullptr); return true;
            case 23: CallSlot<LONG*>(object, slot, &status); return true;
            // Slot 25 also ends here: ShowPropertiesDialog takes no arguments, so the plain call
            // fits it just as it fits the reserved slots.
            default: return false;
        }
    });
}

TEST(VendorInterfaceSlots, DataFactoryHasCreateUnassignedImageAt10) {
    DataFactoryProbe probe;
    void* object = static_cast<ICdrImageDataFactory*>(&probe);
    ExpectEverySlotReachesItsMethod(probe, 10, [&](int slot) {
        if (slot != 10) {
            return false;
        }
        IDispatch* image = nullptr;
        CallSlot<IDispatch**>(object, slot, &image);
        return true;
    });
}

TEST(VendorInterfaceSlots, ImageObjectHasSlot76AndSlot83) {
    ImageObjectProbe probe;
    void* object = static_cast<ICdrImageObject*>(&probe);
    ExpectEverySlotReachesItsMethod(probe, 83, [&](int slot) {
        // Slot76 has no parameters and can take the plain call; only slot 83 needs its own
        // arguments.
        if (slot != 83) {
            return false;
        }
        LONG scalar = 0;
        CallSlot<BSTR, LONG*>(object, slot, nullptr, &scalar);
        return true;
    });
}

}  // namespace
}  // namespace marvessa::win32
