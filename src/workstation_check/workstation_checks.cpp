/*
 * Tries out on this workstation what the program needs and gathers the findings as report lines.
 * RunWorkstationChecks makes one Checks object and runs its methods in the order of kChecks; each
 * adds its own lines, and an exception from one becomes a failure line while the rest go on. The
 * order matters, since the folder checks leave behind the paths that the free space check reads.
 * Write access is found out by trial, with files and folders named for this run and removed again.
 * The functions at the end give the report's title, heading and file name and the place of the
 * Unfiled folder.
 */
#include "workstation_check/workstation_checks.h"

#include <algorithm>
#include <cwctype>
#include <functional>
#include <optional>

#include "app/temp_directory.h"
#include "common/general_error.h"
#include "common/text.h"
#include "store/held_files.h"
#include "support_log/logged_command_line.h"
#include "workstation_check/pe_header.h"
#include "workstation_check/unfiled_survey.h"

namespace marvessa {

namespace {

constexpr std::wstring_view kProgramFile = L"MarvessaSironaSensor.exe";
constexpr std::wstring_view kAcquisitionControlClass = L"{6C9D8966-37F2-11D5-81CB-00B0D0403E92}";
// The image data objects are made by ProgID; their class ids are whatever the vendor registered.
constexpr std::wstring_view kDataObjectProgIds[] = {L"CDRData.CDRDataFactory", L"CDRData.CDRViewSetItem"};
// The string of its own that the project's sensor simulator (tools/sensor-sim) carries in its
// version resource, and no file of the vendor's does: registered in the vendor's place, it
// answers every call the program makes, and no X-ray can be taken.
constexpr std::wstring_view kSensorSimulatorMark = L"MarvessaSensorSimulator";
// The start of every trial file and folder of the check: a name no image, patient folder or
// working file of the program can ever have. Each run adds its process id and time.
constexpr std::wstring_view kProbePrefix = L"~MarvessaSironaSensorCheck";
// A trial file or folder of another check younger than this may still be in use (a check on
// another workstation, on the same image share); an older one was left by a check that stopped.
constexpr std::int64_t kStaleProbeSeconds = 300;
// Also the divisor that SizeText takes for one GB: a different threshold here would change the
// sizes it prints.
constexpr std::uint64_t kLowFreeSpace = std::uint64_t{1} << 30;  // 1 GB
// Images wait for their own destination and patient: the program files them at that patient's
// next run with that OUTDIR.
constexpr std::wstring_view kUnfiledHelp =
    L"the program files each by itself at the next run for its patient with this OUTDIR, once the patient folder can "
    L"be written; those of a patient no longer seen here, or of an OUTDIR no longer used, by hand (see \"Unfiled "
    L"images\" in docs\\deployment.md)";
// For a destination folder whose record cannot be read, where kUnfiledHelp would promise a filing
// that may not come.
constexpr std::wstring_view kUnrecordedHelp =
    L"the program may never file them: check each and file it by hand as an image without a destination (see "
    L"\"Unfiled images\" in docs\\deployment.md)";
constexpr std::wstring_view kNoDestinationHelp =
    L"look for each in its patient's folder first (an Rtg file there of the same size and content means it is filed "
    L"already: delete it here), otherwise copy it by hand into that folder as Rtg<patient>_<n>.dcm, n one above the "
    L"highest number there, then delete it here; the patient of an unknown one is found from the image itself (see "
    L"\"Unfiled images\" in docs\\deployment.md)";
constexpr std::wstring_view kNotWholeHelp =
    L"each is a broken copy left by a run that ended abnormally (the support log names it): check that it is one (a "
    L"DICOM viewer cannot open it), then delete it (see \"Unfiled images\" in docs\\deployment.md)";
// Images a line lists by name; the rest are counted.
constexpr std::size_t kListedImagesAtMost = 20;
// ERROR_DIR_NOT_EMPTY: a folder whose last file is deleted while a scanner still has it open.
constexpr std::uint32_t kFolderNotEmpty = 145;

// Lets a failed lookup be repeated for the other kind of program, to tell "not registered" from
// "registered, but not for this build".
Bitness Other(Bitness bitness) { return bitness == Bitness::X64 ? Bitness::X86 : Bitness::X64; }

// Fills up with zeros on the left and cuts nothing: Digits(5, 2) is "05", Digits(2026, 2) is
// "2026". The value must not be negative, since the zeros would go before the sign.
std::wstring Digits(int value, std::size_t width) {
    std::wstring text = std::to_wstring(value);
    if (text.size() < width) text.insert(0, width - text.size(), L'0');
    return text;
}

// Rounds down, so a volume just short of 1 GB shows as "1023 MB" and not as the 1 GB it is warned
// for lacking. 1610612736 bytes are 1536 MB; times ten, divided by 2^30, that is 15, printed as
// "1.5 GB".
std::wstring SizeText(std::uint64_t bytes) {
    const std::uint64_t mb = bytes >> 20;
    if (mb < 1024) return std::to_wstring(mb) + L" MB";
    const std::uint64_t tenthsOfGb = bytes * 10 / kLowFreeSpace;
    return std::to_wstring(tenthsOfGb / 10) + L"." + std::to_wstring(tenthsOfGb % 10) + L" GB";
}

// One is the word for exactly 1; 0 takes the plural, as in "0 minutes".
std::wstring Counted(std::size_t count, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

std::wstring AgeText(std::int64_t seconds) {
    // A negative age, from a file dated ahead of the clock, is raised to 0 first, since the cast
    // to an unsigned type would turn it into a huge number. Whole units are cut, not rounded: 3599
    // seconds are "59 minutes".
    if (seconds < 3600) return Counted(static_cast<std::size_t>(std::max<std::int64_t>(seconds / 60, 0)), L"minute", L"minutes");
    // Hours run up to two full days: 172799 seconds are "47 hours", 172800 are "2 days".
    if (seconds < 2 * 86400) return Counted(static_cast<std::size_t>(seconds / 3600), L"hour", L"hours");
    return Counted(static_cast<std::size_t>(seconds / 86400), L"day", L"days");
}

// "C:\...\RTG_IO_unfiled_12_20261208-101500.dcm (patient 12, 7 days old); ...; and 3 more"
std::wstring ImageList(const std::vector<ListedImage>& images) {
    std::wstring list;
    for (std::size_t i = 0; i < images.size() && i < kListedImagesAtMost; ++i)
        list += (i == 0 ? L"" : L"; ") + images[i].path + L" (patient " + images[i].patient + L", " +
                AgeText(images[i].ageSeconds) + L" old)";
    // The survey sorts its lists oldest first, so the images that are merely counted here are the
    // youngest.
    if (images.size() > kListedImagesAtMost) list += L"; and " + std::to_wstring(images.size() - kListedImagesAtMost) + L" more";
    return list;
}

// The volume a path lies on, as the report names it: "C:\" for a drive, "\\server\share" for a
// share (also behind "\\?\" and "\\?\UNC\"); empty when the path names none.
std::wstring VolumeOf(std::wstring_view path) {
    // Has to be tested before the shorter "\\?\" below, which would leave "UNC\server\share" and
    // find no volume in it. Dropping 8 characters and putting "\\" in front turns
    // "\\?\UNC\srv\xray\a" into "\\srv\xray\a", which the share branch cuts to "\\srv\xray".
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return VolumeOf(L"\\\\" + std::wstring(path.substr(8)));
    if (path.rfind(L"\\\\?\\", 0) == 0) return VolumeOf(path.substr(4));
    if (path.rfind(L"\\\\", 0) == 0) {
        const std::size_t server = path.find(L'\\', 2);
        // No volume without a share: "\\srv" and "\\srv\" give an empty text, and so does a path
        // with an empty server name.
        if (server == std::wstring_view::npos || server == 2 || server + 1 == path.size()) return {};
        const std::size_t share = path.find(L'\\', server + 1);
        // When nothing follows the share, find gives npos and substr takes the whole path. The
        // result has no backslash at its end, unlike that of a drive; FreeSpace adds it.
        return std::wstring(path.substr(0, share));
    }
    // The rest of the path does not matter, so "d:x" also gives "d:\". A relative path falls
    // through to the empty result.
    if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0])) return std::wstring(path.substr(0, 2)) + L"\\";
    return {};
}

