#include "filing/unfiled_images.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "filing/unfiled_layout.h"
#include "app/temp_directory.h"
#include "common/general_error.h"
#include "common/int_reading.h"
#include "common/name_case.h"
#include "common/text.h"
#include "filing/run_liveness.h"
#include "filing/whole_dicom.h"
#include "store/held_files.h"
#include "store/image_names.h"

namespace marvessa {

namespace {

constexpr int kNameTries = 1000;
constexpr std::uint32_t kFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE
constexpr std::uint32_t kWriteFault = 29;     // ERROR_WRITE_FAULT: a copy that is not whole
// What the program's runs and earlier versions leave in the temporary directory: one listing
// finds it all (working images, earlier versions' kept-back images "RTG_IO_unfiled_*.dcm" and
// their shared temporary image).
constexpr std::wstring_view kTempLeftoversPattern = L"RTG_IO_*";
constexpr std::wstring_view kEarlierUnfiledPrefix = L"RTG_IO_unfiled_";
constexpr std::wstring_view kImageExtension = L".dcm";

bool IsEarlierUnfiledName(std::wstring_view name) {
    return name.size() > kEarlierUnfiledPrefix.size() + kImageExtension.size() &&
           SameNameIgnoringCase(name.substr(0, kEarlierUnfiledPrefix.size()), kEarlierUnfiledPrefix) &&
           SameNameIgnoringCase(name.substr(name.size() - kImageExtension.size()), kImageExtension);
}

// Holds the lock for one scope, once Acquire gave it.
class HeldLock {
public:
    explicit HeldLock(IInstanceLock& lock) : lock_(lock) {}
    ~HeldLock() { lock_.Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    IInstanceLock& lock_;
};

std::wstring NumberedName(const std::wstring& stem, int n) {
    return stem + (n > 1 ? L"_" + std::to_wstring(n) : L"") + L".dcm";
}

std::wstring StampedName(const std::wstring& folder, std::wstring_view prefix, const std::wstring& patient,
                         const LocalDateTime& time, int n) {
    wchar_t stamp[32];
    std::swprintf(stamp, std::size(stamp), L"%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return NumberedName(folder + std::wstring(prefix) + patient + L"_" + stamp, n);
}

// The largest image the check of wholeness reads; a larger one is not taken for an X-ray.
constexpr std::uint64_t kLargestImageBytes = 512ull * 1024 * 1024;

using AsideName = std::wstring (*)(const std::wstring&, const std::wstring&, const LocalDateTime&, int);

bool OnOneVolume(const std::wstring& first, const std::wstring& second) {
    return SameNameIgnoringCase(DiscName(first), DiscName(second));
}

// The name an image moved to target from another volume is copied under first.
std::wstring MovingPath(const std::wstring& target) {
    const std::size_t slash = target.rfind(L'\\') + 1;
    return target.substr(0, slash) + std::wstring(kMovingPrefix) + target.substr(slash);
}

// Moves path to target, never replacing a file. Across volumes a move is a copy, which a kill or
// a power cut can cut short: the copy is made under a name no image has (kMovingPrefix), flushed,
// checked against its source's size and only then renamed to target, so a half image never lies
// under an image's name. The source then goes as a move's would (a source that cannot be
// deleted stays, as MoveFileNoReplace leaves it). 0 on success, else the system's error code.
std::uint32_t MoveWhole(IFileSystem& files, const std::wstring& path, const std::wstring& target) {
    if (OnOneVolume(path, target)) return RetriedWhileHeld(files, [&] { return files.MoveFileNoReplace(path, target); });
    const std::wstring moving = MovingPath(target);
    files.RemoveFile(moving);  // what an earlier move of this name left when it was cut short
    std::uint32_t error = RetriedWhileHeld(files, [&] { return files.CopyFileNoOverwrite(path, moving); });
    if (error == 0) error = RetriedWhileHeld(files, [&] { return files.FlushFile(moving); });
    if (error == 0 && files.FileSize(moving) != files.FileSize(path)) error = kWriteFault;
    if (error == 0) error = RetriedWhileHeld(files, [&] { return files.MoveFileNoReplace(moving, target); });
    if (error != 0) {
        files.RemoveFile(moving);
        return error;
    }
    RetriedWhileHeld(files, [&] { return files.RemoveFile(path); });
    return 0;
}

// Whether no image lies under target's name in any state: waiting, claimed, filed or announced
// (each that name with an ending after it) or on its way in from another volume. An image
// claimed or filed under a name that is given again could never be given back or recorded.
bool NameFree(IFileSystem& files, const std::wstring& target) {
    bool taken = false;
    files.ListEntries(target + L"*", [&taken](const std::wstring&) { taken = true; });
    return !taken && !files.PathExists(MovingPath(target));
}

MovedAside MoveAside(IFileSystem& files, const std::wstring& path, const std::wstring& folder,
                     const std::wstring& patient, AsideName name) {
    const LocalDateTime now = files.Now();
    MovedAside moved;
    for (int n = 1; n <= kNameTries; ++n) {
        const std::wstring target = name(folder, patient, now, n);
        if (!NameFree(files, target)) continue;
        moved.error = MoveWhole(files, path, target);
        if (moved.error == 0) {
            moved.keptAs = target;
            break;
        }
        if (!IsNameTaken(moved.error)) return moved;
    }
    if (moved.keptAs.empty() || !files.PathExists(path)) return moved;
    // Moved across volumes as a copy, and the source stayed: it goes once it is seen to be the
    // same image, so the image is never kept back twice.
    moved.originalLeft = !SameContentWaitingOutHolds(files, path, moved.keptAs) ||
                         RetriedWhileHeld(files, [&] { return files.RemoveFile(path); }) != 0;
    return moved;
}

bool IsDigits(std::wstring_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

bool IsLeftOriginal(const std::vector<LeftOriginal>& leftOriginals, const std::wstring& path) {
    return std::any_of(leftOriginals.begin(), leftOriginals.end(),
                       [&path](const LeftOriginal& left) { return left.original == path; });
}

// Keeps the image at path in the unfiled folder and reports it; an original left behind by a
// copy across volumes is remembered. False when it could not be moved.
bool PutAside(IFileSystem& files, const std::wstring& path, const std::wstring& unfiledFolder,
              const std::wstring& patient, std::vector<LeftOriginal>& leftOriginals, const LeftoverReports& reports,
              const std::wstring& what, std::uint32_t& error) {
    const MovedAside moved = MoveAsUnfiled(files, path, unfiledFolder, patient);
    error = moved.error;
    if (moved.keptAs.empty()) return false;
    reports.log(what + L" kept as " + moved.keptAs);
    reports.keptBack(moved.keptAs);
    if (moved.originalLeft) {
        reports.log(L"The original " + path + L" could not be deleted after it was copied; it is deleted later");
        leftOriginals.push_back({path, moved.keptAs});
    }
    return true;
}

// Where the image at path of patient lies with the same bytes already, when it does: in any
// state in a destination's folder of one of unfiledFolders (its run moved it there from the
// temporary directory, to be filed from there, and ended before the original went), or filed in
// the patient folder of a destination one of those folders records (moved there, and filed and
// announced since). Empty when it lies in neither; cannotTell is then set when some copy could
// not be compared or some folder not be read (held, or the server away for a moment).
std::optional<std::wstring> WhereItLiesAlready(IFileSystem& files, const std::wstring& path, const std::wstring& patient,
                                               const std::vector<std::wstring>& unfiledFolders, bool& cannotTell) {
    cannotTell = false;
    const std::optional<std::uint64_t> size = files.FileSize(path);
    if (!size) {
        cannotTell = files.PathExists(path);
        return std::nullopt;
    }
    const auto sameIn = [&](const std::wstring& folder, const wchar_t* pattern) -> std::optional<std::wstring> {
        std::vector<std::wstring> entries;
        const std::uint32_t listed =
            files.ListEntriesOrError(folder + pattern, [&](const std::wstring& name) { entries.push_back(folder + name); });
        if (listed != 0 && IsTransientServerError(listed)) cannotTell = true;
        for (const std::wstring& entry : entries) {
            if (files.FileSize(entry) != size) continue;
            bool same = false;
            const std::uint32_t error = RetriedWhileHeld(files, [&] { return files.CompareContent(path, entry, same); });
            if (error == 0 && same) return entry;
            if (error != 0) cannotTell = true;
        }
        return std::nullopt;
    };
    for (const std::wstring& unfiled : unfiledFolders) {
        std::vector<std::wstring> folders;
        files.ListEntries(unfiled + L"D*", [&](const std::wstring& name) {
            if (IsDestinationFolderName(name)) folders.push_back(unfiled + name + L"\\");
        });
        for (const std::wstring& folder : folders) {
            if (std::optional<std::wstring> waiting = sameIn(folder, L"RTG_IO_*")) return waiting;
            bool held = false;
            const std::optional<std::wstring> outDir = ReadDestinationRecord(files, folder, &held);
            if (held) cannotTell = true;
            if (!outDir) continue;
            if (std::optional<std::wstring> filed = sameIn(PatientFolderText(*outDir, LenientInt32(patient)), L"Rtg*.*"))
                return filed;
        }
    }
    return std::nullopt;
}

// Working images of this program's processes that ended (killed, or the session ended) while
// their image lay in the temporary directory.
void PutAsideWorkingImages(IFileSystem& files, const std::wstring& tempDirectory, const std::vector<std::wstring>& entries,
                           const std::wstring& unfiledFolder, std::vector<LeftOriginal>& leftOriginals,
                           const LeftoverReports& reports) {
    std::vector<std::pair<std::wstring, WorkingNameParts>> working;
    for (const std::wstring& name : entries)
        if (std::optional<WorkingNameParts> parts = ReadWorkingImageName(name)) working.emplace_back(name, *parts);
    for (const auto& [name, parts] : working) {
        const std::wstring path = tempDirectory + name;
        if (IsLeftOriginal(leftOriginals, path) || WorkingImageOwnerRuns(files, parts.processId, path)) continue;
        // Its destination is known there, or it lies filed: kept a second time for a person, it
        // would be filed twice, or kept although filed.
        bool cannotTell = false;
        if (const std::optional<std::wstring> already =
                WhereItLiesAlready(files, path, parts.patient,
                                   {unfiledFolder, tempDirectory + std::wstring(kTempUnfiledFolderName) + L"\\"}, cannotTell)) {
            if (RetriedWhileHeld(files, [&] { return files.RemoveFile(path); }) == 0)
                reports.log(L"Working image " + path + L" of an earlier run lies as " + *already + L" already; deleted");
            continue;
        }
        if (cannotTell) {
            // Kept now, it might be kept beside its own filing: it is looked at again after the next image.
            reports.log(L"The working image " + path +
                        L" of an earlier run is left for later: it cannot be compared with the images that wait or lie filed now");
            continue;
        }
        std::uint32_t error = 0;
        if (!PutAside(files, path, unfiledFolder, parts.patient, leftOriginals, reports,
                      L"Working image " + path + L" of an earlier run", error))
            reports.log(L"The working image " + path + L" of an earlier run is left for later: " +
                        files.SystemErrorText(error));
    }
}

void PutAsideSharedTemporaryImage(IFileSystem& files, IInstanceLock& lock, const std::wstring& tempImage,
                                  const std::wstring& unfiledFolder, std::vector<LeftOriginal>& leftOriginals,
                                  const LeftoverReports& reports) {
    const std::wstring leftForLater =
        L"The temporary image " + tempImage + L" of an earlier version is left for later: ";
    const std::optional<std::int64_t> age = files.FileAgeSeconds(tempImage);
    if (!age || *age < kSharedTempImageQuietSeconds) {
        reports.log(leftForLater + L"it was written less than " + std::to_wstring(kSharedTempImageQuietSeconds / 60) +
                    L" minutes ago, a copy of that version may be using it");
        return;
    }
    const LockOutcome outcome = lock.Acquire(0);
    if (!IsHeld(outcome)) {
        reports.log(leftForLater + (outcome == LockOutcome::TimedOut ? L"a copy of that version is using it"
                                                                     : L"the lock over it cannot be had"));
        return;
    }
    const HeldLock held(lock);
    std::uint32_t error = 0;
    if (!PutAside(files, tempImage, unfiledFolder, L"unknown", leftOriginals, reports,
                  L"Unfiled image from an earlier run", error))
        reports.log(leftForLater + files.SystemErrorText(error));
}

}  // namespace

std::wstring UnfiledImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n) {
    return StampedName(folder, L"RTG_IO_unfiled_", patient, time, n);
}

std::wstring NotWholeImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n) {
    return StampedName(folder, kNotWholePrefix, patient, time, n);
}

std::wstring WorkingImageName(const std::wstring& folder, const std::wstring& patient, std::uint32_t processId, int n) {
    return NumberedName(folder + L"RTG_IO_" + patient + L"_" + std::to_wstring(processId), n);
}

bool WorkingImageOwnerRuns(IFileSystem& files, std::uint32_t processId, const std::wstring& path) {
    return WorkingImageRunGoesOn(files, processId, path);
}

std::wstring ReadyUnfiledFolder(IFileSystem& files) {
    const std::wstring folder = files.UnfiledFolder();
    if (folder.empty()) return {};
    if (!files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) return {};
    return folder;
}

std::wstring TempUnfiledFolder(IFileSystem& files) {
    try {
        return GetTempDirectory(files) + std::wstring(kTempUnfiledFolderName) + L"\\";
    } catch (const GeneralError&) {
        return {};  // the system names no temporary directory
    }
}

std::wstring ReadyTempUnfiledFolder(IFileSystem& files) {
    const std::wstring folder = TempUnfiledFolder(files);
    if (folder.empty()) return {};
    if (!files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) return {};
    return folder;
}

WorkingNames WorkingNames::LookedAt(IFileSystem& files, const std::wstring& folder, const std::wstring& patient) {
    WorkingNames names;
    names.folder_ = folder;
    names.patient_ = patient;
    names.processId_ = files.ProcessId();
    // Every working name of this process and patient begins with the first one's stem.
    const std::wstring first = WorkingImageName(L"", patient, names.processId_, 1);
    const std::wstring stem = first.substr(0, first.size() - std::wstring_view(L".dcm").size());
    files.ListEntries(folder + stem + L"*",
                      [&names](const std::wstring& name) { names.taken_.push_back(FoldedForNames(name)); });
    return names;
}

std::wstring WorkingNames::Next(int& n) const {
    if (folder_.empty()) return {};
    for (; n <= kNameTries; ++n) {
        // A name taken, in any state, is an image that an earlier process of the same number left:
        // it stays.
        const std::wstring name = FoldedForNames(WorkingImageName(L"", patient_, processId_, n));
        const auto takes = [&name](const std::wstring& entry) { return entry.starts_with(name); };
        if (std::none_of(taken_.begin(), taken_.end(), takes)) return WorkingImageName(folder_, patient_, processId_, n++);
    }
    return {};
}

std::optional<WorkingNameParts> ReadWorkingImageName(std::wstring_view name) {
    constexpr std::wstring_view kPrefix = L"RTG_IO_";
    constexpr std::wstring_view kExtension = L".dcm";
    if (!name.starts_with(kPrefix) || !name.ends_with(kExtension)) return std::nullopt;
    std::wstring_view rest = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kExtension.size());
    std::vector<std::wstring_view> parts;
    for (std::size_t underscore; (underscore = rest.find(L'_')) != std::wstring_view::npos;) {
        parts.push_back(rest.substr(0, underscore));
        rest.remove_prefix(underscore + 1);
    }
    parts.push_back(rest);
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    const std::wstring_view patient = parts[0].starts_with(L'-') ? parts[0].substr(1) : parts[0];
    if (!IsDigits(patient) || !IsDigits(parts[1])) return std::nullopt;
    if (parts.size() == 3 && (!IsDigits(parts[2]) || parts[2].starts_with(L'0') || parts[2] == L"1")) return std::nullopt;
    const unsigned long long process = std::stoull(std::wstring(parts[1]));
    if (process > 0xFFFFFFFFull) return std::nullopt;
    return WorkingNameParts{std::wstring(parts[0]), static_cast<std::uint32_t>(process)};
}

MovedAside MoveAsUnfiled(IFileSystem& files, const std::wstring& path, const std::wstring& folder,
                         const std::wstring& patient) {
    return MoveAside(files, path, folder, patient, UnfiledImageName);
}

MovedAside MoveAsNotWhole(IFileSystem& files, const std::wstring& path, const std::wstring& folder,
                          const std::wstring& patient) {
    return MoveAside(files, path, folder, patient, NotWholeImageName);
}

std::optional<std::wstring> WhyNotWholeImage(IFileSystem& files, const std::wstring& path, bool& unreadable,
                                             std::wstring* notCheckable) {
    unreadable = false;
    std::vector<std::uint8_t> bytes;
    const std::uint32_t error = RetriedWhileHeld(files, [&] { return files.ReadWholeFile(path, kLargestImageBytes, bytes); });
    if (error == kFileTooLarge) return L"it is larger than any X-ray image";
    if (error != 0) {
        unreadable = true;
        return L"it cannot be read: " + WithoutTrailingLineBreaks(files.SystemErrorText(error));
    }
    const WholeDicomCheck check = CheckWholeDicom(bytes);
    if (check.wholeness == DicomWholeness::NotWhole) return check.reason;
    if (check.wholeness == DicomWholeness::CannotBeChecked && notCheckable != nullptr) *notCheckable = check.reason;
    return std::nullopt;
}

void DeleteLeftOriginals(IFileSystem& files, std::vector<LeftOriginal>& leftOriginals,
                         const std::function<void(const std::wstring& line)>& log) {
    std::vector<LeftOriginal> stillThere;
    for (LeftOriginal& left : std::exchange(leftOriginals, {})) {
        if (!files.PathExists(left.original)) continue;
        // A kept copy that is gone has been filed by now.
        const bool copied = !files.PathExists(left.keptAs) || SameContentWaitingOutHolds(files, left.original, left.keptAs);
        if (!copied) continue;  // not the image that was copied any more
        if (RetriedWhileHeld(files, [&] { return files.RemoveFile(left.original); }) == 0) {
            log(L"The original " + left.original + L" of the image kept as " + left.keptAs + L" deleted");
        } else {
            stillThere.push_back(std::move(left));
        }
    }
    leftOriginals = std::move(stillThere);
}

void PutAsideEarlierLeftovers(IFileSystem& files, IInstanceLock& lock, const std::wstring& tempDirectory,
                              const std::wstring& unfiledFolder, std::vector<LeftOriginal>& leftOriginals,
                              const LeftoverReports& reports) {
    DeleteLeftOriginals(files, leftOriginals, reports.log);
    std::vector<std::wstring> entries;
    files.ListEntries(tempDirectory + std::wstring(kTempLeftoversPattern), [&](const std::wstring& name) { entries.push_back(name); });
    PutAsideWorkingImages(files, tempDirectory, entries, unfiledFolder, leftOriginals, reports);

    for (const std::wstring& name : entries) {
        if (!IsEarlierUnfiledName(name)) continue;
        const std::wstring path = tempDirectory + name;
        if (IsLeftOriginal(leftOriginals, path)) continue;
        // One try each: a held one is tried again after the next image.
        if (files.MoveFileNoReplace(path, unfiledFolder + name) != 0) continue;
        reports.log(L"Unfiled image of an earlier version moved to " + unfiledFolder + name);
        reports.keptBack(unfiledFolder + name);
        if (files.PathExists(path) && (!SameContentWaitingOutHolds(files, path, unfiledFolder + name) ||
                                       RetriedWhileHeld(files, [&] { return files.RemoveFile(path); }) != 0))
            leftOriginals.push_back({path, unfiledFolder + name});
    }

    const std::wstring tempImage = tempDirectory + std::wstring(kTempImageName);
    const bool tempImageListed = std::any_of(entries.begin(), entries.end(),
                                             [](const std::wstring& name) { return SameNameIgnoringCase(name, kTempImageName); });
    if (tempImageListed && !IsLeftOriginal(leftOriginals, tempImage))
        PutAsideSharedTemporaryImage(files, lock, tempImage, unfiledFolder, leftOriginals, reports);
}

}  // namespace marvessa
