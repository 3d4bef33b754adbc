/*
 * Composes the names images lie under while they are not yet filed, looks for free ones and moves
 * earlier leftovers under them. PutAsideEarlierLeftovers first moves the images already named as
 * kept back, then passes the shared temporary image on to be moved under its lock by
 * MoveAsUnfiled. No state is kept between calls: the file system alone tells which names are
 * taken. Folders are joined to names as they stand, so each must end in a separator.
 */
#include "acquisition/unfiled_images.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "store/held_files.h"

namespace marvessa {

namespace {

// Bounds both searches for a free name, so a folder where every try is taken ends in an empty
// path, not an endless loop.
constexpr int kNameTries = 1000;
constexpr std::wstring_view kEarlierUnfiledPattern = L"RTG_IO_unfiled_*.dcm";

// Holds the lock for one scope, once Acquire gave it.
class HeldLock {
public:
    explicit HeldLock(IInstanceLock& lock) : lock_(lock) {}
    // Releases without asking whether the lock is held, so an object may be made only after IsHeld
    // said yes.
    ~HeldLock() { lock_.Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    IInstanceLock& lock_;
};

// The suffix starts at 2 because ReadCounterAndExtension in waiting_images.cpp refuses a smaller
// counter; the two must change together.
std::wstring NumberedName(const std::wstring& stem, int n) {
    return stem + (n > 1 ? L"_" + std::to_wstring(n) : L"") + L".dcm";
}

void PutAsideSharedTemporaryImage(IFileSystem& files, IInstanceLock& lock, const std::wstring& tempImage,
                                  const std::wstring& unfiledFolder, const LeftoverReports& reports) {
    const LockOutcome outcome = lock.Acquire(0);
    if (!IsHeld(outcome)) {
        reports.log(L"The temporary image " + tempImage + L" of an earlier version is left for later: " +
                    (outcome == LockOutcome::TimedOut ? L"a copy of that version is using it"
                                                      : L"the lock over it cannot be had"));
        return;
    }
    // Lives until the function returns, so the lock covers the move and the reports after it.
    const HeldLock held(lock);
    std::uint32_t error = 0;
    const std::wstring keptAs = MoveAsUnfiled(files, tempImage, unfiledFolder, L"unknown", error);
    if (keptAs.empty()) {
        reports.log(L"The temporary image " + tempImage + L" of an earlier version is left for later: " +
                    files.SystemErrorText(error));
        return;
    }
    reports.log(L"Unfiled image from an earlier run kept as " + keptAs);
    reports.keptBack(keptAs);
}

}  // namespace

std::wstring UnfiledImageName(const std::wstring& folder, const std::wstring& patient, const LocalDateTime& time, int n) {
    // The stamp is 15 characters with a four-digit year: 7 March 2024, 09:05:02 gives
    // "20240307-090502". ReadWaitingName relies on this zero-padded shape.
    wchar_t stamp[32];
    std::swprintf(stamp, std::size(stamp), L"%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return NumberedName(folder + L"RTG_IO_unfiled_" + patient + L"_" + stamp, n);
}

std::wstring WorkingImageName(const std::wstring& folder, const std::wstring& patient, std::uint32_t processId, int n) {
    return NumberedName(folder + L"RTG_IO_" + patient + L"_" + std::to_wstring(processId), n);
}

std::wstring ReadyUnfiledFolder(IFileSystem& files) {
    const std::wstring folder = files.UnfiledFolder();
    if (folder.empty()) return {};
    if (!files.DirectoryExists(folder) && !files.CreateDirectoryPath(folder)) return {};
    return folder;
}

// Only looks and creates nothing: a second call before the file exists returns the same path.
std::wstring FreeWorkingPath(IFileSystem& files, const std::wstring& folder, const std::wstring& patient) {
    const std::uint32_t process = files.ProcessId();
    for (int n = 1; n <= kNameTries; ++n) {
        // A name taken is an image that an earlier process of the same number left: it stays.
        const std::wstring path = WorkingImageName(folder, patient, process, n);
        if (!files.PathExists(path)) return path;
    }
    return {};
}

std::wstring MoveAsUnfiled(IFileSystem& files, const std::wstring& path, const std::wstring& folder,
                           const std::wstring& patient, std::uint32_t& error) {
    // Read once, so all tries share one stamp and differ only in their number.
    const LocalDateTime now = files.Now();
    // Stays 0 when every name is found taken and no move is tried, so failure shows in the empty
    // path, not in this code.
    error = 0;
    for (int n = 1; n <= kNameTries; ++n) {
        const std::wstring target = UnfiledImageName(folder, patient, now, n);
        if (files.PathExists(target)) continue;
        error = RetriedWhileHeld(files, [&] { return files.MoveFileNoReplace(path, target); });
        if (error == 0) return target;
        // A name taken between the check and the move leads to the next number; another error
        // would not be cured by a new name.
        if (!IsNameTaken(error)) break;
    }
    return {};
}

void PutAsideEarlierLeftovers(IFileSystem& files, IInstanceLock& lock, const std::wstring& tempDirectory,
                              const std::wstring& unfiledFolder, const LeftoverReports& reports) {
    std::vector<std::wstring> earlierUnfiled;
    // The names are collected first, so the directory does not change while it is being listed.
    files.ListEntries(tempDirectory + std::wstring(kEarlierUnfiledPattern),
                      [&](const std::wstring& name) { earlierUnfiled.push_back(name); });
    for (const std::wstring& name : earlierUnfiled) {
        // One try each: a held one is tried again after the next image.
        if (files.MoveFileNoReplace(tempDirectory + name, unfiledFolder + name) != 0) continue;
        reports.log(L"Unfiled image of an earlier version moved to " + unfiledFolder + name);
        reports.keptBack(unfiledFolder + name);
    }

    const std::wstring tempImage = tempDirectory + std::wstring(kTempImageName);
    if (files.PathExists(tempImage)) PutAsideSharedTemporaryImage(files, lock, tempImage, unfiledFolder, reports);
}

}  // namespace marvessa
