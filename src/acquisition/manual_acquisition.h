#pragma once
// One acquisition: the vendor components take an image, it is exported to the temporary DICOM
// file, filed into the patient folder and announced to the host.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/vendor_components.h"
#include "store/patient_folder.h"

namespace marvessa {

// What one acquisition needs from the main window.
class IAcquisitionHost {
public:
    virtual ~IAcquisitionHost() = default;
    virtual void LogMessage(const std::wstring& text, bool isError) = 0;
    virtual void ShowWarning(const std::wstring& text) = 0;
    virtual IAcquisitionControl& AcquisitionControl() = 0;  // GeneralError when there is none
    virtual std::int32_t MainWindowHandle() = 0;
    virtual std::int32_t PatientNr() = 0;
    virtual std::wstring TempDirectory() = 0;  // ends in "\"; GeneralError when the system gives none
    virtual FilingResult FileIntoPatientFolder(const std::wstring& sourcePath) = 0;  // deletes it when filed
    virtual void AnnounceNewImage(const std::wstring& destinationPath) = 0;          // XRAY_NEW_IMAGE
    virtual void ImageKeptBack(const std::wstring& path) = 0;  // an image not filed stays here
};

constexpr std::wstring_view kTempImageName = L"RTG_IO_tmp.dcm";

// How long an acquisition waits for another instance of the program to finish with the
// temporary image before it keeps its own image aside.
constexpr std::uint32_t kTempImageLockTimeoutMilliseconds = 30000;

// What the acquisitions of one program run know about the temporary image between them: one
// that was filed but could not be deleted afterwards.
struct TempImageMemory {
    std::optional<std::wstring> filedAs;
};

// Runs the acquisition from the image objects to the host message. Any GeneralError ends it at
// that step; every object it made is released on every path (view-set item, factory, image).
// From the check for a leftover temporary image to its deletion the run holds the lock that the
// program's instances share, so two of them never use the temporary file at once.
void AcquireAndFileImage(IVendorComponents& vendor, IFileSystem& files, IInstanceLock& lock, TempImageMemory& memory,
                         IAcquisitionHost& host);

// The name an image is kept under when it could not be filed: "RTG_IO_unfiled_<patient>_
// <yyyymmdd-hhmmss>.dcm", or with "unknown" for the patient when it is not known, beside the
// temporary image; "_<n>" is added before the extension from n = 2 on.
std::wstring UnfiledImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n);

}  // namespace marvessa
