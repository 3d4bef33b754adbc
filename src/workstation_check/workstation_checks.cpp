#include "workstation_check/workstation_checks.h"

#include <algorithm>
#include <optional>

#include "app/temp_directory.h"
#include "common/general_error.h"
#include "common/text.h"
#include "workstation_check/pe_header.h"

namespace marvessa {

namespace {

constexpr std::wstring_view kProgramFile = L"MarvessaSironaSensor.exe";
constexpr std::wstring_view kAcquisitionControlClass = L"{6C9D8966-37F2-11D5-81CB-00B0D0403E92}";
// The image data objects are made by ProgID; their class ids are whatever the vendor registered.
constexpr std::wstring_view kDataObjectProgIds[] = {L"CDRData.CDRDataFactory", L"CDRData.CDRViewSetItem"};
// A name no image, patient folder or temporary file of the program can ever have.
constexpr std::wstring_view kProbeName = L"~MarvessaSironaSensorCheck.tmp";
constexpr std::uint64_t kLowFreeSpace = std::uint64_t{1} << 30;  // 1 GB
constexpr std::wstring_view kUnfiledHelp = L"file them by hand (see \"Unfiled images\" in docs\\deployment.md)";

Bitness Other(Bitness bitness) { return bitness == Bitness::X64 ? Bitness::X86 : Bitness::X64; }

std::wstring Digits(int value, std::size_t width) {
    std::wstring text = std::to_wstring(value);
    if (text.size() < width) text.insert(0, width - text.size(), L'0');
    return text;
}

std::wstring SizeText(std::uint64_t bytes) {
    const std::uint64_t mb = bytes >> 20;
    if (mb < 1024) return std::to_wstring(mb) + L" MB";
    const std::uint64_t tenthsOfGb = bytes * 10 / kLowFreeSpace;
    return std::to_wstring(tenthsOfGb / 10) + L"." + std::to_wstring(tenthsOfGb % 10) + L" GB";
}

std::wstring AgeText(std::int64_t seconds) {
    if (seconds < 3600) return std::to_wstring(std::max<std::int64_t>(seconds / 60, 0)) + L" minutes";
    if (seconds < 2 * 86400) return std::to_wstring(seconds / 3600) + L" hours";
    return std::to_wstring(seconds / 86400) + L" days";
}

// The system's text for an error, on the report's one line.
std::wstring Reason(IFileSystem& files, std::uint32_t code) {
    const std::wstring text = WithoutTrailingLineBreaks(files.SystemErrorText(code));
    return text.empty() ? L"system error " + std::to_wstring(code) : text;
}

class Checks {
public:
    Checks(const CheckArguments& arguments, CheckServices& services)
        : arguments_(arguments), probe_(services.probe), files_(services.files), services_(services) {}

    void Program() {
        const std::wstring program = probe_.OwnFolder() + std::wstring(kProgramFile);
        const std::optional<PeHeader> header = ReadPeHeader(probe_.FileStart(program, kPeHeaderBytes));
        if (!header) {
            Add(CheckOutcome::Fail, L"program", program + L" is missing or not a program: run the check from the "
                                                          L"program's folder, where it is installed beside it");
            return;
        }
        const Bitness bitness = header->machine == kMachineAmd64 ? Bitness::X64 : Bitness::X86;
        if (bitness != probe_.OwnBitness()) {
            Add(CheckOutcome::Fail, L"program", program + L" is the " + BitnessText(bitness) + L" build, this check the " +
                                                    BitnessText(probe_.OwnBitness()) +
                                                    L" one: run the check that lies beside the program");
            return;
        }
        Add(CheckOutcome::Ok, L"program", program + L" (" + BitnessText(bitness) + L")");
    }

    void Registrations() {
        Add(ClassLine(L"acquisition control", std::wstring(kAcquisitionControlClass)));
        for (const std::wstring_view progId : kDataObjectProgIds) {
            const std::wstring name(progId);
            const std::optional<std::wstring> classId = probe_.ProgIdClass(probe_.OwnBitness(), progId);
            if (classId) {
                Add(ClassLine(name, *classId));
            } else {
                Add(NotRegistered(name, name, probe_.ProgIdClass(Other(probe_.OwnBitness()), progId).has_value()));
            }
        }
    }

