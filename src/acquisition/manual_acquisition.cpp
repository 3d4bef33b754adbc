#include "acquisition/manual_acquisition.h"

#include <memory>

#include "common/general_error.h"

namespace marvessa {

namespace {

// The unfiled image's new name: "RTG_IO_tmp.dcm" becomes "RTG_IO_tmp_unfiled_<n>.dcm".
std::wstring UnfiledName(const std::wstring& tempImagePath, int n) {
    const std::size_t dot = tempImagePath.rfind(L'.');
    return tempImagePath.substr(0, dot) + L"_unfiled_" + std::to_wstring(n) + tempImagePath.substr(dot);
}

}  // namespace

std::wstring MoveAsideUnfiledImage(IFileSystem& files, const std::wstring& tempImagePath) {
    if (!files.PathExists(tempImagePath)) return {};
    std::uint32_t error = 0;
    for (int n = 1; n <= 100000; ++n) {
        const std::wstring target = UnfiledName(tempImagePath, n);
        if (files.PathExists(target)) continue;
        error = files.MoveFileNoReplace(tempImagePath, target);
        if (error == 0) return target;
        if (!files.PathExists(tempImagePath)) return {};  // someone else took it meanwhile
        if (!files.PathExists(target)) break;             // failed for another reason than the name
    }
    throw GeneralError(L"The unfiled image " + tempImagePath + L" could not be moved aside: " + files.SystemErrorText(error));
}

void AcquireAndFileImage(IVendorComponents& vendor, IFileSystem& files, IAcquisitionHost& host) {
    // Declared in the reverse of the release order: the view-set item goes first, the image last.
    std::unique_ptr<IImageObject> image;
    std::unique_ptr<IImageDataFactory> factory;
    std::unique_ptr<IViewSetItem> viewSetItem;

    factory = vendor.CreateImageDataFactory();
    host.LogMessage(L"CDRData.CDRDataFactory created", false);

    image = factory->CreateUnassignedImage();
    host.LogMessage(L"CDRData.CreateUnassignedImage done", false);

    image->Slot76();

    viewSetItem = vendor.CreateViewSetItem();
    host.LogMessage(L"CDRData.CDRViewSetItem done", false);

    IAcquisitionControl& control = host.AcquisitionControl();
    control.SetParentWindow(host.MainWindowHandle());
    control.AcquireImage(*image, *viewSetItem);
    host.LogMessage(L"After AcquireImage", false);

    const std::wstring tempImagePath = host.TempDirectory() + std::wstring(kTempImageName);
    const std::wstring keptAs = MoveAsideUnfiledImage(files, tempImagePath);
    if (!keptAs.empty()) host.LogMessage(L"Unfiled image from an earlier run kept as " + keptAs, false);

    image->ExportDicom(tempImagePath);
    host.LogMessage(L"Image exported to " + tempImagePath, false);

    std::wstring destinationPath;
    if (host.CopyToPatientFolder(tempImagePath, true, destinationPath)) {
        host.AnnounceNewImage(destinationPath);
        host.LogMessage(L"Image copied to " + destinationPath, false);
    }

    image->Slot76();
}

}  // namespace marvessa
