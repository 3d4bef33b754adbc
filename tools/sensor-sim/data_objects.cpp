/*
 * Serves the image data factory and the view-set item through vtables built slot by slot. A
 * client's call on slot 10 enters a free function, which finds the C++ object through the
 * interface's owner pointer and forwards to the member that makes an image object. The view-set
 * item's table has just the seven shared slots.
 */
#include "data_objects.h"

#include "environment.h"
#include "ids.h"
#include "image_object.h"

namespace marvessa::sensorsim {
namespace {

HRESULT STDMETHODCALLTYPE CreateUnassignedImageSlot(RawInterface* self, IDispatch** image) {
    return static_cast<DataFactory*>(self->owner)->CreateUnassignedImage(image);
}

const void* const* FactoryVtable() {
    // Built on the first call and kept as a static, since the objects hold a pointer into the
    // table.
    static const auto table = SlotTable<11>().Set<10>(&CreateUnassignedImageSlot);
    return table.Pointer();
}

const void* const* ViewSetItemVtable() {
    static const SlotTable<7> table;
    return table.Pointer();
}

}  // namespace

DataFactory* DataFactory::Create() {
    return new DataFactory();
}

DataFactory::DataFactory() : SimObject(Kind::DataFactory, FactoryVtable(), kIidDataFactory) {}

HRESULT DataFactory::CreateUnassignedImage(IDispatch** image) {
    RefreshEnvironment();  // an object is about to be made
    // Counted before the pointer check, so a call with a null image still uses up a call number.
    const std::optional<std::wstring> failure = BeginCall(L"CreateUnassignedImage");
    if (image == nullptr) return Fail(L"CreateUnassignedImage", L"No place for the image was given", E_POINTER);
    *image = nullptr;
    if (failure) return Fail(L"CreateUnassignedImage", *failure);
    ImageObject* created = ImageObject::Create();
    *image = created->Dispatch();
    TraceCall(L"CreateUnassignedImage " + created->Name());
    return S_OK;
}

ViewSetItem* ViewSetItem::Create() {
    return new ViewSetItem();
}

ViewSetItem::ViewSetItem() : SimObject(Kind::ViewSetItem, ViewSetItemVtable(), kIidViewSetItem) {}

}  // namespace marvessa::sensorsim
