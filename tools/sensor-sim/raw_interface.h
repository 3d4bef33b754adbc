#pragma once
// The simulated vendor interfaces are laid out by slot number, not by a C++ class declaration:
// each object holds a RawInterface whose vtable is an array built slot by slot. Slots 0-6 are
// IUnknown and IDispatch; every slot the contract names is set by its number; every other slot
// up to the last one is a stub that traces the call and answers E_NOTIMPL. So a client that calls
// a wrong slot gets E_NOTIMPL (and a trace line naming the slot), never a neighbour's method.
#include <windows.h>
#include <ole2.h>

#include <array>
#include <cstddef>
#include <utility>

namespace marvessa::sensorsim {

class SimObject;

// What a client holds: a pointer to this struct is the COM interface pointer.
struct RawInterface {
    const void* const* vtable;
    SimObject* owner;
};

inline constexpr std::size_t kFirstCustomSlot = 7;  // after IUnknown (0-2) and IDispatch (3-6)

// Shared by every simulated interface.
HRESULT STDMETHODCALLTYPE RawQueryInterface(RawInterface* self, REFIID riid, void** object);
ULONG STDMETHODCALLTYPE RawAddRef(RawInterface* self);
ULONG STDMETHODCALLTYPE RawRelease(RawInterface* self);
HRESULT STDMETHODCALLTYPE RawGetTypeInfoCount(RawInterface* self, UINT* count);
HRESULT STDMETHODCALLTYPE RawGetTypeInfo(RawInterface* self, UINT index, LCID lcid, ITypeInfo** info);
HRESULT STDMETHODCALLTYPE RawGetIDsOfNames(RawInterface* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                           DISPID* ids);
HRESULT STDMETHODCALLTYPE RawInvoke(RawInterface* self, DISPID id, REFIID riid, LCID lcid, WORD flags,
                                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

// A slot the contract does not name: traced as "<object> Slot<n> E_NOTIMPL".
void TraceUnnamedSlot(RawInterface* self, std::size_t slot);

template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE UnnamedSlot(RawInterface* self) {
    TraceUnnamedSlot(self, Slot);
    return E_NOTIMPL;
}

template <class Function>
const void* SlotEntry(Function function) {
    return reinterpret_cast<const void*>(function);
}

// A vtable of exactly SlotCount entries (slots 0 .. SlotCount-1).
template <std::size_t SlotCount>
class SlotTable {
public:
    SlotTable() : slots_(Stubs(std::make_index_sequence<SlotCount>{})) {
        slots_[0] = SlotEntry(&RawQueryInterface);
        slots_[1] = SlotEntry(&RawAddRef);
        slots_[2] = SlotEntry(&RawRelease);
        slots_[3] = SlotEntry(&RawGetTypeInfoCount);
        slots_[4] = SlotEntry(&RawGetTypeInfo);
        slots_[5] = SlotEntry(&RawGetIDsOfNames);
        slots_[6] = SlotEntry(&RawInvoke);
    }

    // Slot numbers are checked when the table is built, at compile time.
    template <std::size_t Slot, class Function>
    SlotTable& Set(Function function) {
        static_assert(Slot >= kFirstCustomSlot && Slot < SlotCount, "slot outside the interface");
        slots_[Slot] = SlotEntry(function);
        return *this;
    }

    const void* const* Pointer() const { return slots_.data(); }

private:
    template <std::size_t... Slot>
    static std::array<const void*, SlotCount> Stubs(std::index_sequence<Slot...>) {
        return {SlotEntry(&UnnamedSlot<Slot>)...};
    }

    std::array<const void*, SlotCount> slots_;
};

}  // namespace marvessa::sensorsim
