#pragma once
// One acquisition: the vendor components take an image, it is exported under a working name of
// this program's own, filed into the patient folder and announced to the host, or kept back in
// the program's folder of unfiled images.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vendor_components.h"

namespace marvessa {

// What one acquisition needs from the main window.
class IAcquisitionHost {
public:
    virtual ~IAcquisitionHost() = default;
    virtual void LogMessage(const std::wstring& text, bool isError) = 0;
    virtual void ShowWarning(const std::wstring& text) = 0;
    virtual IAcquisitionControl& AcquisitionControl() = 0;  // GeneralError when there is none
    virtual std::int32_t MainWindowHandle() = 0;
    virtual void ImageTaken() = 0;  // the sensor has delivered the image: filing it follows
    // A fresh working path on the local disc for the export: attempt 0 in the unfiled folder, 1 in
    // the temporary directory (GeneralError when the system gives none); empty when that place
    // cannot be had.
    virtual std::wstring ExportPath(int attempt) = 0;
    // The export to workingPath failed: what it left there is deleted, by the filing queue.
    virtual void ExportFailed(const std::wstring& workingPath) = 0;
    // The image lies exported under its working name: the filing queue takes it from here.
    virtual void ImageExported(const std::wstring& workingPath) = 0;
};

// Runs the acquisition from the image objects to the export, in this order:
//  1. the vendor's image objects are made and the sensor takes the image;
//  2. the image is exported under a working name of this process's own that carries the
//     patient ("RTG_IO_<patient>_<process>.dcm"), in the program's folder of unfiled images
//     (the temporary directory when that cannot be had), both on the local disc, so no other
//     program ever uses it and an image left there by a crash is already kept, under its
//     patient; whatever an export that failed left under its name is deleted by the queue;
//  3. it is handed to the filing queue (ImageExported), which files it into the patient folder
//     and has it announced, or keeps it back under its patient (filing/filing_work.h).
// A GeneralError of a vendor call ends the run at that step (an export only when it failed in
// every place); every object the run made is released on every path (view-set item, factory,
// image).
void AcquireAndFileImage(IVendorComponents& vendor, IAcquisitionHost& host);

}  // namespace marvessa
