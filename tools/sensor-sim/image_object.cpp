/*
 * Makes synthetic images and exports them as DICOM files. TakeNewImage fills the object with
 * pixels, UIDs and a timestamp; Slot83 later encodes that image, writes it to the client's path
 * and may keep a copy. Client calls come in through the vtable's entry functions, which forward to
 * the members. Exporting leaves the image in place, so it can be written again.
 */
#include "image_object.h"

#include <cstdio>

#include "environment.h"
#include "error_info.h"
#include "ids.h"
#include "synthetic_image.h"
#include "uid.h"

namespace marvessa::sensorsim {
namespace {

HRESULT STDMETHODCALLTYPE Slot76Entry(RawInterface* self) {
    return static_cast<ImageObject*>(self->owner)->Slot76();
}

HRESULT STDMETHODCALLTYPE Slot83Entry(RawInterface* self, BSTR path, LONG* scalar) {
    return static_cast<ImageObject*>(self->owner)->Slot83(path, scalar);
}

const void* const* ImageVtable() {
    // The table has 84 entries because slot 83 is the highest one set; the custom slots other than
    // 76 and 83 remain stubs.
    static const auto table = SlotTable<84>().Set<76>(&Slot76Entry).Set<83>(&Slot83Entry);
    return table.Pointer();
}

std::atomic<std::uint64_t> acquisitions{0};

std::string Digits(int value, int width) {
    // The width is a minimum filled with zeros: Digits(7, 2) gives "07", and a longer number is
    // not cut.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Writes the whole buffer; on failure gives the system's error code.
DWORD WriteWholeFile(const wchar_t* path, const std::vector<std::uint8_t>& bytes);

// With SENSOR_SIM_EXPORT_COPIES naming a folder, every export of this process is also kept
// there as export-<n>.dcm (n from 1), so tests can compare what was filed with what was made.
void KeepExportCopy(const std::vector<std::uint8_t>& bytes) {
    static int exports = 0;
    const std::wstring folder = EnvironmentVariable(L"SENSOR_SIM_EXPORT_COPIES");
    if (folder.empty()) return;
    const std::wstring path = folder + L"\\export-" + std::to_wstring(++exports) + L".dcm";
    // The result is ignored, so a copy that cannot be written does not make the client's export
    // fail.
    WriteWholeFile(path.c_str(), bytes);
}

DWORD WriteWholeFile(const wchar_t* path, const std::vector<std::uint8_t>& bytes) {
    // No sharing is allowed, so other programs cannot open the file while it is being written. An
    // existing file of that name is overwritten.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        error = GetLastError();
    } else if (written != bytes.size()) {
        // A short write that reports success sets no error code, so one is chosen here.
        error = ERROR_HANDLE_DISK_FULL;
    }
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    // Removes a partial file so that none is left under the requested name. This has to follow
    // CloseHandle, because the open handle shares no delete access.
    if (error != ERROR_SUCCESS) DeleteFileW(path);
    return error;
}

}  // namespace

ImageObject* ImageObject::Create() {
    return new ImageObject();
}

ImageObject::ImageObject() : SimObject(Kind::ImageObject, ImageVtable(), kIidImageObject) {}

void ImageObject::TakeNewImage() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME stamp{};
    GetSystemTimeAsFileTime(&stamp);
    // The counter makes the seeds of two acquisitions differ even when the system clock has not
    // advanced between them. The process id helps to separate processes that start at the same
    // moment.
    const std::uint64_t seed = ((static_cast<std::uint64_t>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime) ^
                               (++acquisitions * 0x9E3779B97F4A7C15ull) ^ GetCurrentProcessId();

    auto image = std::make_unique<DicomImage>();
    image->rows = kImageRows;
    image->columns = kImageColumns;
    image->pixels = SynthesizeImage(kImageRows, kImageColumns, seed);
    image->studyUid = NewUid();
    image->seriesUid = NewUid();
    image->instanceUid = NewUid();
    image->date = Digits(now.wYear, 4) + Digits(now.wMonth, 2) + Digits(now.wDay, 2);
    // The fraction has six digits, so milliseconds are scaled to microseconds: 45 ms becomes 45000
    // and is written as "045000".
    image->time = Digits(now.wHour, 2) + Digits(now.wMinute, 2) + Digits(now.wSecond, 2) + "." +
                  Digits(now.wMilliseconds * 1000, 6);
    // The finished image replaces the old one in a single step; if anything above throws, the
    // previous image stays.
    image_ = std::move(image);
}

HRESULT ImageObject::Slot76() {
    const std::optional<std::wstring> failure = BeginCall(L"Slot76");
    if (failure) return Fail(L"Slot76", *failure);
    TraceCall(L"Slot76");
    return S_OK;
}

HRESULT ImageObject::Slot83(BSTR path, LONG* scalar) {
    const std::optional<std::wstring> failure = BeginCall(L"Slot83");
    // Cleared ahead of the checks, so the client reads 0 on failure as well as on success.
    if (scalar != nullptr) *scalar = 0;
    // Takes the length from the BSTR itself and treats a null path as an empty name, which is
    // refused below.
    const std::wstring target = path != nullptr ? std::wstring(path, SysStringLen(path)) : std::wstring();
    const std::wstring call = L"Slot83 " + target;
    // A scripted failure takes precedence over a missing image or file name.
    if (failure) return Fail(call, *failure);
    if (!image_) return Fail(call, L"The image object holds no image");
    if (target.empty()) return Fail(call, L"No file name was given for the image", E_INVALIDARG);
    const std::vector<std::uint8_t> bytes = EncodeDicomFile(*image_);
    const DWORD error = WriteWholeFile(target.c_str(), bytes);
    if (error != ERROR_SUCCESS) return Fail(call, SystemText(error), HRESULT_FROM_WIN32(error));
    KeepExportCopy(bytes);
    TraceCall(call);
    // By now the file is complete and closed, so during the pause a client can find it on disk
    // although the call has not returned.
    if (const std::uint32_t pause = PauseAfterExport(); pause > 0) Sleep(pause);
    return S_OK;
}

}  // namespace marvessa::sensorsim
