#pragma once
// The image object the factory makes: empty until the control's AcquireImage puts a synthetic
// image into it; slot 83 writes that image as a DICOM file.
#include <memory>

#include "dicom_file.h"
#include "sim_object.h"

namespace marvessa::sensorsim {

class ImageObject final : public SimObject {
public:
    static ImageObject* Create();  // one reference, held by the caller

    // A new synthetic image with fresh UIDs, pixels that differ from every earlier acquisition.
    void TakeNewImage();

    HRESULT Slot76();
    HRESULT Slot83(BSTR path, LONG* scalar);

private:
    ImageObject();
    std::unique_ptr<DicomImage> image_;
};

}  // namespace marvessa::sensorsim
