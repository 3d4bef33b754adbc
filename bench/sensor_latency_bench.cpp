// Sensor to host: from the poll that reads status 5 ("New Image available", sent to the host at
// once) to the host receiving XRAY_NEW_IMAGE, over many images taken by AutoAcquire. Between the
// images, the bare cost of what must happen anyway: the simulator's acquisition and export of
// one image (its image data objects created for that acquisition, as the program must, directly
// through COM and called by vtable slot) and the file calls of its filing made bare (listings,
// copy, flush, size check, rename, flush, delete).
//
//   wine sensor_latency_bench.exe [images, default 120]
#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/win32/com_support.h"

namespace {

using Microsoft::WRL::ComPtr;
using namespace marvessa::bench;

constexpr CLSID kClsidAcquireCtrl = {0x6C9D8966, 0x37F2, 0x11D5, {0x81, 0xCB, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
constexpr IID kIidAcquireCtrl = {0x6C9D8965, 0x37F2, 0x11D5, {0x81, 0xCB, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
constexpr IID kIidDataFactory = {0x169591B6, 0x5A92, 0x11D5, {0x81, 0xEA, 0x00, 0xB0, 0xD0, 0x40, 0x3E, 0x92}};
constexpr IID kIidViewSetItem = {0x46E4ACBA, 0x6946, 0x4E7F, {0xBC, 0x40, 0x63, 0xCD, 0xE0, 0x45, 0xF2, 0xA5}};

constexpr double kPollIntervalMs = 100;
constexpr double kTargetRatio = 1.10;  // against the bare work, measured in the same run
constexpr const wchar_t* kNewImageText = L"New Image available";

// A vendor method by its vtable slot.
template <typename Method>
Method Slot(IUnknown* object, int slot) {
    return reinterpret_cast<Method>((*reinterpret_cast<void***>(object))[slot]);
}
using CreateUnassignedImageMethod = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, IDispatch**);          // factory 10
using AcquireImageMethod = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, IDispatch*, IDispatch*);        // control 22
using ExportMethod = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, BSTR, LONG*);                         // image 83

template <typename Interface>
bool CreateByProgId(const wchar_t* progId, const IID& iid, ComPtr<Interface>& result) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return false;
    return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                      reinterpret_cast<void**>(result.ReleaseAndGetAddressOf())));
}

struct BareFigures {
    std::vector<double> objects;     // the factory and the view-set item of one acquisition, by ProgID
    std::vector<double> acquire;     // the objects + CreateUnassignedImage + AcquireImage (the simulator makes the image)
    std::vector<double> exportCopy;  // slot 83 + the filing's file calls
    std::vector<double> Whole() const {
        std::vector<double> whole;
        for (std::size_t i = 0; i < acquire.size(); ++i) whole.push_back(acquire[i] + exportCopy[i]);
        return whole;
    }
    LONGLONG fileSize = 0;
};

// The simulator's own work for one image plus the filing's file calls, without the program around
// it: the acquisition control is created once; each sample creates the image data objects of one
// acquisition (the factory and the view-set item by ProgID, as the program does: they live for one
// acquisition only), acquires into a new image object, exports it and files it with the bare
// calls (BareFiling), which delete the exported file.
class BareExport {
public:
    bool Create() {
        ComPtr<IUnknown> factory, viewSetItem;
        if (FAILED(CoCreateInstance(kClsidAcquireCtrl, nullptr, CLSCTX_INPROC_SERVER, kIidAcquireCtrl,
                                    reinterpret_cast<void**>(control_.GetAddressOf()))) ||
            !CreateByProgId(L"CDRData.CDRDataFactory", kIidDataFactory, factory) ||
            !CreateByProgId(L"CDRData.CDRViewSetItem", kIidViewSetItem, viewSetItem)) {
            Say(L"cannot create the simulator's objects (is sensor-sim.dll registered?)\n");
            return false;
        }
        return true;
    }
    ~BareExport() { RemoveTree(folder_); }

