#pragma once
// Images that wait in the program's folder of unfiled images for their patient's folder: which
// names wait for which patient, in what order, and the tidying of claims and marks that copies of
// the program left when they ended. The filing of them is the queue's (filing_work.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filing/unfiled_layout.h"
#include "platform/file_system.h"

namespace marvessa {

// An image of one patient that waits in the unfiled folder.
struct WaitingImage {
    std::wstring path;
    std::int64_t ageSeconds = 0;  // since it was written, which a rename keeps: when it was taken
    std::uint64_t written = 0;    // when it was written (FileWriteTime), finer than its age
    std::wstring stamp;           // of a kept-back name ("yyyymmdd-hhmmss"); empty for a working name
    std::uint32_t n = 1;          // the name's counter
    bool working = false;         // a working image of a run that ended: it may have been cut short
};


// The images of patient that wait in folder (a destination's folder of the unfiled folder), in
// the order they were taken (oldest first: by the time they were written, then by the kept-back
// name's stamp and counter): those kept back and the working images of processes that no longer
// run. Never another patient's, never an image of the unknown patient, never a working image of
// a process still running (this one included, whose working images its own run looks after),
// never a claimed one.
// givenByThisRun, when given, tells the working names this run gave out: a working name of this
// process's number is then this run's exactly when it gave it.
// notToldApart, when given, receives the working images left out whose run cannot be told from a
// later run of that number that goes on (WorkingImageRun::NotToldApart), in no order.
std::vector<WaitingImage> WaitingImagesOf(IFileSystem& files, const std::wstring& folder, const std::wstring& patient,
                                          const std::function<bool(const std::wstring& path)>& givenByThisRun = {},
                                          std::vector<WaitingImage>* notToldApart = nullptr);
// The same from entries, the names folder held when it was listed a moment ago (EntriesOf).
// othersListed, when given, is set when entries held an image that is not this run's own: another
// copy may have claimed it since the listing, so a caller that reads claims lists the folder again.
std::vector<WaitingImage> WaitingImagesAmong(IFileSystem& files, const std::wstring& folder,
                                             const std::vector<std::wstring>& entries, const std::wstring& patient,
                                             const std::function<bool(const std::wstring& path)>& givenByThisRun,
                                             std::vector<WaitingImage>* notToldApart, bool* othersListed = nullptr);

// Every name in folder, in one listing: a pass lists each folder once and reads its images, its
// claims and what to tidy from that.
std::vector<std::wstring> EntriesOf(IFileSystem& files, const std::wstring& folder);

// Gives back the claims and filed marks in folder whose copy of the program has ended (renamed
// to their waiting name again: the outcome of that copy's last try is not known, so the image is
// searched for in the patient folder before it is filed) and deletes the waiting copies recorded
// as announced.
void TidyWaitingFolder(IFileSystem& files, const std::wstring& folder,
                       const std::function<void(const std::wstring& line)>& log);
// The same from entries (EntriesOf); true when it renamed or deleted anything, so the folder
// must be listed again.
bool TidyWaitingFolderAmong(IFileSystem& files, const std::wstring& folder, const std::vector<std::wstring>& entries,
                            const std::function<void(const std::wstring& line)>& log);

// True while the copy of the program that made the claim still runs (ClaimingRunGoesOn,
// filing/run_liveness.h).
bool ClaimerRuns(IFileSystem& files, std::uint32_t processId, std::uint64_t processStart);

}  // namespace marvessa