// Compares character by character without regard to case. The lengths are compared first, which
// also keeps std::equal from reading past the end of b.
bool SameText(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// The system's text for an error, on the report's one line.
std::wstring Reason(IFileSystem& files, std::uint32_t code) {
    const std::wstring text = WithoutTrailingLineBreaks(files.SystemErrorText(code));
    // A code the system has no text for still reaches the report as its number, for example
    // "system error 145".
    return text.empty() ? L"system error " + std::to_wstring(code) : text;
}

// One public method per check, apart from TakeLines and Add. They share the lines, the trial name,
// the paths found and the survey, so all checks of a run have to be called on the same object.
class Checks {
public:
    // Keeps references to both parameters, which therefore have to outlive the object. The trial
    // name is made once here, so every trial of the run bears it and RemoveStaleProbes can tell
    // this run's own from those of others.
    Checks(const CheckArguments& arguments, CheckServices& services)
        : arguments_(arguments),
          probe_(services.probe),
          files_(services.files),
          services_(services),
          probeName_(ProbeNameOfThisRun(services.files)) {}

    void Program() {
        const std::wstring program = probe_.OwnFolder() + std::wstring(kProgramFile);
        // A header that cannot be read gives one and the same failure, whether the file is absent
        // or is something other than a program.
        const std::optional<PeHeader> header = ReadPeHeader(probe_.FileStart(program, kPeHeaderBytes));
        if (!header) {
            Add(CheckOutcome::Fail, L"program", program + L" is missing or not a program: run the check from the "
                                                          L"program's folder, where it is installed beside it");
            return;
        }
        // Any machine value other than kMachineAmd64 counts as x86.
        const Bitness bitness = header->machine == kMachineAmd64 ? Bitness::X64 : Bitness::X86;
        // The later checks look up and create the sensor's classes as this process sees them; that
        // holds for the program only when both have the same bitness.
        if (bitness != probe_.OwnBitness()) {
            Add(CheckOutcome::Fail, L"program", program + L" is the " + BitnessText(bitness) + L" build, this check the " +
                                                    BitnessText(probe_.OwnBitness()) +
                                                    L" one: run the check that lies beside the program");
            return;
        }
        Add(CheckOutcome::Ok, L"program", program + L" (" + BitnessText(bitness) + L")");
    }

    // A folder that ordinary users can write lets anyone put a DLL beside the program, where
    // Windows looks first.
    void ProgramFolder() {
        const std::wstring folder = probe_.OwnFolder();
        // An administrator's trial would succeed where an ordinary user's fails, so its result
        // would say nothing about the user who takes the X-rays.
        if (probe_.RunsAsAdministrator()) {
            Add(CheckOutcome::Info, L"program folder",
                L"the check runs with administrator rights, so it cannot tell whether ordinary users can change " +
                    folder + L"; run it as the user who takes the X-rays");
            return;
        }
        RemoveStaleProbes(folder);
        const std::wstring trial = folder + probeName_;
        // The outcome is the reverse of the other trials: an error, whichever it is, means the
        // folder is protected and the check is OK.
        if (WithHeldWaitedOut([&] { return probe_.WriteNewFile(trial, "check\r\n"); }) != 0) {
            Add(CheckOutcome::Ok, L"program folder", folder + L" cannot be changed by this user");
            return;
        }
        // The result is not looked at. A file that stays behind is removed by a later check, once
        // it is older than kStaleProbeSeconds.
        WithHeldWaitedOut([&] { return files_.RemoveFile(trial); });
        Add(CheckOutcome::Warn, L"program folder",
            folder + L" can be written by this user, who is no administrator: a DLL put there would be loaded by the "
                     L"program and the sensor vendor's components, and the program itself could be replaced; install "
                     L"it with its installer (under Program Files), not from a zip into a user's folder");
    }

    void Registrations() {
        // The control is looked up by its fixed class id; the data objects go from ProgID to class
        // id first and then through the same ClassLine.
        Add(ClassLine(L"acquisition control", std::wstring(kAcquisitionControlClass)));
        for (const std::wstring_view progId : kDataObjectProgIds) {
            const std::wstring name(progId);
            const std::optional<std::wstring> classId = probe_.ProgIdClass(probe_.OwnBitness(), progId);
            if (classId) {
                Add(ClassLine(name, *classId));
            } else {
                // The class id found for the other bitness is of no use to this one; what counts
                // is whether there is one, since that decides which advice NotRegistered gives.
                Add(NotRegistered(name, name, probe_.ProgIdClass(Other(probe_.OwnBitness()), progId).has_value()));
            }
        }
    }

    void Creation() {
        // Only a GeneralError becomes the "sensor objects" failure. Another exception goes up to
        // RunWorkstationChecks, which reports it as a failure of the check itself.
        try {
            std::unique_ptr<IAcquisitionControl> control = services_.vendor.CreateAcquisitionControl();
            control->SetAutoAcquire(false);
            control->SetUSBAutoDetect(true);
            control->SetTwelveBitAcquisition(true);
            // Released here, inside the try, before the data objects are created.
            control.reset();
            // The results of these two calls are not kept: that they return without a GeneralError
            // is the whole test.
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
        // A rejected PNR= ends the check before OUTDIR is looked at, since the program would take
        // no image anyway. outDirReached_ then stays false, and the free space check leaves OUTDIR
        // out.
        if (arguments_.invalidPnr) {
            // The value may be a personal identity number or a name, so the report gives its
            // length and nothing else.
            const std::size_t length = arguments_.invalidPnr->size();
            Add(CheckOutcome::Fail, L"PNR", L"the value of PNR= (" + std::to_wstring(length) +
                                                (length == 1 ? L" character" : L" characters") +
                                                L", not shown) is no patient number: the program shows \"Invalid "
                                                L"parameter!\" and takes no image; pass digits, at most 2147483647");
            return;
        }
        if (!arguments_.outDir) {
            Add(CheckOutcome::Fail, L"OUTDIR", L"not given: pass the practice program's command line (for example "
                                                L"OUTDIR=D:\\Xray\\); without it the program warns at every start and "
                                                L"keeps every image waiting in its Unfiled folder");
            return;
        }
        const std::wstring& outDir = *arguments_.outDir;
        // The empty text is ruled out here, before anything is done with the folder; outDir.back()
        // below depends on it.
        if (outDir.empty() || !files_.DirectoryExists(outDir)) {
            Add(CheckOutcome::Fail, L"OUTDIR", L"\"" + outDir + L"\" does not exist or is not a folder: the program "
                                                L"would warn at every start and keep every image waiting in its Unfiled folder "
                                                L"until the folder can be reached");
            return;
        }
        Add(CheckOutcome::Ok, L"OUTDIR", outDir + L" exists");
        // Set as soon as the folder exists, before the writing is tried, so its free space is
        // reported even when the trial fails.
        outDirReached_ = true;

        // Without a PNR= the example path uses patient 12.
        const std::wstring patient = arguments_.patientNr ? std::to_wstring(*arguments_.patientNr) : L"12";
        if (outDir.back() != L'\\' && outDir.back() != L'/') {
            Add(CheckOutcome::Warn, L"OUTDIR ends in \\",
                L"no: the patient folder is OUTDIR followed by the number, so patient " + patient + L"'s images would go to " +
                    outDir + patient + L"\\, beside " + outDir + L", not inside it; end OUTDIR with \\");
        } else {
            Add(CheckOutcome::Ok, L"OUTDIR ends in \\", L"patient " + patient + L"'s images go to " + outDir + patient + L"\\");
        }

        // Where patient folders are made: OUTDIR is their prefix.
        RemoveStaleProbes(outDir);
        // Joined the way a patient folder is, without adding a separator. For OUTDIR=D:\Xray the
        // trial is thus made in D:\, just where the patient folders would be made.
        const std::wstring probeFolder = outDir + probeName_ + L"\\";
        const std::optional<std::wstring> failure = TryFiling(probeFolder);
        if (failure) {
            Add(CheckOutcome::Fail, L"OUTDIR writable", *failure + L": images cannot be filed there; give this user the "
                                                                   L"right to list, create folders and files, write and "
                                                                   L"rename there");
        } else {
            Add(CheckOutcome::Ok, L"OUTDIR writable",
                L"a folder made, a file written, flushed, renamed without replacing and deleted in " + probeFolder);
        }
    }

    // Where the sensor's images are exported and where an image waits that could not be filed.
    void Unfiled() {
        const std::wstring logFolder = probe_.LogFolder();
        if (logFolder.empty()) {
            Add(CheckOutcome::Fail, L"Unfiled folder",
                L"none (LOCALAPPDATA is not set): an image that cannot be filed has nowhere to wait");
            return;
        }
        const std::wstring unfiled = UnfiledFolderOf(logFolder);
        // Kept before the folder is made or tried, so FreeSpace reports its volume even when this
        // check fails.
        unfiled_ = unfiled;
        // The Unfiled folder itself is really created and stays; what is removed again is the
        // trial folder inside it.
        if (!files_.CreateDirectoryPath(unfiled)) {
            Add(CheckOutcome::Fail, L"Unfiled folder", unfiled + L" cannot be made: " + UnfiledFolderConsequence());
            return;
        }
        RemoveStaleProbes(unfiled);
        const std::wstring probeFolder = unfiled + probeName_ + L"\\";
        if (const std::optional<std::wstring> failure = TryFiling(probeFolder)) {
            Add(CheckOutcome::Fail, L"Unfiled folder", *failure + L": " + UnfiledFolderConsequence());
            return;
        }
        Add(CheckOutcome::Ok, L"Unfiled folder",
            L"a folder made, a file written, flushed, renamed without replacing and deleted in " + probeFolder);
    }

    void TemporaryDirectory() {
        std::wstring temp;
        try {
            temp = GetTempDirectory(files_);
        } catch (const GeneralError& error) {
            // A warning at most, here and below, because the program exports to %TEMP% only when
            // the Unfiled folder fails it.
            Add(CheckOutcome::Warn, L"temporary directory", error.Message() + L": " + std::wstring(kTempUse));
            return;
        }
        // Left empty when the directory cannot be found; FreeSpace then has no %TEMP% to report.
        temp_ = temp;
        RemoveStaleProbes(temp);
        const std::wstring probe = temp + probeName_;
        const std::uint32_t error = WithHeldWaitedOut([&] { return probe_.WriteNewFile(probe, "check\r\n"); });
        if (error != 0) {
            Add(CheckOutcome::Warn, L"temporary directory",
                L"a file cannot be written in " + temp + L": " + Reason(files_, error) + L" " + std::wstring(kTempUse));
            return;
        }
        WithHeldWaitedOut([&] { return files_.RemoveFile(probe); });
        Add(CheckOutcome::Ok, L"temporary directory", temp + L" is writable");
    }

    // Every volume an image passes through: exported into Unfiled (or %TEMP%), filed in OUTDIR.
    void FreeSpace() {
        // A volume as VolumeOf names it, and what lies on it, joined for the report as in
        // "Unfiled, %TEMP%".
        struct Volume {
            std::wstring name;
            std::wstring uses;
        };
        std::vector<Volume> volumes;
        // Gathers the paths by volume, so that each volume gets one line. OUTDIR on D: with
        // Unfiled on C: and %TEMP% on c: makes two: "D:\" (OUTDIR) and "C:\" (Unfiled, %TEMP%), in
        // the spelling met first.
        const auto use = [&](const std::wstring& path, const wchar_t* what) {
            const std::wstring volume = VolumeOf(path);
            // A path without a drive or share has no volume to ask about and gets no line.
            if (volume.empty()) return;
            for (Volume& known : volumes) {
                if (SameText(known.name, volume)) {
                    known.uses += std::wstring(L", ") + what;
                    return;
                }
            }
            volumes.push_back({volume, what});
        };
        // Each path is used only if its own check found it. outDirReached_ also means that outDir
        // has a value, so it may be dereferenced.
        if (outDirReached_) use(*arguments_.outDir, L"OUTDIR");
        if (!unfiled_.empty()) use(unfiled_, L"Unfiled");
        if (!temp_.empty()) use(temp_, L"%TEMP%");
        for (const Volume& volume : volumes) {
            const std::wstring name = L"free space " + volume.name;
            // VolumeOf ends a drive in a backslash but not a share; the space is asked for with
            // one in both cases.
            const std::wstring root = volume.name.back() == L'\\' ? volume.name : volume.name + L"\\";
            const std::optional<VolumeSpace> space = probe_.Space(root);
            // A total of zero is taken as no answer: without this test such a server would be
            // warned about as having 0 MB free.
            if (!space || space->totalBytes == 0) {
                Add(CheckOutcome::Info, name,
                    L"not reported by " + volume.name + L" (" + volume.uses +
                        L"; some file servers give no sizes): keep an eye on its free space on the server");
            } else if (space->freeBytes < kLowFreeSpace) {
                Add(CheckOutcome::Warn, name,
                    L"only " + SizeText(space->freeBytes) + L" free on " + volume.name + L" (" + volume.uses +
                        L"; an image takes about 3 MB): make room");
            } else {
                Add(CheckOutcome::Ok, name, SizeText(space->freeBytes) + L" free (" + volume.uses + L")");
            }
        }
    }

    // Images that wait in Unfiled, and %TEMP%, go with a profile that Windows deletes at log-off.
    void UserProfile() {
        // The middle of the three failure texts below: each says why the profile does not last,
        // then this, then what to do.
        const std::wstring lost = L": kept-back images would be lost with it, since the program's Unfiled folder "
                                  L"and %TEMP% lie in the profile; ";
        // Each known kind returns from its case, so the warning after the switch is reached only
        // when the kind is unknown. A kind added to ProfileFate also ends there until it gets a
        // case of its own.
        switch (probe_.UserProfile()) {
            case ProfileFate::Kept:
                Add(CheckOutcome::Ok, L"user profile", L"kept after log-off, with the Unfiled folder in it");
                return;
            case ProfileFate::Temporary:
                Add(CheckOutcome::Fail, L"user profile",
                    L"temporary: Windows could not load this user's own profile and deletes this one at log-off" + lost +
                        L"log off, and find out from the system's event log why the user's profile did not load");
                return;
            case ProfileFate::Mandatory:
                Add(CheckOutcome::Fail, L"user profile",
                    L"mandatory: Windows discards its changes at log-off" + lost +
                        L"let this user keep %LOCALAPPDATA% (a profile of the user's own)");
                return;
            case ProfileFate::DeletedAtLogOff:
                Add(CheckOutcome::Fail, L"user profile",
                    L"roaming, and its copy on this workstation is deleted at log-off (a policy)" + lost +
                        L"exempt this workstation from that policy");
                return;
            case ProfileFate::Unknown: break;
        }
        Add(CheckOutcome::Warn, L"user profile",
            L"its kind cannot be read: if Windows deletes it at log-off (a temporary, mandatory or non-persistent "
            L"profile), kept-back images would be lost with the Unfiled folder in it");
    }

    void LogFolder() {
        const std::wstring folder = probe_.LogFolder();
        if (folder.empty()) {
            Add(CheckOutcome::Warn, L"support log folder", L"none (LOCALAPPDATA is not set): the program keeps no log");
            return;
        }
        // The result is left aside because the trial file decides: if the folder could not be
        // made, writing into it fails and gives the reason.
        files_.CreateDirectoryPath(folder);
        RemoveStaleProbes(folder);
        const std::wstring probe = folder + probeName_;
        const std::uint32_t error = WithHeldWaitedOut([&] { return probe_.WriteNewFile(probe, "check\r\n"); });
        if (error != 0) {
            Add(CheckOutcome::Warn, L"support log folder", folder + L" cannot be written: " + Reason(files_, error) +
                                                               L" The program works, but keeps no log.");
            return;
        }
        WithHeldWaitedOut([&] { return files_.RemoveFile(probe); });
        Add(CheckOutcome::Ok, L"support log folder", folder + L" is writable");
    }

    // The images that wait in each destination's folder, for the program to file them.
    void KeptBackImages() {
        // The survey lists only destinations with at least one image, so an empty list means that
        // nothing waits. Each entry gets a line of its own, under the same check name.
        const UnfiledSurvey& survey = Survey();
        if (survey.destinations.empty()) {
            Add(CheckOutcome::Ok, L"unfiled images", L"none kept back");
            return;
        }
        for (const DestinationImages& waiting : survey.destinations) {
            const std::wstring kept = Counted(waiting.count, L"image", L"images") + L" kept back";
            const std::wstring oldest =
                L"; the oldest, " + waiting.oldest + L", is " + AgeText(waiting.oldestAgeSeconds) + L" old: ";
            // Without a readable record nobody can say which OUTDIR the images belong to, so the
            // line names the waiting folder and advises filing by hand.
            if (!waiting.destination) {
                Add(CheckOutcome::Warn, L"unfiled images",
                    kept + L" for a destination that " + waiting.folder +
                        L" does not record (its destination.txt is missing or cannot be read), not filed" + oldest +
                        std::wstring(kUnrecordedHelp));
                continue;
            }
            Add(CheckOutcome::Warn, L"unfiled images",
                kept + L" for " + *waiting.destination + L", not filed" + oldest + std::wstring(kUnfiledHelp));
        }
    }

    // Images that carry no destination: the program never files them.
    void WithoutDestination() {
        const std::vector<ListedImage>& images = Survey().withoutDestination;
        if (images.empty()) {
            Add(CheckOutcome::Ok, L"no destination", L"no image kept without a destination");
            return;
        }
        Add(CheckOutcome::Warn, L"no destination",
            Counted(images.size(), L"image", L"images") + L" kept without a destination, which the program never files: " +
                ImageList(images) + L": " + std::wstring(kNoDestinationHelp));
    }

    // Copies left by a run that ended abnormally that are not whole DICOM files.
    void NotWholeImages() {
        const std::vector<ListedImage>& images = Survey().notWhole;
        if (images.empty()) {
            Add(CheckOutcome::Ok, L"not whole images", L"none set aside");
            return;
        }
        Add(CheckOutcome::Warn, L"not whole images",
            Counted(images.size(), L"image", L"images") +
                L" set aside as not whole, which the program never files or announces: " + ImageList(images) + L": " +
                std::wstring(kNotWholeHelp));
    }

    void OtherCopies() {
        // Information in both cases, so a running copy does not change the exit code. It matters
        // to the reader because the survey leaves out images that such a copy is working on.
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

    // Moves the lines out of the object, so it is called once, after the last check.
    std::vector<CheckLine> TakeLines() { return std::move(lines_); }
    // Public because RunWorkstationChecks uses it too, for a check that threw; the overload below
    // takes lines that ClassLine or NotRegistered have already put together.
    void Add(CheckOutcome outcome, std::wstring name, std::wstring detail) {
        lines_.push_back({outcome, std::move(name), std::move(detail)});
    }

private:
    void Add(CheckLine line) { lines_.push_back(std::move(line)); }

    static constexpr std::wstring_view kTempUse =
        L"the program exports an image there only when its Unfiled folder cannot be written, but other programs need "
        L"it too: give this user the right to write there";

    // "~MarvessaSironaSensorCheck-4242-20261215090507.tmp": no other run has it, so a file
    // left by an earlier run is never in the way.
    static std::wstring ProbeNameOfThisRun(IFileSystem& files) {
        const LocalDateTime now = files.Now();
        return std::wstring(kProbePrefix) + L"-" + std::to_wstring(files.ProcessId()) + L"-" + Digits(now.year, 4) +
               Digits(now.month, 2) + Digits(now.day, 2) + Digits(now.hour, 2) + Digits(now.minute, 2) +
               Digits(now.second, 2) + L".tmp";
    }

    // Up to and including the last separator of either kind: "D:\Xray" gives "D:\", "D:\Xray\"
    // gives itself, and a name without a separator gives an empty text.
    static std::wstring FolderPart(const std::wstring& path) {
        const std::size_t slash = path.find_last_of(L"\\/");
        return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    }

    std::wstring UnfiledFolderConsequence() const {
        return L"an image that cannot be filed has nowhere to wait, and the program exports images to %TEMP% instead; "
               L"give this user the right to write in %LOCALAPPDATA%";
    }

    // What waits in the Unfiled folder and %TEMP%, looked through once for the checks that
    // report it.
    const UnfiledSurvey& Survey() {
        // Filled at the first call, so the three image checks speak of the same moment and may
        // come in any order. If the survey throws, survey_ stays empty and the next of them tries
        // again.
        if (!survey_) {
            const std::wstring logFolder = probe_.LogFolder();
            std::wstring temp;
            try {
                // An error leaves temp empty, which the survey takes as "none known" and skips;
                // TemporaryDirectory is the check that reports it.
                temp = GetTempDirectory(files_);
            } catch (const GeneralError&) {
            }
            survey_ = SurveyUnfiledImages(files_, probe_, logFolder.empty() ? L"" : UnfiledFolderOf(logFolder), temp);
        }
        return *survey_;
    }

    // A step retried while a file is held by someone else, for as long as the program waits.
    std::uint32_t WithHeldWaitedOut(const std::function<std::uint32_t()>& step) { return RetriedWhileHeld(files_, step); }

    // Removes the trial files and folders that earlier checks left where this run makes its
    // own (at + a trial name: at is a folder ending in "\", or OUTDIR as given). One that was
    // stopped, or whose file a scanner held, leaves them; one young enough may be another
    // check's at work and is left alone. Failures are ignored: this run's trial has a name of
    // its own, so a leftover is never in its way.
    void RemoveStaleProbes(const std::wstring& at) {
        // For at = "D:\Xray" the folder is "D:\", the pattern starts with "D:\Xray~" and ownName
        // with "Xray~". The listing gives bare names, so ownName has to carry that "Xray" to
        // match, and paths are built as folder + name.
        const std::wstring folder = FolderPart(at);
        if (folder.empty()) return;
        const std::wstring pattern = at + std::wstring(kProbePrefix) + L"*";
        const std::wstring ownName = (at + probeName_).substr(folder.size());
        const auto youngerThanStale = [&](const std::wstring& path) {
            const std::optional<std::int64_t> age = files_.FileAgeSeconds(path);
            // An age that cannot be read does not count as young, so the removal is tried.
            return age && *age < kStaleProbeSeconds;
        };
        // The listing may also give the entries "." and "..", which must not be touched any more
        // than this run's own trial.
        const auto isOwn = [&](const std::wstring& name) { return name == ownName || name == L"." || name == L".."; };
        for (const std::wstring& name : probe_.FolderNames(pattern)) {
            if (isOwn(name)) continue;
            // A folder is as young as the youngest of itself and its files.
            const std::wstring inner = folder + name + L"\\";
            // The names are gathered first and the files deleted afterwards, so the folder does
            // not change while it is being listed.
            std::vector<std::wstring> leftovers;
            files_.ListEntries(inner + L"*", [&](const std::wstring& file) {
                if (file != L"." && file != L"..") leftovers.push_back(file);
            });
            bool young = youngerThanStale(folder + name);
            // One young file is enough to keep the whole folder: another check may still be
            // between two steps of its trial.
            for (const std::wstring& file : leftovers) young = young || youngerThanStale(inner + file);
            if (young) continue;
            for (const std::wstring& file : leftovers) files_.RemoveFile(inner + file);
            // Works on an emptied folder only. One level is enough, since TryFiling puts nothing
            // but files into its trial folder.
            probe_.RemoveFolder(inner);
        }
        std::vector<std::wstring> files;
        files_.ListEntries(pattern, [&](const std::wstring& name) {
            if (!isOwn(name) && !youngerThanStale(folder + name)) files.push_back(name);
        });
        for (const std::wstring& name : files) files_.RemoveFile(folder + name);
    }

    CheckLine ClassLine(const std::wstring& name, const std::wstring& classId) {
        const Bitness own = probe_.OwnBitness();
        const std::optional<std::wstring> server = probe_.ClassServer(own, classId);
        // Not found for this bitness, so the other is asked before the advice is chosen: the
        // vendor's software may be there and merely need the other build of the program.
        if (!server) return NotRegistered(name, classId, probe_.ClassServer(Other(own), classId).has_value());
        // Registration alone proves little, since the entry can outlive the file. This comes
        // before the version resource is read, which needs the file.
        if (server->empty() || !files_.PathExists(*server))
            return {CheckOutcome::Fail, name,
                    classId + L" is registered, but its file " + (server->empty() ? L"(none named)" : *server) +
                        L" is missing: reinstall the sensor vendor's software"};
        // The check of the sensor objects cannot notice the simulator, since it answers the
        // program's calls like the real software; its mark in the file tells it apart.
        if (probe_.VersionString(*server, kSensorSimulatorMark))
            return {CheckOutcome::Fail, name,
                    classId + L" " + *server +
                        L": the sensor simulator for tests is registered in place of the vendor's software: no real "
                        L"X-ray can be taken; unregister it as an administrator with regsvr32 /u \"" + *server +
                        L"\" (with regsvr32 /u /n /i:user \"" + *server +
                        L"\" as the user who registered it for that user alone), then install or repair the sensor "
                        L"vendor's software"};
        return {CheckOutcome::Ok, name, classId + L" " + *server};
    }

    // The parameter name is the check's name on the line, what is the class id or ProgID that was
    // looked for. On an x64 check with inOtherView set, the text says "only for 32-bit programs"
    // and advises the x86 build.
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

    // Does what filing does in a folder of its own, named for this run, and removes it again;
    // every step waits out a file held by someone else as the program does. The failing step
    // and the system's text, or none.
    std::optional<std::wstring> TryFiling(const std::wstring& folder) {
        const std::wstring written = folder + L"check.tmp", renamed = folder + L"check-renamed.tmp";
        const std::uint32_t error = WithHeldWaitedOut([&] { return probe_.CreateFolder(folder); });
        // Nothing has been made yet, so there is nothing to clean up and the function can return
        // at once.
        if (error != 0) return L"a folder cannot be made at " + folder + L": " + Reason(files_, error);
        std::optional<std::wstring> failure;
        const auto step = [&](const wchar_t* what, const std::function<std::uint32_t()>& call) {
            // After the first failure the remaining steps are skipped, so the report names the
            // step that went wrong and not those that failed because of it.
            if (failure) return;
            const std::uint32_t code = WithHeldWaitedOut(call);
            if (code != 0) failure = std::wstring(what) + L" failed in " + folder + L": " + Reason(files_, code);
        };
        step(L"writing a file",
             [&] { return probe_.WriteNewFile(written, "Marvessa Sirona Sensorkoppling workstation check\r\n"); });
        step(L"flushing a file", [&] { return files_.FlushFile(written); });
        // The rename is tried by itself because a user may be allowed to write a file and still
        // not to rename it.
        step(L"renaming a file without replacing", [&] { return files_.MoveFileNoReplace(written, renamed); });
        step(L"deleting a file", [&] { return files_.RemoveFile(renamed); });
        if (failure) {  // whatever is left of the trial
            // Which of the two names exists depends on the step that failed, so both are tried and
            // the results ignored.
            WithHeldWaitedOut([&] { return files_.RemoveFile(written); });
            WithHeldWaitedOut([&] { return files_.RemoveFile(renamed); });
        }
        // A deleted file that a scanner still has open keeps its folder from going until it
        // lets go: waited out like a held file.
        std::uint32_t removeError = probe_.RemoveFolder(folder);
        const std::uint64_t start = files_.Milliseconds();
        // A loop of its own, because kFolderNotEmpty has to be waited out here as well as a held
        // file. It tries again after each pause until kHeldFileWaitMilliseconds have passed, then
        // keeps the last error.
        while ((IsHeldByAnother(removeError) || removeError == kFolderNotEmpty) &&
               files_.Milliseconds() - start < kHeldFileWaitMilliseconds) {
            files_.Pause(kHeldFileRetryPauseMilliseconds);
            removeError = probe_.RemoveFolder(folder);
        }
        // An earlier failure is not overwritten: a folder that will not go is reported only when
        // every step before it succeeded.
        if (!failure && removeError != 0)
            failure = L"removing a folder failed at " + folder + L": " + Reason(files_, removeError);
        return failure;
    }

    const CheckArguments& arguments_;
    IWorkstationProbe& probe_;
    IFileSystem& files_;
    CheckServices& services_;
    const std::wstring probeName_;
    // True once OutDir has found the folder to exist, whether or not it can be written.
    bool outDirReached_ = false;
    std::wstring unfiled_, temp_;  // found by their checks, for the free space
    // Empty until Survey() is first called.
    std::optional<UnfiledSurvey> survey_;
    std::vector<CheckLine> lines_;
};

// The checks in the report's order.
using CheckStep = void (Checks::*)();
// The name is used only for the line of a check that threw; the lines a check adds itself carry
// names of their own.
struct CheckRow {
    const wchar_t* name;
    CheckStep run;
};
// OUTDIR, Unfiled folder and temporary directory have to stand before free space, which would
// otherwise find their paths unset and leave those volumes out without a word.
constexpr CheckRow kChecks[] = {
    {L"program", &Checks::Program},
    {L"program folder", &Checks::ProgramFolder},
    {L"registration", &Checks::Registrations},
    {L"sensor objects", &Checks::Creation},
    {L"OUTDIR", &Checks::OutDir},
    {L"Unfiled folder", &Checks::Unfiled},
    {L"temporary directory", &Checks::TemporaryDirectory},
    {L"free space", &Checks::FreeSpace},
    {L"user profile", &Checks::UserProfile},
    {L"support log folder", &Checks::LogFolder},
    {L"unfiled images", &Checks::KeptBackImages},
    {L"no destination", &Checks::WithoutDestination},
    {L"not whole images", &Checks::NotWholeImages},
    {L"program running", &Checks::OtherCopies},
};

}  // namespace

std::vector<CheckLine> RunWorkstationChecks(const CheckArguments& arguments, CheckServices services) {
    // Checks keeps a reference to services, which is this function's own copy and lives until the
    // lines have been taken.
    Checks checks(arguments, services);
    for (const CheckRow& row : kChecks) {
        try {
            (checks.*row.run)();
        } catch (const std::exception& error) {
            // Lines that the check added before it threw stay in the report, ahead of this one.
            checks.Add(CheckOutcome::Fail, row.name, L"the check itself failed: " + ErrorMessage(error));
        }
    }
    return checks.TakeLines();
}

// Also part of the installer's file name in the advice of NotRegistered, so a changed text here
// would name a file that does not exist.
std::wstring BitnessText(Bitness bitness) { return bitness == Bitness::X64 ? L"x64" : L"x86"; }

std::wstring CheckReportTitle(const std::wstring& version, Bitness bitness, const LocalDateTime& now) {
    // The time is padded to fixed widths: five past nine and seven seconds is "09:05:07".
    return L"Marvessa Sirona Sensorkoppling workstation check, version " + version + L" (" + BitnessText(bitness) + L"), " +
           Digits(now.year, 4) + L"-" + Digits(now.month, 2) + L"-" + Digits(now.day, 2) + L" " + Digits(now.hour, 2) +
           L":" + Digits(now.minute, 2) + L":" + Digits(now.second, 2);
}

std::wstring CheckReportHeading(const std::wstring& version, Bitness bitness, const LocalDateTime& now,
                                std::wstring_view commandLine) {
    // The command line goes through LoggedCommandLine, so arguments the program does not read are
    // counted and not shown. The two lines are joined by CR LF, with none at the end.
    return CheckReportTitle(version, bitness, now) + L"\r\ncommand line: " + LoggedCommandLine(commandLine);
}

std::wstring CheckReportFileName(const LocalDateTime& now) {
    // Prefix and extension have to keep fitting kCheckReportFilePattern in check_report_file.h,
    // which describes the daily files. An example is "MarvessaSironaSensorCheck-2026-12-05.log".
    return L"MarvessaSironaSensorCheck-" + Digits(now.year, 4) + L"-" + Digits(now.month, 2) + L"-" + Digits(now.day, 2) +
           L".log";
}

std::wstring UnfiledFolderOf(const std::wstring& logFolder) {
    constexpr std::wstring_view logs = L"Logs\\";
    std::wstring folder = logFolder;
    // Replaces a last folder "Logs\" by "Unfiled\", so "C:\M\Logs\" gives "C:\M\Unfiled\"; for a
    // folder with another ending, Unfiled goes inside it. The comparison minds case, and the
    // length is tested first because the subtraction would wrap for a shorter text. Callers rule
    // out an empty logFolder, which would give the relative path "Unfiled\".
    if (folder.size() >= logs.size() && folder.compare(folder.size() - logs.size(), logs.size(), logs) == 0)
        folder.resize(folder.size() - logs.size());
    return folder + L"Unfiled\\";
}

}  // namespace marvessa
