#include "acquisition/manual_acquisition.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

#include "common/general_error.h"

namespace marvessa {

namespace {

constexpr int kUnfiledNameTries = 1000;

// Holds the shared lock for one scope, once Acquire gave it.
class HeldLock {
public:
    explicit HeldLock(IInstanceLock& lock) : lock_(lock) {}
    ~HeldLock() { lock_.Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    IInstanceLock& lock_;
};

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\') + 1); }

// The first unfiled name in folder that nothing has yet.
std::wstring FreeUnfiledPath(IFileSystem& files, const std::wstring& folder, const std::wstring& patient) {
    const LocalDateTime now = files.Now();
    for (int n = 1; n <= kUnfiledNameTries; ++n) {
        const std::wstring path = UnfiledImageName(folder, patient, now, n);
        if (!files.PathExists(path)) return path;
    }
    throw GeneralError(L"No free name to keep the image under in " + folder);
}

// Renames the image at path to the first free unfiled name in its folder, never replacing a
// file. The new path, or empty with the system's error code when it could not be renamed.
std::wstring RenameAsUnfiled(IFileSystem& files, const std::wstring& path, const std::wstring& patient,
                             std::uint32_t& error) {
    const std::wstring folder = FolderOf(path);
    const LocalDateTime now = files.Now();
    error = 0;
    for (int n = 1; n <= kUnfiledNameTries; ++n) {
        const std::wstring target = UnfiledImageName(folder, patient, now, n);
        if (files.PathExists(target)) continue;
        error = files.MoveFileNoReplace(path, target);
        if (error == 0) return target;
        if (!IsNameTaken(error)) break;
    }
    return {};
}

// Before a new export: a temporary image that is still there is either the one this program
// filed and could not delete (then it goes, once it is seen to equal the filed copy), or an image
// whose filing never ended (the program that exported it ended first): that one is an X-ray of
// an unknown patient and is kept aside, never deleted.
void ClearTemporaryImage(IFileSystem& files, TempImageMemory& memory, const std::wstring& tempImagePath,
                         IAcquisitionHost& host) {
    const std::optional<std::wstring> filedAs = std::exchange(memory.filedAs, std::nullopt);
    if (!files.PathExists(tempImagePath)) return;
    if (filedAs && files.SameContent(tempImagePath, *filedAs)) {
        // Should it still not go, the export writes over a copy that is filed already.
        if (files.RemoveFile(tempImagePath))
            host.LogMessage(L"Temporary image of an earlier run, filed as " + *filedAs + L", deleted", false);
        return;
    }
    std::uint32_t error = 0;
    const std::wstring keptAs = RenameAsUnfiled(files, tempImagePath, L"unknown", error);
    if (keptAs.empty())
        throw GeneralError(L"The unfiled image " + tempImagePath + L" could not be moved aside: " +
                           files.SystemErrorText(error));
    host.LogMessage(L"Unfiled image from an earlier run kept as " + keptAs, false);
    host.ImageKeptBack(keptAs);
}

}  // namespace

std::wstring UnfiledImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n) {
    wchar_t stamp[32];
    std::swprintf(stamp, std::size(stamp), L"%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return folder + L"RTG_IO_unfiled_" + patient + L"_" + stamp + (n > 1 ? L"_" + std::to_wstring(n) : L"") + L".dcm";
}

void AcquireAndFileImage(IVendorComponents& vendor, IFileSystem& files, IInstanceLock& lock, TempImageMemory& memory,
                         IAcquisitionHost& host) {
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
    const std::wstring patient = std::to_wstring(host.PatientNr());

    const LockOutcome locked = lock.Acquire(kTempImageLockTimeoutMilliseconds);
    if (locked == LockOutcome::TimedOut) {
        // Another instance has held the temporary file for far too long: this image is taken and
        // must not be lost, so it goes straight to a name of its own.
        const std::wstring keptAs = FreeUnfiledPath(files, FolderOf(tempImagePath), patient);
        image->ExportDicom(keptAs);
        host.LogMessage(L"Image exported to " + keptAs, false);
        host.ImageKeptBack(keptAs);
        host.ShowWarning(L"The image could not be filed: another copy of this program has been using the temporary "
                         L"image file " + tempImagePath + L" for " +
                         std::to_wstring(kTempImageLockTimeoutMilliseconds / 1000) +
                         L" seconds.\r\rThe image is kept as " + keptAs);
        image->Slot76();
        return;
    }

    FilingResult filing;
    std::wstring keptAs;
    {
        const HeldLock held(lock);
        if (locked == LockOutcome::AcquiredFromADeadOwner)
            host.LogMessage(L"Another copy of this program ended while it was filing an image", false);
        ClearTemporaryImage(files, memory, tempImagePath, host);

        image->ExportDicom(tempImagePath);
        host.LogMessage(L"Image exported to " + tempImagePath, false);

        filing = host.FileIntoPatientFolder(tempImagePath);
        if (filing.filed && filing.sourceLeftBehind) memory.filedAs = filing.destinationPath;
        if (!filing.filed) {
            std::uint32_t error = 0;
            keptAs = RenameAsUnfiled(files, tempImagePath, patient, error);
            if (keptAs.empty()) keptAs = tempImagePath;  // it stays; the next run puts it aside
        }
    }

    // The lock is free before anything waits on the operator or the host.
    if (filing.filed) {
        host.AnnounceNewImage(filing.destinationPath);
        host.LogMessage(L"Image copied to " + filing.destinationPath, false);
    } else {
        host.ImageKeptBack(keptAs);
        host.ShowWarning(filing.warning + L"\r\rThe image is kept as " + keptAs);
    }

    image->Slot76();
}

}  // namespace marvessa
