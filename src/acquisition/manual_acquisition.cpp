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

// Working images of earlier runs that were filed but stayed go once their filed copy has been
// flushed to the disc again and is seen to hold the same bytes; those that still cannot go are
// remembered further.
void DeleteFiledWorkingImages(IFileSystem& files, TempImageMemory& memory,
                              const std::function<void(const std::wstring& line)>& log) {
    std::vector<TempImageMemory::FiledWorkingImage> stillThere;
    for (auto& left : std::exchange(memory.filedButNotDeleted, {})) {
        if (!files.PathExists(left.workingPath)) continue;
        if (RetriedWhileHeld(files, [&] { return files.FlushFile(left.filedAs); }) != 0) {
            stillThere.push_back(std::move(left));  // the filed copy is not yet sure to be on the disc
            continue;
        }
        if (!SameContentWaitingOutHolds(files, left.workingPath, left.filedAs)) continue;  // not ours to delete any more
        if (RetriedWhileHeld(files, [&] { return files.RemoveFile(left.workingPath); }) == 0) {
            log(L"Working image of an earlier run, filed as " + left.filedAs + L", deleted");
        } else {
            stillThere.push_back(std::move(left));
        }
    }
    memory.filedButNotDeleted = std::move(stillThere);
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

    if (const std::wstring unfiled = ReadyUnfiledFolder(files); !unfiled.empty())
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

void RememberLeftOriginal(const MovedAside& moved, const std::wstring& original, TempImageMemory& memory,
                          IAcquisitionHost& host) {
    if (!moved.originalLeft) return;
    host.LogMessage(L"The original " + original + L" could not be deleted after it was copied; it is deleted later",
                    false);
    memory.leftOriginals.push_back({original, moved.keptAs});
}

void AnnounceFiled(const FilingResult& filing, const std::wstring& working, TempImageMemory& memory,
                   IAcquisitionHost& host) {
    if (filing.sourceLeftBehind) memory.filedButNotDeleted.push_back({working, filing.destinationPath});
    host.AnnounceNewImage(filing.destinationPath);
    host.LogMessage(L"Image copied to " + filing.destinationPath, false);
}

// The image that could not be filed gets its kept-back name in the unfiled folder. When even that
// fails it stays under its working name, which carries its patient too; one in the temporary
// directory gets its kept-back name there, one in the patient folder stays as it is.
void KeepBack(IFileSystem& files, const FilingResult& filing, const std::wstring& working, const std::wstring& patient,
              TempImageMemory& memory, IAcquisitionHost& host) {
    const std::wstring workingFolder = working.substr(0, working.rfind(L'\\') + 1);
    std::wstring folder = ReadyUnfiledFolder(files);
    const std::wstring unfiled = folder;
    if (folder.empty() && !working.starts_with(host.PatientFolder() + std::wstring(kWorkingImageMark)))
        folder = workingFolder;
    std::wstring keptAs = working;
    if (!folder.empty()) {
        const MovedAside moved = MoveAsUnfiled(files, working, folder, patient);
        if (!moved.keptAs.empty()) keptAs = moved.keptAs;
        RememberLeftOriginal(moved, working, memory, host);
    }
    // Under its kept-back name in the unfiled folder, where the program files it from by itself.
    const bool waits = !unfiled.empty() && keptAs != working && keptAs.starts_with(unfiled);
    host.ImageKeptBack(keptAs);
    host.ShowWarning(filing.warning + L"\r\rThe image is kept as " + keptAs +
                     (waits ? std::wstring(kFiledByItselfNote) : std::wstring()));
}

// Copies of ours that earlier filings left in the patient folder and that may be an image's
// only copy. One that was copied already and could not be deleted is not kept a second time.
void KeepBackStrayCopies(IFileSystem& files, const FilingResult& filing, const std::wstring& patient,
                         TempImageMemory& memory, IAcquisitionHost& host) {
    if (filing.strayCopies.empty()) return;
    const std::wstring folder = ReadyUnfiledFolder(files);
    if (folder.empty()) return;  // they stay where they are
    for (const std::wstring& stray : filing.strayCopies) {
        if (std::any_of(memory.leftOriginals.begin(), memory.leftOriginals.end(),
                        [&stray](const LeftOriginal& left) { return left.original == stray; }))
            continue;
        const MovedAside moved = MoveAsUnfiled(files, stray, folder, patient);
        if (moved.keptAs.empty()) continue;
        host.LogMessage(L"Unfinished copy " + stray + L" of an earlier filing kept as " + moved.keptAs, false);
        host.ImageKeptBack(moved.keptAs);
        RememberLeftOriginal(moved, stray, memory, host);
    }
}

void PutAsideLeftovers(IFileSystem& files, IInstanceLock& lock, TempImageMemory& memory, IAcquisitionHost& host) {
    const std::wstring unfiled = ReadyUnfiledFolder(files);
    if (unfiled.empty()) return;
    std::wstring temp;
    try {
        temp = host.TempDirectory();
    } catch (const GeneralError&) {
        return;  // nothing can be left there then
    }
    PutAsideEarlierLeftovers(files, lock, temp, unfiled, memory.leftOriginals,
                             {[&host](const std::wstring& line) { host.LogMessage(line, false); },
                              [&host](const std::wstring& path) { host.ImageKeptBack(path); }});
}

}  // namespace

void AcquireAndFileImage(IVendorComponents& vendor, IFileSystem& files, IInstanceLock& lock, TempImageMemory& memory,
                         IAcquisitionHost& host) {
    RunImageObjects objects(vendor, host);
    TakeImage(objects, host);

    const std::wstring patient = std::to_wstring(host.PatientNr());
    const auto log = [&host](const std::wstring& line) { host.LogMessage(line, false); };
    DeleteFiledWorkingImages(files, memory, log);
    DeleteLeftOriginals(files, memory.leftOriginals, log);
    const std::wstring working = ExportUnderWorkingName(objects.Image(), files, patient, host);

    const FilingResult filing = host.FileIntoPatientFolder(working);
    if (filing.filed) {
        AnnounceFiled(filing, working, memory, host);
    } else {
        KeepBack(files, filing, working, patient, memory, host);
    }
    KeepBackStrayCopies(files, filing, patient, memory, host);
    objects.Image().Slot76();

    PutAsideLeftovers(files, lock, memory, host);
}

void DeleteLeftWorkingImages(IFileSystem& files, TempImageMemory& memory,
                             const std::function<void(const std::wstring& line)>& log) {
    DeleteFiledWorkingImages(files, memory, log);
    DeleteLeftOriginals(files, memory.leftOriginals, log);
    for (const auto& left : memory.filedButNotDeleted)
        log(L"Working image " + left.workingPath + L", filed as " + left.filedAs + L", could not be deleted");
    for (const LeftOriginal& left : memory.leftOriginals)
        log(L"The original " + left.original + L" of the image kept as " + left.keptAs + L" could not be deleted");
}

}  // namespace marvessa
