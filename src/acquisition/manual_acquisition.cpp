#include "acquisition/manual_acquisition.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/general_error.h"
#include "store/held_files.h"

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

// Exports the image under a working name of this process's own, in the first folder that takes
// it: the program's folder of unfiled images, which nothing but a person empties, then the
// temporary directory, then the patient folder itself (a full system disc while the patient
// folder lies elsewhere), where the working name carries kWorkingImageMark so that nothing counts
// it and the filing is a rename. The run ends with the first error only when every folder failed.
std::wstring ExportUnderWorkingName(IImageObject& image, IFileSystem& files, const std::wstring& patient,
                                    IAcquisitionHost& host) {
    std::optional<GeneralError> firstError;
    const auto exportInto = [&](const std::wstring& folder) -> std::wstring {
        const std::wstring working = FreeWorkingPath(files, folder, patient);
        if (working.empty()) return {};
        try {
            image.ExportDicom(working);
            host.LogMessage(L"Image exported to " + working, false);
            return working;
        } catch (const GeneralError& error) {
            host.LogMessage(L"The image could not be exported to " + working + L": " + error.Message(), false);
            if (!firstError) firstError = error;
            return {};
        }
    };

    if (const std::wstring unfiled = host.ExportFolder(); !unfiled.empty())
        if (std::wstring working = exportInto(unfiled); !working.empty()) return working;
    try {
        if (std::wstring working = exportInto(host.TempDirectory()); !working.empty()) return working;
    } catch (const GeneralError& error) {  // the system gives no temporary directory
        host.LogMessage(error.Message(), false);
        if (!firstError) firstError = error;
    }
    const std::wstring patientFolder = host.PatientFolder();
    if (files.DirectoryExists(patientFolder) || files.CreateDirectoryPath(patientFolder))
        if (std::wstring working = exportInto(patientFolder + std::wstring(kWorkingImageMark)); !working.empty())
            return working;
    throw firstError ? *firstError : GeneralError(L"No free name to export the image under");
}

}  // namespace

void AcquireAndFileImage(IVendorComponents& vendor, IFileSystem& files, IAcquisitionHost& host) {
    RunImageObjects objects(vendor, host);
    TakeImage(objects, host);

    const std::wstring patient = std::to_wstring(host.PatientNr());
    const std::wstring working = ExportUnderWorkingName(objects.Image(), files, patient, host);
    host.ImageExported(working);
    objects.Image().Slot76();
}

}  // namespace marvessa
