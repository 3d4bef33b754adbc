#pragma once
// The sensor vendor's components as the logic sees them. Every failure raises GeneralError with
// the component's own description, or the system's text for the failure. Destroying an object
// releases it; destructors never throw.
#include <cstdint>
#include <memory>
#include <string>

namespace marvessa {

class IImageObject {
public:
    virtual ~IImageObject() = default;
    virtual void Slot76() = 0;                                 // called before and after each acquisition
    virtual void ExportDicom(const std::wstring& path) = 0;   // slot 83: writes the image as a DICOM file
};

class IViewSetItem {
public:
    virtual ~IViewSetItem() = default;
};

class IImageDataFactory {
public:
    virtual ~IImageDataFactory() = default;
    virtual std::unique_ptr<IImageObject> CreateUnassignedImage() = 0;  // slot 10
};

class IAcquisitionControl {
public:
    virtual ~IAcquisitionControl() = default;  // frees the control (closes and releases it)

    // Property writes through IDispatch::Invoke.
    virtual void SetParentWindow(std::int32_t window) = 0;  // DISPID 1008, VT_I4
    virtual void SetAutoAcquire(bool on) = 0;               // DISPID 1009, VT_BOOL
    virtual void SetTwelveBitAcquisition(bool on) = 0;      // DISPID 2109, VT_BOOL
    virtual void SetUSBAutoDetect(bool on) = 0;             // DISPID 2132, VT_BOOL

    // Methods through the IAcquireCtrl vtable.
    virtual void AcquireImage(IImageObject& image, IViewSetItem& viewSetItem) = 0;  // slot 22
    virtual std::int32_t GetImageStatus() = 0;                                      // slot 23
    virtual void ShowPropertiesDialog() = 0;                                        // slot 25
};

class IVendorComponents {
public:
    virtual ~IVendorComponents() = default;
    virtual std::unique_ptr<IAcquisitionControl> CreateAcquisitionControl() = 0;
    virtual std::unique_ptr<IImageDataFactory> CreateImageDataFactory() = 0;  // "CDRData.CDRDataFactory"
    virtual std::unique_ptr<IViewSetItem> CreateViewSetItem() = 0;            // "CDRData.CDRViewSetItem"
};

}  // namespace marvessa
