#include "acquisition/manual_acquisition.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/general_error.h"

namespace marvessa {

namespace {

// The vendor's image data objects of one run, made in the order the components expect and
// released in the order they need: the view-set item first, then the factory, the image last.
class RunImageObjects {
public:
    RunImageObjects(IVendorComponents& vendor, IAcquisitionHost& host) {
        factory_ = vendor.CreateImageDataFactory();
        host.LogMessage(L"CDRData.CDRDataFactory created", false);

        image_ = factory_->CreateUnassignedImage();
        host.LogMessage(L"CDRData.CreateUnassignedImage done", false);

        image_->Slot76();

        viewSetItem_ = vendor.CreateViewSetItem();
        host.LogMessage(L"CDRData.CDRViewSetItem done", false);
    }

    IImageObject& Image() { return *image_; }
    IViewSetItem& ViewSetItem() { return *viewSetItem_; }

private:
    // Members go in the reverse of their declaration.
    std::unique_ptr<IImageObject> image_;
    std::unique_ptr<IImageDataFactory> factory_;
    std::unique_ptr<IViewSetItem> viewSetItem_;
};

void TakeImage(RunImageObjects& objects, IAcquisitionHost& host) {
    IAcquisitionControl& control = host.AcquisitionControl();
    control.SetParentWindow(host.MainWindowHandle());
    control.AcquireImage(objects.Image(), objects.ViewSetItem());
    host.ImageTaken();
    host.LogMessage(L"After AcquireImage", false);
}

// Exports the image under a working name of this run's own, in the first place that takes it:
// this destination's folder of the unfiled folder, which nothing but the filing empties, then
// the temporary directory. Both lie on the local disc: the window's thread never waits for the
// server. What an export that failed left behind is handed to the filing queue, which deletes
// it. The run ends with the first error only when every place failed.
std::wstring ExportUnderWorkingName(IImageObject& image, IAcquisitionHost& host) {
    std::optional<GeneralError> firstError;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::wstring working;
        try {
            working = host.ExportPath(attempt);
        } catch (const GeneralError& error) {  // the system gives no temporary directory
            host.LogMessage(error.Message(), false);
            if (!firstError) firstError = error;
            continue;
        }
        if (working.empty()) continue;
        try {
            image.ExportDicom(working);
            host.LogMessage(L"Image exported to " + working, false);
            return working;
        } catch (const GeneralError& error) {
            host.LogMessage(L"The image could not be exported to " + working + L": " + error.Message(), false);
            host.ExportFailed(working);
            if (!firstError) firstError = error;
        }
    }
    throw firstError ? *firstError : GeneralError(L"No free name to export the image under");
}

}  // namespace

void AcquireAndFileImage(IVendorComponents& vendor, IAcquisitionHost& host) {
    RunImageObjects objects(vendor, host);
    TakeImage(objects, host);

    const std::wstring working = ExportUnderWorkingName(objects.Image(), host);
    host.ImageExported(working);
    objects.Image().Slot76();
}

}  // namespace marvessa
