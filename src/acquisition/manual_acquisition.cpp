#include "acquisition/manual_acquisition.h"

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
    host.LogMessage(L"After AcquireImage", false);
}

// Working images of earlier runs that were filed but stayed go once they are seen to equal their
// filed copy; those that still cannot go are remembered further.
void DeleteFiledWorkingImages(IFileSystem& files, TempImageMemory& memory, IAcquisitionHost& host) {
    std::vector<TempImageMemory::FiledWorkingImage> stillThere;
    for (auto& left : std::exchange(memory.filedButNotDeleted, {})) {
        if (!files.PathExists(left.workingPath)) continue;
        if (!files.SameContent(left.workingPath, left.filedAs)) continue;  // not ours to delete any more
        if (RetriedWhileHeld(files, [&] { return files.RemoveFile(left.workingPath); }) == 0) {
            host.LogMessage(L"Working image of an earlier run, filed as " + left.filedAs + L", deleted", false);
        } else {
            stillThere.push_back(std::move(left));
        }
    }
    memory.filedButNotDeleted = std::move(stillThere);
}

// The folders an image can be exported to, best first: the program's folder of unfiled images,
// which nothing but a person empties, then the temporary directory.
std::vector<std::wstring> ExportFolders(IFileSystem& files, IAcquisitionHost& host) {
    std::vector<std::wstring> folders;
    if (std::wstring unfiled = ReadyUnfiledFolder(files); !unfiled.empty()) folders.push_back(std::move(unfiled));
    try {
        folders.push_back(host.TempDirectory());
    } catch (const GeneralError& error) {
        if (folders.empty()) throw;
        host.LogMessage(error.Message(), false);
    }
    return folders;
}

// Exports the image under a working name of this process's own. Should the export fail, the
// next folder is tried; the run ends with the first error only when every folder failed.
std::wstring ExportUnderWorkingName(IImageObject& image, IFileSystem& files, const std::wstring& patient,
                                    IAcquisitionHost& host) {
    std::optional<GeneralError> firstError;
    for (const std::wstring& folder : ExportFolders(files, host)) {
        const std::wstring working = FreeWorkingPath(files, folder, patient);
        if (working.empty()) continue;
        try {
            image.ExportDicom(working);
            host.LogMessage(L"Image exported to " + working, false);
            return working;
        } catch (const GeneralError& error) {
            host.LogMessage(L"The image could not be exported to " + working + L": " + error.Message(), false);
            if (!firstError) firstError = error;
        }
    }
    throw firstError ? *firstError : GeneralError(L"No free name to export the image under");
}

void AnnounceFiled(const FilingResult& filing, const std::wstring& working, TempImageMemory& memory,
                   IAcquisitionHost& host) {
    if (filing.sourceLeftBehind) memory.filedButNotDeleted.push_back({working, filing.destinationPath});
    host.AnnounceNewImage(filing.destinationPath);
    host.LogMessage(L"Image copied to " + filing.destinationPath, false);
}

// The image that could not be filed gets its kept-back name in the unfiled folder; when even
// that fails it stays under its working name, which carries its patient too.
void KeepBack(IFileSystem& files, const FilingResult& filing, const std::wstring& working, const std::wstring& patient,
              IAcquisitionHost& host) {
    std::wstring folder = ReadyUnfiledFolder(files);
    if (folder.empty()) folder = working.substr(0, working.rfind(L'\\') + 1);
    std::uint32_t error = 0;
    std::wstring keptAs = MoveAsUnfiled(files, working, folder, patient, error);
    if (keptAs.empty()) keptAs = working;
    host.ImageKeptBack(keptAs);
    host.ShowWarning(filing.warning + L"\r\rThe image is kept as " + keptAs);
}

// Copies of ours that earlier filings left in the patient folder and that may be an image's
// only copy.
void KeepBackStrayCopies(IFileSystem& files, const FilingResult& filing, const std::wstring& patient,
                         IAcquisitionHost& host) {
    if (filing.strayCopies.empty()) return;
    const std::wstring folder = ReadyUnfiledFolder(files);
    if (folder.empty()) return;  // they stay where they are
    for (const std::wstring& stray : filing.strayCopies) {
        std::uint32_t error = 0;
        const std::wstring keptAs = MoveAsUnfiled(files, stray, folder, patient, error);
        if (keptAs.empty()) continue;
        host.LogMessage(L"Unfinished copy " + stray + L" of an earlier filing kept as " + keptAs, false);
        host.ImageKeptBack(keptAs);
    }
}

void PutAsideLeftovers(IFileSystem& files, IInstanceLock& lock, IAcquisitionHost& host) {
    const std::wstring unfiled = ReadyUnfiledFolder(files);
    if (unfiled.empty()) return;
    std::wstring temp;
    try {
        temp = host.TempDirectory();
    } catch (const GeneralError&) {
        return;  // nothing can be left there then
    }
    PutAsideEarlierLeftovers(files, lock, temp, unfiled,
                             {[&host](const std::wstring& line) { host.LogMessage(line, false); },
                              [&host](const std::wstring& path) { host.ImageKeptBack(path); }});
}

}  // namespace

void AcquireAndFileImage(IVendorComponents& vendor, IFileSystem& files, IInstanceLock& lock, TempImageMemory& memory,
                         IAcquisitionHost& host) {
    RunImageObjects objects(vendor, host);
    TakeImage(objects, host);

    const std::wstring patient = std::to_wstring(host.PatientNr());
    DeleteFiledWorkingImages(files, memory, host);
    const std::wstring working = ExportUnderWorkingName(objects.Image(), files, patient, host);

    const FilingResult filing = host.FileIntoPatientFolder(working);
    if (filing.filed) {
        AnnounceFiled(filing, working, memory, host);
    } else {
        KeepBack(files, filing, working, patient, host);
    }
    KeepBackStrayCopies(files, filing, patient, host);
    objects.Image().Slot76();

    PutAsideLeftovers(files, lock, host);
}

}  // namespace marvessa
