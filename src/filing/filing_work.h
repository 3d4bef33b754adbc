#pragma once
// What the filing queue does, one job at a time, on its own thread: every call on the
// destination and the patient folder, which a server can hold for tens of seconds. It never
// talks to the operator or the host itself: each outcome is an event for the window's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filing/unfiled_images.h"
#include "filing/waiting_images.h"
#include "filing/filing_events.h"
#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "store/patient_folder.h"

namespace marvessa {

// Where this run files its images: OUTDIR as given and the patient number.
struct FilingDestination {
    std::wstring outDir;
    std::int32_t patientNr = 0;
    bool patientGiven = false;  // without a patient nothing waiting is filed
};

class FilingWork {
public:
    // Hands an event to the window's thread; false when it will never be handled (the program
    // has closed without waiting for it).
    using Emit = std::function<bool(FilingEvent)>;
    using MayGoOn = std::function<bool()>;

    FilingWork(IFileSystem& files, IInstanceLock& lock, Emit emit);

    void SetDestination(const FilingDestination& destination) { destination_ = destination; }

    // Looks at the destination and, when it is there, makes the patient folder.
    void CheckDestination();

    // Files the images of this patient that wait in the unfiled folder, oldest first, as long as
    // mayGoOn says so before each.
    void FileWaitingImages(const MayGoOn& mayGoOn);

    // Files an image exported under its working name: the waiting images go first; then it is
    // filed, or kept back in the unfiled folder under its patient.
    void FileImage(const std::wstring& workingPath, const MayGoOn& mayGoOn);

    // Puts aside into the unfiled folder what earlier runs and versions left in the temporary
    // directory (PutAsideEarlierLeftovers).
    void PutAsideLeftovers();

    // At close: the originals of images kept back as a copy are deleted once more.
    void Finish();

    // The host has been told of an image filed from source (FilingEvent::source): the waiting
    // copy is recorded as announced and deleted, holds waited out.
    void RecordAnnounced(const std::wstring& source);

private:
    FilingResult FileNow(const std::wstring& sourcePath, bool newImage);
    bool TellFiled(const std::wstring& filedAs, bool newImage, const std::wstring& source);
    void KeepBack(const FilingResult& filing, const std::wstring& working);
    void KeepBackStrayCopies(const FilingResult& filing);
    void RememberLeftOriginal(const MovedAside& moved, const std::wstring& original);
    void DeleteFiledSources();
    void FileStrandedExports();
    void TellKeptBack(const std::wstring& keptAs);
    void ReportWaiting(std::optional<std::size_t> known = std::nullopt);
    void Log(const std::wstring& line);
    std::wstring Patient() const { return std::to_wstring(destination_.patientNr); }
    std::wstring PatientFolder() const;
    std::wstring WaitingFolder();  // of this destination, when it is there

    IFileSystem& files_;
    IInstanceLock& lock_;
    Emit emit_;
    FilingDestination destination_;
    std::vector<LeftOriginal> leftOriginals_;
    struct FiledSource {
        std::wstring source;
        std::wstring filedAs;
    };
    std::vector<FiledSource> filedButNotDeleted_;
    std::vector<std::wstring> strandedExports_;  // exported into the patient folder, neither filed nor moved
    WaitingImages waiting_;
    std::optional<std::size_t> reportedWaiting_;
};

// Records that the host has been told of the image filed from source (a waiting copy in the
// unfiled folder): it is renamed to its announced name (AnnouncedName), then deleted, so a run
// that ends in between never tells the host of it again. A source already gone counts as done.
// One try of each step unless waitOutHolds; false when the record could not be made.
bool RecordAnnouncedImage(IFileSystem& files, const std::wstring& source, bool waitOutHolds);

}  // namespace marvessa
