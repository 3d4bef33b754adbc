#pragma once
// One acquisition: the vendor components take an image, it is exported to the temporary DICOM
// file, filed into the patient folder and announced to the host.
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/vendor_components.h"

namespace marvessa {

// What one acquisition needs from the main window.
class IAcquisitionHost {
public:
    virtual ~IAcquisitionHost() = default;
    virtual void LogMessage(const std::wstring& text, bool isError) = 0;
    virtual IAcquisitionControl& AcquisitionControl() = 0;  // GeneralError when there is none
    virtual std::int32_t MainWindowHandle() = 0;
    virtual std::wstring TempDirectory() = 0;  // ends in "\"; GeneralError when the system gives none
    virtual bool CopyToPatientFolder(const std::wstring& sourcePath, bool deleteSource, std::wstring& destinationPath) = 0;
    virtual void AnnounceNewImage(const std::wstring& destinationPath) = 0;  // XRAY_NEW_IMAGE
};

constexpr std::wstring_view kTempImageName = L"RTG_IO_tmp.dcm";

// Runs the acquisition from the image objects to the host message. Any GeneralError ends it at
// that step; every object it made is released on every path (view-set item, factory, image).
void AcquireAndFileImage(IVendorComponents& vendor, IFileSystem& files, IAcquisitionHost& host);

// A temporary image left by an earlier run whose filing failed is an X-ray that was taken: it
// is moved aside to the first free "RTG_IO_tmp_unfiled_<n>.dcm" beside it, never deleted or
// overwritten. Returns the new path, or empty when there was nothing to move. GeneralError
// when it is there and cannot be moved.
std::wstring MoveAsideUnfiledImage(IFileSystem& files, const std::wstring& tempImagePath);

}  // namespace marvessa
