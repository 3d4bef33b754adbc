#pragma once
// Images that wait in the program's folder of unfiled images for their patient's folder, and
// their filing once that folder can be reached and written again (store and forward): a patient
// folder on a server that went away for a while never leaves an image waiting for a person.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "store/patient_folder.h"

namespace marvessa {

// An image of one patient that waits in the unfiled folder.
struct WaitingImage {
    std::wstring path;
    std::int64_t ageSeconds = 0;  // since it was written, which a rename keeps: when it was taken
    std::wstring stamp;           // of a kept-back name ("yyyymmdd-hhmmss"); empty for a working name
    std::uint32_t n = 1;          // the name's counter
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

// The images of patient that wait in unfiledFolder, in the order they were taken (oldest first:
// by the time they were written, then by the kept-back name's stamp and counter): those kept
// back and the working images of processes that no longer run. Never another patient's, never
// an image of the unknown patient, never a working image of a process still running (this one
// included, whose working images its own run looks after).
std::vector<WaitingImage> WaitingImagesOf(IFileSystem& files, const std::wstring& unfiledFolder,
                                          const std::wstring& patient);

// What filing the waiting images needs from the main window.
struct WaitingImageFiling {
    std::function<bool()> mayGoOn;  // before each image: the host can still be told of it
    std::function<FilingResult(const std::wstring& path)> file;  // into the patient folder, the source deleted
    std::function<void(const std::wstring& filedAs)> announce;    // XRAY_NEW_IMAGE and the support log
    // An identical copy found in the patient folder (an earlier run filed it and ended before it
    // told the host): the host is told of it; false keeps the waiting copy for a later try.
    std::function<bool(const std::wstring& filedAs)> foundFiled;
    std::function<void(const std::wstring& line)> log;            // the diagnostics view and the support log
};

// Files the images of one patient that wait, one after another in the order they were taken,
// each under the next number of the patient folder and announced as soon as it lies there. An
// attempt stops at the first image that cannot be filed (the folder is most likely still away,
// and the later images must not overtake it), quietly: it is logged, once until the reason
// changes. An image whose identical copy already lies in the patient folder counts as filed: that
// copy is announced (an earlier run may have ended before it told the host), then the waiting
// copy is deleted. The copies of the program share a lock while
// they file one image, so two of them never file the same image; when another copy holds it, the
// attempt ends and the next one tries again.
class WaitingImages {
public:
    // The images that still wait after the attempt (those of this patient that the attempt
    // found and did not file).
    std::size_t FileWaiting(IFileSystem& files, IInstanceLock& lock, const std::wstring& unfiledFolder,
                            const std::wstring& patient, const std::wstring& patientFolder,
                            const WaitingImageFiling& filing);

private:
    enum class Outcome { Filed, FiledAlready, Gone, Failed, LockBusy };
    Outcome FileOne(IFileSystem& files, const WaitingImage& image, const std::wstring& patientFolder,
                    const WaitingImageFiling& filing, std::wstring& filedAs);
    std::optional<std::wstring> IdenticalFiledCopy(IFileSystem& files, const std::wstring& path,
                                                   const std::wstring& patientFolder);
    void LogFailure(const WaitingImageFiling& filing, const std::wstring& line);

    // Waiting images that this process filed and could not delete: the filed copy they went to.
    std::map<std::wstring, std::wstring> filedButLeft_;
    // Waiting images whose identical copy was looked for in the patient folder and not found.
    std::set<std::wstring> lookedFor_;
    std::wstring lastFailure_;  // logged once until the reason changes
};

}  // namespace marvessa
