#include "acquisition/manual_acquisition.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/general_error.h"
#include "common/text.h"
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

// How many working names the patient folder is tried under, as in the other folders.
constexpr int kPatientFolderWorkingNameTries = 1000;

// The first free working name for an image exported into the patient folder: kWorkingImageMark
// before it, so that nothing counts it, and kWorkingImagePartSuffix after it, so that no reader
// of "*.dcm" takes it for an image. Empty when there is none.
std::wstring FreePatientFolderWorkingPath(IFileSystem& files, const std::wstring& patientFolder,
                                          const std::wstring& patient) {
    const std::wstring folder = patientFolder + std::wstring(kWorkingImageMark);
    const std::uint32_t process = files.ProcessId();
    for (int n = 1; n <= kPatientFolderWorkingNameTries; ++n) {
        // A name taken is an image that an earlier process of the same number left: it stays.
        const std::wstring path = WorkingImageName(folder, patient, process, n) + std::wstring(kWorkingImagePartSuffix);
        if (!files.PathExists(path)) return path;
    }
    return {};
}

// What an export that failed left under its working name (part of a file, say) is no image: it
// goes, so that nothing ever files or imports it. The name was free before the export, so
// whatever lies there is that export's own.
void RemoveFailedExport(IFileSystem& files, const std::wstring& working, IAcquisitionHost& host) {
    constexpr std::uint32_t kFileNotFound = 2;
    constexpr std::uint32_t kPathNotFound = 3;
    const std::uint32_t error = RetriedWhileHeld(files, [&] { return files.RemoveFile(working); });
    if (error == 0 || error == kFileNotFound || error == kPathNotFound) return;
    host.LogMessage(L"What the failed export left in " + working + L" could not be deleted: " +
                        WithoutTrailingLineBreaks(files.SystemErrorText(error)),
                    false);
}

// Exports the image under a working name of this process's own, in the first folder that takes
// it: the program's folder of unfiled images, which nothing but a person empties, then the
// temporary directory, then the patient folder itself (a full system disc while the patient
// folder lies elsewhere), where the working name carries kWorkingImageMark and
// kWorkingImagePartSuffix so that nothing counts it or takes it for an image, and the filing is
// a rename. An export that fails leaves nothing behind. The run ends with the first error only
// when every folder failed.
std::wstring ExportUnderWorkingName(IImageObject& image, IFileSystem& files, const std::wstring& patient,
                                    IAcquisitionHost& host) {
    std::optional<GeneralError> firstError;
    const auto exportTo = [&](const std::wstring& working) -> std::wstring {
        if (working.empty()) return {};
        try {
            image.ExportDicom(working);
            host.LogMessage(L"Image exported to " + working, false);
            return working;
        } catch (const GeneralError& error) {
            host.LogMessage(L"The image could not be exported to " + working + L": " + error.Message(), false);
            RemoveFailedExport(files, working, host);
            if (!firstError) firstError = error;
            return {};
        }
    };

    if (const std::wstring unfiled = host.ExportFolder(); !unfiled.empty())
        if (std::wstring working = exportTo(FreeWorkingPath(files, unfiled, patient)); !working.empty()) return working;
    try {
        if (std::wstring working = exportTo(FreeWorkingPath(files, host.TempDirectory(), patient)); !working.empty())
            return working;
    } catch (const GeneralError& error) {  // the system gives no temporary directory
        host.LogMessage(error.Message(), false);
        if (!firstError) firstError = error;
    }
    const std::wstring patientFolder = host.PatientFolder();
    if (files.DirectoryExists(patientFolder) || files.CreateDirectoryPath(patientFolder))
        if (std::wstring working = exportTo(FreePatientFolderWorkingPath(files, patientFolder, patient)); !working.empty())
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
