#pragma once
// Images that wait in the program's folder of unfiled images for their patient's folder, and
// their filing once that folder can be reached and written again (store and forward): a patient
// folder on a server that went away for a while never leaves an image waiting for a person.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/patient_folder.h"

namespace marvessa {

// An image of one patient that waits in the unfiled folder.
struct WaitingImage {
    std::wstring path;
    std::int64_t ageSeconds = 0;  // since it was written, which a rename keeps: when it was taken
    std::wstring stamp;           // of a kept-back name ("yyyymmdd-hhmmss"); empty for a working name
    std::uint32_t n = 1;          // the name's counter
    bool working = false;         // a working image of a run that ended: it may have been cut short
};

// Reads a name of the unfiled folder: a kept-back image of patient
// ("RTG_IO_unfiled_<patient>_<yyyymmdd-hhmmss>[_<n>].dcm") or a working image of patient
// ("RTG_IO_<patient>_<process>[_<n>].dcm", the process id in processId). Empty for any other
// name, another patient's, "unknown"'s and every name of another shape.
struct WaitingName {
    std::wstring stamp;
    std::optional<std::uint32_t> processId;  // set for a working name
    std::uint32_t n = 1;
};
std::optional<WaitingName> ReadWaitingName(const std::wstring& name, const std::wstring& patient);

// The images of patient that wait in folder (a destination's folder of the unfiled folder), in
// the order they were taken (oldest first: by the time they were written, then by the kept-back
// name's stamp and counter): those kept back and the working images of processes that no longer
// run. Never another patient's, never an image of the unknown patient, never a working image of
// a process still running (this one included, whose working images its own run looks after),
// never a claimed one.
std::vector<WaitingImage> WaitingImagesOf(IFileSystem& files, const std::wstring& folder, const std::wstring& patient);

// Gives back the claims in folder whose claimer has ended (renamed to their waiting name again)
// and deletes the waiting copies recorded as announced.
void TidyWaitingFolder(IFileSystem& files, const std::wstring& folder,
                       const std::function<void(const std::wstring& line)>& log);

// True while the copy of the program that made the claim still runs (ClaimingRunGoesOn,
// filing/run_liveness.h).
bool ClaimerRuns(IFileSystem& files, std::uint32_t processId, std::uint64_t processStart);

// What filing the waiting images needs from the filing queue.
struct WaitingImageFiling {
    std::function<bool()> mayGoOn;  // before each image: the host can still be told of it
    // Files the claimed image at path into the patient folder; the host is told of it before this
    // returns, and the image stays at path for the record of that telling.
    std::function<FilingResult(const std::wstring& path)> file;
    // An identical copy found in the patient folder (an earlier run filed it and ended before its
    // telling was recorded): the host is told of it, the claimed waiting copy at source being
    // recorded once told; false when it cannot be told now.
    std::function<bool(const std::wstring& filedAs, const std::wstring& source)> foundFiled;
    std::function<void(const std::wstring& line)> log;  // the diagnostics view and the support log
};

// Files the images of one patient that wait in their destination's folder, one after another in
// the order they were taken, each under the next number of the patient folder. Each is claimed
// first (renamed to a name that carries this process and its start), so two copies of the
// program, in one session or two, never file the same image. A working image of a run that
// ended is filed only when it is a whole DICOM file; one that is not is set aside under a
// "notwhole" name and never filed. An image whose identical copy (same size and content) lies in
// the patient folder already counts as filed: that copy is told of. An attempt stops at the
// first image that cannot be filed (the folder is most likely still away, and the later images
// must not overtake it), quietly: it is logged, once until the reason changes, and the claim is
// given back.
class WaitingImages {
public:
    // The images that still wait after the attempt (those of this patient that the attempt
    // found and did not file).
    std::size_t FileWaiting(IFileSystem& files, const std::wstring& folder, const std::wstring& patient,
                            const std::wstring& patientFolder, const WaitingImageFiling& filing);

private:
    enum class Outcome { Filed, FiledAlready, Gone, SetAside, Failed };
    Outcome FileOne(IFileSystem& files, const std::wstring& folder, const std::wstring& patient,
                    const WaitingImage& image, const std::wstring& patientFolder, const WaitingImageFiling& filing);
    void GiveBack(IFileSystem& files, const std::wstring& claimed, const std::wstring& path,
                  const WaitingImageFiling& filing);
    std::optional<std::wstring> IdenticalFiledCopy(IFileSystem& files, const std::wstring& path,
                                                   const std::wstring& patientFolder);
    void LogFailure(const WaitingImageFiling& filing, const std::wstring& line);

    // Waiting images whose identical copy was looked for in the patient folder and not found.
    std::set<std::wstring> lookedFor_;
    std::wstring lastFailure_;  // logged once until the reason changes
};

}  // namespace marvessa