    bool Sample(BareFigures* figures) {
        ComPtr<IUnknown> factory, viewSetItem;
        ComPtr<IDispatch> image;
        const std::int64_t start = Ticks();
        bool ok = CreateByProgId(L"CDRData.CDRDataFactory", kIidDataFactory, factory) &&
                  CreateByProgId(L"CDRData.CDRViewSetItem", kIidViewSetItem, viewSetItem);
        const std::int64_t made = Ticks();
        ok = ok &&
             SUCCEEDED(Slot<CreateUnassignedImageMethod>(factory.Get(), 10)(factory.Get(), image.GetAddressOf())) &&
             SUCCEEDED(Slot<AcquireImageMethod>(control_.Get(), 22)(
                 control_.Get(), image.Get(), static_cast<IDispatch*>(static_cast<void*>(viewSetItem.Get()))));
        const std::int64_t acquired = Ticks();
        LONG scalar = -1;
        std::wstring destination;
        ok = ok && SUCCEEDED(Slot<ExportMethod>(image.Get(), 83)(image.Get(), path_.get(), &scalar)) &&
             !(destination = BareFiling(folder_, 1, temporary_)).empty();
        const std::int64_t end = Ticks();
        if (ok && figures != nullptr) {
            figures->objects.push_back(MillisecondsBetween(start, made));
            figures->acquire.push_back(MillisecondsBetween(start, acquired));
            figures->exportCopy.push_back(MillisecondsBetween(acquired, end));
            WIN32_FILE_ATTRIBUTE_DATA attributes;
            if (GetFileAttributesExW(destination.c_str(), GetFileExInfoStandard, &attributes))
                figures->fileSize = (static_cast<LONGLONG>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
        }
        if (!destination.empty()) DeleteFileW(destination.c_str());
        if (!ok) Say(L"the bare export failed\n");
        return ok;
    }

private:
    ComPtr<IUnknown> control_;
    const std::wstring folder_ = NewTempFolder(L"bare-export");
    const std::wstring temporary_ = folder_ + L"RTG_IO_tmp.dcm";
    const marvessa::win32::UniqueBstr path_{temporary_};
};

struct ProgramFigures {
    std::vector<double> latencies;
    int filed = 0;
    bool transferred = false;
};

// The program with AutoAcquire on, the simulator reporting a new image every sixth poll. While
// the program waits for the next one, the bench takes one sample of the bare work, so both sides
// see the same load of the machine.
bool MeasureProgram(int images, BareExport& bare, ProgramFigures& figures, BareFigures& bareFigures) {
    const std::wstring folder = NewTempFolder(L"latency");
    const std::wstring outDir = folder + L"out\\";
    CreateDirectoryW(outDir.c_str(), nullptr);
    std::string script = "# a new image on every sixth poll\nstatus 7*10";
    for (int i = 0; i < images; ++i) script += " 7*5 5";
    script += " 7\n";
    const std::wstring scriptPath = folder + L"script.txt";
    if (!WriteTextFile(scriptPath, script) || outDir.find(L' ') != std::wstring::npos) {
        Say(L"cannot prepare %ls (or it holds a space)\n", folder.c_str());
        return false;
    }

    HostWindow host;
    bool ok = false;
    {
        std::optional<ChildProcess> program = StartAutoAcquiringProgram(host.Handle(), outDir, scriptPath);
        const HWND window = program ? program->WaitForVisibleWindow(kProgramWindow, 30000) : nullptr;
        if (window == nullptr) {
            Say(L"the program's window did not appear\n");
        } else {
            const std::int64_t start = Ticks();
            const double limitMs = 20000.0 + images * 2000.0;
            int sampled = 0;
            bool bareOk = true;
            while (host.Count(HostEvent::Kind::NewImage) < images && !program->HasEnded() &&
                   MillisecondsBetween(start, Ticks()) < limitMs) {
                PumpFor(20);
                // 40 ms after an image has reached the host its tick is over and the next poll
                // that can bring an image is 500 ms away.
                if (bareOk && sampled < host.Count(HostEvent::Kind::NewImage) &&
                    MillisecondsBetween(host.Events().back().at, Ticks()) > 40) {
                    bareOk = bare.Sample(&bareFigures);
                    ++sampled;
                }
            }
            if (bareOk && sampled < images) bareOk = bare.Sample(&bareFigures);  // the last image's turn
            program->Close(window, 15000);
            figures.transferred = host.Count(HostEvent::Kind::Transferred) == 1;
            ok = bareOk && host.Count(HostEvent::Kind::NewImage) >= images;
            if (host.Count(HostEvent::Kind::NewImage) < images)
                Say(L"only %d of %d images reached the host\n", host.Count(HostEvent::Kind::NewImage), images);
        }
    }

    bool newImageReported = false;
    std::int64_t reportedAt = 0;
    for (const HostEvent& event : host.Events()) {
        if (event.kind == HostEvent::Kind::StatusChanged) {
            newImageReported = event.text == kNewImageText;
            reportedAt = event.at;
        } else if (event.kind == HostEvent::Kind::NewImage && newImageReported) {
            figures.latencies.push_back(MillisecondsBetween(reportedAt, event.at));
            newImageReported = false;
        }
    }
    figures.filed = CountFiles(outDir + L"1\\Rtg1_*.dcm");
    RemoveTree(folder);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int images = argc > 1 ? std::max(10, _wtoi(argv[1])) : 120;
    if (FAILED(OleInitialize(nullptr))) return 2;

    BareFigures bare;
    ProgramFigures program;
    bool ok = false;
    {
        BareExport bareExport;
        Say(L"sensor to host: the program with %d images, the bare work between them...\n", images);
        ok = bareExport.Create() && bareExport.Sample(nullptr) && bareExport.Sample(nullptr) &&
             MeasureProgram(images, bareExport, program, bare);
    }
    OleUninitialize();
    if (!ok || program.latencies.empty() || bare.acquire.empty()) return 1;

    const double acquireMedian = Median(bare.acquire);
    const double exportMedian = Median(bare.exportCopy);
    Say(L"  %zu latencies; %d files filed; XRAY_TRANSFERRED %ls; image file %lld bytes\n", program.latencies.size(),
        program.filed, program.transferred ? L"received" : L"MISSING", bare.fileSize);
    Say(L"  bare, %zu samples: image data objects + AcquireImage median %.1f ms (the objects alone %.1f ms), export + "
        L"filing calls median %.1f ms\n",
        bare.acquire.size(), acquireMedian, Median(bare.objects), exportMedian);

    // The measured interval starts once the poll has read 5; that poll comes at most one interval
    // after the sensor has the image, so the whole road is at most 100 ms longer. The baseline is
    // what must happen anyway: the simulator making the image (AcquireImage) and exporting it,
    // and the filing's file calls. The target is a ratio, so it holds on slow machines as on fast.
    // Beside the median, the interquartile range of the program's and the bare samples.
    const auto row = [&](const wchar_t* which, double measured, double baseline, double exportCopy,
                         const std::wstring& spread, const std::wstring& bareSpread) {
        const double worst = kPollIntervalMs + measured;
        const double ratio = measured / baseline;
        PrintRow(std::wstring(L"Sensor to host, ") + which + L" (" + std::to_wstring(program.latencies.size()) +
                     L" images of " + Fixed(bare.fileSize / 1048576.0, 1) + L" MB)",
                 Fixed(measured, 1) + L" ms from the poll (" + Fixed(ratio, 3) + L"x" + spread + L"), so at most " +
                     Fixed(worst, 1) + L" ms from the image",
                 Fixed(baseline, 1) + L" ms (" + bareSpread + L"the acquisition's image data objects, the simulator's AcquireImage + "
                                      L"export and the filing's calls: listings, copy, flush, rename, flush, delete; export + filing calls alone " +
                     Fixed(exportCopy, 1) + L" ms)",
                 L"<= " + Fixed(kTargetRatio, 2) + L"x = " + Fixed(baseline * kTargetRatio, 1) + L" ms",
                 ratio <= kTargetRatio ? L"" : L"MISSES TARGET by " + Fixed(measured - baseline * kTargetRatio, 1) + L" ms");
    };
    row(L"median", Median(program.latencies), Median(bare.Whole()), exportMedian,
        L"; " + InterquartileRange(program.latencies, 1), InterquartileRange(bare.Whole(), 1) + L"; ");
    row(L"p95", Percentile(program.latencies, 0.95), Percentile(bare.Whole(), 0.95),
        Percentile(bare.exportCopy, 0.95), L"", L"");
    if (program.filed != static_cast<int>(program.latencies.size()) || !program.transferred) {
        Say(L"warning: %d files filed for %zu images, XRAY_TRANSFERRED %ls\n", program.filed,
            program.latencies.size(), program.transferred ? L"received" : L"missing");
    }
    return 0;
}