    void Creation() {
        try {
            std::unique_ptr<IAcquisitionControl> control = services_.vendor.CreateAcquisitionControl();
            control->SetAutoAcquire(false);
            control->SetUSBAutoDetect(true);
            control->SetTwelveBitAcquisition(true);
            control.reset();
            services_.vendor.CreateImageDataFactory();
            services_.vendor.CreateViewSetItem();
        } catch (const GeneralError& error) {
            Add(CheckOutcome::Fail, L"sensor objects",
                L"cannot be created as the program creates them: " + error.Message() +
                    L" (the program would show \"Error in AcquireCtrl.Create\" or fail at Acquire)");
            return;
        }
        Add(CheckOutcome::Ok, L"sensor objects",
            L"the acquisition control and both image data objects were created and released");
    }

    void OutDir() {
        if (arguments_.invalidPnr) {
            Add(CheckOutcome::Fail, L"PNR", L"PNR=" + *arguments_.invalidPnr +
                                                L" is no patient number: the program shows \"Invalid parameter!\" and "
                                                L"takes no image; pass digits, at most 2147483647");
            return;
        }
        if (!arguments_.outDir) {
            Add(CheckOutcome::Fail, L"OUTDIR", L"not given: pass the practice program's command line (for example "
                                                L"OUTDIR=D:\\Xray\\); without it the program warns at every start and "
                                                L"files images in the temporary directory");
            return;
        }
        const std::wstring& outDir = *arguments_.outDir;
        if (outDir.empty() || !files_.DirectoryExists(outDir)) {
            Add(CheckOutcome::Fail, L"OUTDIR", L"\"" + outDir + L"\" does not exist or is not a folder: the program "
                                                L"would warn at every start and file images in the temporary directory");
            return;
        }
        Add(CheckOutcome::Ok, L"OUTDIR", outDir + L" exists");

        const std::wstring patient = arguments_.patientNr ? std::to_wstring(*arguments_.patientNr) : L"12";
        if (outDir.back() != L'\\' && outDir.back() != L'/') {
            Add(CheckOutcome::Warn, L"OUTDIR ends in \\",
                L"no: the patient folder is OUTDIR followed by the number, so patient " + patient + L"'s images would go to " +
                    outDir + patient + L"\\, beside " + outDir + L", not inside it; end OUTDIR with \\");
        } else {
            Add(CheckOutcome::Ok, L"OUTDIR ends in \\", L"patient " + patient + L"'s images go to " + outDir + patient + L"\\");
        }

        // Where patient folders are made: OUTDIR is their prefix.
        const std::wstring probeFolder = outDir + std::wstring(kProbeName) + L"\\";
        const std::optional<std::wstring> failure = TryFiling(probeFolder);
        if (failure) {
            Add(CheckOutcome::Fail, L"OUTDIR writable", *failure + L": images cannot be filed there; give this user the "
                                                                   L"right to create folders and files, rename and delete");
        } else {
            Add(CheckOutcome::Ok, L"OUTDIR writable",
                L"a folder made, a file written, flushed, renamed without replacing and deleted in " + probeFolder);
        }

        const std::optional<std::uint64_t> free = probe_.FreeBytes(outDir);
        if (!free) {
            Add(CheckOutcome::Warn, L"OUTDIR free space", L"cannot be read on " + outDir);
        } else if (*free < kLowFreeSpace) {
            Add(CheckOutcome::Warn, L"OUTDIR free space",
                L"only " + SizeText(*free) + L" free on " + outDir + L" (an image takes about 3 MB): make room");
        } else {
            Add(CheckOutcome::Ok, L"OUTDIR free space", SizeText(*free) + L" free");
        }
    }

    void TemporaryDirectory() {
        std::wstring temp;
        try {
            temp = GetTempDirectory(files_);
        } catch (const GeneralError& error) {
            Add(CheckOutcome::Fail, L"temporary directory", error.Message() + L": the sensor cannot export images");
            return;
        }
        const std::wstring probe = temp + std::wstring(kProbeName);
        const std::uint32_t error = probe_.WriteNewFile(probe, "check\r\n");
        if (error != 0) {
            Add(CheckOutcome::Fail, L"temporary directory", L"a file cannot be written in " + temp + L": " +
                                                                 Reason(files_, error) +
                                                                 L" the sensor exports each image there first");
            return;
        }
        files_.RemoveFile(probe);
        Add(CheckOutcome::Ok, L"temporary directory", temp + L" is writable");
    }

