#pragma once
// The program's folder of unfiled images: the working names images are exported under, the
// names of images kept back there, and the putting aside of what earlier runs left behind.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filing/unfiled_layout.h"

#include "platform/file_system.h"
#include "platform/instance_lock.h"

namespace marvessa {



// How long the shared temporary image of earlier versions must have lain unwritten before it is
// put aside: a copy of such a version in another of the user's sessions (the lock is per session,
// the temporary directory per user) may still be on its way with it.
constexpr std::int64_t kSharedTempImageQuietSeconds = 5 * 60;

// Whether the run that wrote the working image at path may still be at work on it, as its mark
// or else its process tells (WorkingImageRunGoesOn, filing/run_liveness.h): a number the system
// has given again to a later process does not count.
bool WorkingImageOwnerRuns(IFileSystem& files, std::uint32_t processId, const std::wstring& path);

// The program's folder of unfiled images, made when missing; empty when it cannot be had.
std::wstring ReadyUnfiledFolder(IFileSystem& files);

// The folder in the temporary directory that stands in for the unfiled folder when that cannot
// be written (a full system disc, say): the same layout, each destination's images in a folder
// with its record, so an image exported there is filed into its own patient folder whatever
// happens next; the filing moves them into the unfiled folder once it can. Empty when the system
// names no temporary directory; ReadyTempUnfiledFolder makes it.
std::wstring TempUnfiledFolder(IFileSystem& files);
std::wstring ReadyTempUnfiledFolder(IFileSystem& files);

// This process's working names for one patient in one folder, as the folder held them when it
// was looked at: every entry whose name begins with "RTG_IO_<patient>_<process>", in any state
// (working, claimed, filed, announced). Fresh names are then given without a file call. Only
// this process makes working names of its number while it runs, and every later state of a name
// keeps the name before it, so a name given after the look never meets one made since.
class WorkingNames {
public:
    WorkingNames() = default;  // no folder: no name to give
    // Lists folder (ending in "\") once.
    static WorkingNames LookedAt(IFileSystem& files, const std::wstring& folder, const std::wstring& patient);
    // The next working path from counter n on (n is moved past it, so a run never gives one
    // twice) whose name no entry of the look begins with; empty when there is none.
    std::wstring Next(int& n) const;

private:
    std::wstring folder_;
    std::wstring patient_;
    std::uint32_t processId_ = 0;
    std::vector<std::wstring> taken_;  // folded for names
};

// An image of which a copy now lies kept back while the original could not be deleted after it
// (a move across volumes that left its source): the original is never kept back a second time,
// and its deleting is tried again later.
struct LeftOriginal {
    std::wstring original;
    std::wstring keptAs;
};

// How moving an image aside went.
struct MovedAside {
    std::wstring keptAs;        // empty when it could not be moved
    std::uint32_t error = 0;    // then the system's error code
    bool originalLeft = false;  // moved as a copy whose original could not be deleted afterwards
};

// Moves the image at path to the first free kept-back name in folder (one of which no state lies
// there: waiting, claimed, filed, announced or on its way in), never replacing a file and
// waiting out a held file (RetriedWhileHeld). A move across volumes that copied the image
// but left its source counts as a copy: the source is deleted once it compares equal, and when
// even that fails, originalLeft says so.
MovedAside MoveAsUnfiled(IFileSystem& files, const std::wstring& path, const std::wstring& folder,
                         const std::wstring& patient);

// MoveAsUnfiled under a not-whole name (NotWholeImageName).
MovedAside MoveAsNotWhole(IFileSystem& files, const std::wstring& path, const std::wstring& folder,
                          const std::wstring& patient);

// Reads the image at path whole: nothing when it is a whole DICOM file, else why it is not (an
// English sentence). unreadable is set when it could not be read at all (held, gone), which
// says nothing of the image.
// A file in an encoding the check cannot walk (deflated, say) is filed, never set aside: then
// notCheckable, when given, says why it could not be checked.
std::optional<std::wstring> WhyNotWholeImage(IFileSystem& files, const std::wstring& path, bool& unreadable,
                                             std::wstring* notCheckable = nullptr);

// Deletes the originals of which a copy is kept, once each still compares equal to its copy (or
// its copy has been filed meanwhile); those that cannot go yet stay in the list.
void DeleteLeftOriginals(IFileSystem& files, std::vector<LeftOriginal>& leftOriginals,
                         const std::function<void(const std::wstring& line)>& log);

// What putting earlier leftovers aside reports: a line for the diagnostics view, and each image
// that now lies kept back.
struct LeftoverReports {
    std::function<void(const std::wstring& line)> log;
    std::function<void(const std::wstring& path)> keptBack;
};

// Puts into the unfiled folder what earlier runs and versions left in the temporary directory:
// working images of this program's processes that no longer run ("RTG_IO_<patient>_<process>
// [_<n>].dcm", exported there when the unfiled folder could not be had), under a kept-back name
// of their patient, content unchanged (one that lies in a destination's folder already, moved
// there by its run, which ended before the original went, or that lies filed in the patient
// folder of a destination recorded there, is deleted instead); the kept-back images of earlier versions
// ("RTG_IO_unfiled_*.dcm", under the same name), which Windows' clean-up of the temporary
// directory would delete; and the shared temporary image of earlier versions, as an image of an
// unknown patient. That one only once it has lain unwritten for kSharedTempImageQuietSeconds and
// while the lock its copies shared can be had at once, so a copy of an earlier version still at
// work keeps its file. An original that was copied but could not be deleted goes into
// leftOriginals and is never put aside again. Whatever cannot be moved now (held, the lock busy
// or missing) stays for a later run; nothing here ends the run.
void PutAsideEarlierLeftovers(IFileSystem& files, IInstanceLock& lock, const std::wstring& tempDirectory,
                              const std::wstring& unfiledFolder, std::vector<LeftOriginal>& leftOriginals,
                              const LeftoverReports& reports);

}  // namespace marvessa
