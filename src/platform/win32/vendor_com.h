#pragma once
// The sensor vendor's components reached over COM: the acquisition ActiveX control, created
// without any window and given a minimal client site, and the image data objects created by
// ProgID. Every failed call raises GeneralError (see com_support.h). The caller's thread must
// be a single-threaded apartment (OleInitialize or CoInitializeEx(COINIT_APARTMENTTHREADED)),
// and every object must be destroyed on it before the apartment ends.
#include <memory>

#include "platform/vendor_components.h"

namespace marvessa::win32 {

class ComVendorComponents final : public IVendorComponents {
public:
    // CoCreateInstance of the control's class (in-process or local server), then
    // IPersistStreamInit::InitNew and IOleObject::SetClientSite where the control offers them.
    std::unique_ptr<IAcquisitionControl> CreateAcquisitionControl() override;

    // CLSIDFromProgID, CoCreateInstance for IDispatch (in-process or local server), then a query
    // for the object's interface.
    std::unique_ptr<IImageDataFactory> CreateImageDataFactory() override;
    std::unique_ptr<IViewSetItem> CreateViewSetItem() override;
};

}  // namespace marvessa::win32