    void LogFolder() {
        const std::wstring folder = probe_.LogFolder();
        if (folder.empty()) {
            Add(CheckOutcome::Warn, L"support log folder", L"none (LOCALAPPDATA is not set): the program keeps no log");
            return;
        }
        files_.CreateDirectoryPath(folder);
        const std::wstring probe = folder + std::wstring(kProbeName);
        const std::uint32_t error = probe_.WriteNewFile(probe, "check\r\n");
        if (error != 0) {
            Add(CheckOutcome::Warn, L"support log folder", folder + L" cannot be written: " + Reason(files_, error) +
                                                               L" The program works, but keeps no log.");
            return;
        }
        files_.RemoveFile(probe);
        Add(CheckOutcome::Ok, L"support log folder", folder + L" is writable");
    }

    void KeptBackImages() {
        struct Place {
            std::wstring folder;
            std::wstring pattern;
        };
        std::vector<Place> places;
        const std::wstring logFolder = probe_.LogFolder();
        if (!logFolder.empty()) places.push_back({UnfiledFolderOf(logFolder), L"*.dcm"});
        try {
            const std::wstring temp = GetTempDirectory(files_);
            places.push_back({temp, L"RTG_IO_unfiled_*.dcm"});  // put aside there by earlier versions
            places.push_back({temp, L"RTG_IO_tmp.dcm"});        // an export that was never filed
        } catch (const GeneralError&) {
        }
        std::size_t count = 0;
        std::wstring oldest;
        std::int64_t oldestAge = -1;
        std::wstring where;
        for (const Place& place : places) {
            std::size_t here = 0;
            files_.ListEntries(place.folder + place.pattern, [&](const std::wstring& name) {
                const std::wstring path = place.folder + name;
                ++here;
                const std::int64_t age = files_.FileAgeSeconds(path).value_or(0);
                if (age > oldestAge) {
                    oldestAge = age;
                    oldest = path;
                }
            });
            if (here > 0) where += (where.empty() ? L"" : L", ") + std::to_wstring(here) + L" in " + place.folder;
            count += here;
        }
        if (count == 0) {
            Add(CheckOutcome::Ok, L"unfiled images", L"none kept back");
            return;
        }
        Add(CheckOutcome::Warn, L"unfiled images",
            std::to_wstring(count) + (count == 1 ? L" image" : L" images") + L" kept back, not filed (" + where +
                L"); the oldest, " + oldest + L", is " + AgeText(oldestAge) + L" old: " + std::wstring(kUnfiledHelp));
    }

    void OtherCopies() {
        const std::vector<std::uint32_t> ids = probe_.ProgramProcesses();
        if (ids.empty()) {
            Add(CheckOutcome::Info, L"program running", L"no copy of the program runs for this user");
            return;
        }
        std::wstring list;
        for (const std::uint32_t id : ids) list += (list.empty() ? L"" : L", ") + std::to_wstring(id);
        Add(CheckOutcome::Info, L"program running",
            std::to_wstring(ids.size()) + (ids.size() == 1 ? L" copy runs" : L" copies run") +
                L" for this user (process id " + list + L")");
    }

    std::vector<CheckLine> TakeLines() { return std::move(lines_); }
    void Add(CheckOutcome outcome, std::wstring name, std::wstring detail) {
        lines_.push_back({outcome, std::move(name), std::move(detail)});
    }

private:
    void Add(CheckLine line) { lines_.push_back(std::move(line)); }

    CheckLine ClassLine(const std::wstring& name, const std::wstring& classId) {
        const Bitness own = probe_.OwnBitness();
        const std::optional<std::wstring> server = probe_.ClassServer(own, classId);
        if (!server) return NotRegistered(name, classId, probe_.ClassServer(Other(own), classId).has_value());
        if (server->empty() || !files_.PathExists(*server))
            return {CheckOutcome::Fail, name,
                    classId + L" is registered, but its file " + (server->empty() ? L"(none named)" : *server) +
                        L" is missing: reinstall the sensor vendor's software"};
        return {CheckOutcome::Ok, name, classId + L" " + *server};
    }

    CheckLine NotRegistered(const std::wstring& name, const std::wstring& what, bool inOtherView) {
        const Bitness own = probe_.OwnBitness();
        if (inOtherView) {
            const std::wstring other = BitnessText(Other(own));
            return {CheckOutcome::Fail, name,
                    what + L" is registered only for " + (own == Bitness::X64 ? L"32-bit" : L"64-bit") +
                        L" programs: install the " + other + L" build (marvessa-sirona-sensor-" + services_.version + L"-" +
                        other + L".msi) instead of this " + BitnessText(own) + L" one"};
        }
        return {CheckOutcome::Fail, name, what + L" is not registered: install the sensor vendor's software (Sirona CDR)"};
    }

    // Does what filing does in a folder of its own at the place patient folders are made, and
    // removes it again; the failing step and the system's text, or none.
    std::optional<std::wstring> TryFiling(const std::wstring& folder) {
        const std::wstring written = folder + L"check.tmp", renamed = folder + L"check-renamed.tmp";
        std::uint32_t error = probe_.CreateFolder(folder);
        if (error == 183) {  // left by a check that was stopped: start again in it
            files_.RemoveFile(written);
            files_.RemoveFile(renamed);
            error = 0;
        }
        if (error != 0) return L"a folder cannot be made at " + folder + L": " + Reason(files_, error);
        std::optional<std::wstring> failure;
        const auto step = [&](const wchar_t* what, std::uint32_t code) {
            if (!failure && code != 0) failure = std::wstring(what) + L" failed in " + folder + L": " + Reason(files_, code);
        };
        step(L"writing a file", probe_.WriteNewFile(written, "Marvessa Sirona Sensorkoppling workstation check\r\n"));
        if (!failure) step(L"flushing a file", files_.FlushFile(written));
        if (!failure) step(L"renaming a file without replacing", files_.MoveFileNoReplace(written, renamed));
        if (!failure && files_.RemoveFile(renamed) != 0) failure = L"deleting a file failed in " + folder;
        files_.RemoveFile(written);
        files_.RemoveFile(renamed);
        const std::uint32_t removeError = probe_.RemoveFolder(folder);
        if (!failure && removeError != 0)
            failure = L"removing a folder failed at " + folder + L": " + Reason(files_, removeError);
        return failure;
    }

    const CheckArguments& arguments_;
    IWorkstationProbe& probe_;
    IFileSystem& files_;
    CheckServices& services_;
    std::vector<CheckLine> lines_;
};

// The checks in the report's order.
using CheckStep = void (Checks::*)();
struct CheckRow {
    const wchar_t* name;
    CheckStep run;
};
constexpr CheckRow kChecks[] = {
    {L"program", &Checks::Program},
    {L"registration", &Checks::Registrations},
    {L"sensor objects", &Checks::Creation},
    {L"OUTDIR", &Checks::OutDir},
    {L"temporary directory", &Checks::TemporaryDirectory},
    {L"support log folder", &Checks::LogFolder},
    {L"unfiled images", &Checks::KeptBackImages},
    {L"program running", &Checks::OtherCopies},
};

}  // namespace

std::vector<CheckLine> RunWorkstationChecks(const CheckArguments& arguments, CheckServices services) {
    Checks checks(arguments, services);
    for (const CheckRow& row : kChecks) {
        try {
            (checks.*row.run)();
        } catch (const std::exception& error) {
            checks.Add(CheckOutcome::Fail, row.name, L"the check itself failed: " + ErrorMessage(error));
        }
    }
    return checks.TakeLines();
}

std::wstring BitnessText(Bitness bitness) { return bitness == Bitness::X64 ? L"x64" : L"x86"; }

std::wstring CheckReportTitle(const std::wstring& version, Bitness bitness, const LocalDateTime& now) {
    return L"Marvessa Sirona Sensorkoppling workstation check, version " + version + L" (" + BitnessText(bitness) + L"), " +
           Digits(now.year, 4) + L"-" + Digits(now.month, 2) + L"-" + Digits(now.day, 2) + L" " + Digits(now.hour, 2) +
           L":" + Digits(now.minute, 2) + L":" + Digits(now.second, 2);
}

std::wstring CheckReportFileName(const LocalDateTime& now) {
    return L"MarvessaSironaSensorCheck-" + Digits(now.year, 4) + L"-" + Digits(now.month, 2) + L"-" + Digits(now.day, 2) +
           L".log";
}

std::wstring UnfiledFolderOf(const std::wstring& logFolder) {
    constexpr std::wstring_view logs = L"Logs\\";
    std::wstring folder = logFolder;
    if (folder.size() >= logs.size() && folder.compare(folder.size() - logs.size(), logs.size(), logs) == 0)
        folder.resize(folder.size() - logs.size());
    return folder + L"Unfiled\\";
}

}  // namespace marvessa
