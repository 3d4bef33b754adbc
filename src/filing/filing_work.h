#pragma once
// What the filing queue does, one job at a time, on its own thread: every call on the
// destination and the patient folder, which a server can hold for tens of seconds, and every
// rename and delete in the unfiled folder. It never talks to the operator or the host itself:
// each outcome is an event for the window's thread, which answers a Filed event with Told or
// NotTold. Each image moves on by NextImageStep (image_way.h), its state read from its name.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filing/unfiled_layout.h"
#include "filing/filing_events.h"
#include "filing/image_way.h"
#include "filing/unfiled_images.h"
#include "filing/waiting_images.h"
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

// Ends the operator's warning about an image kept back under its kept-back name.
constexpr std::wstring_view kFiledByItselfNote =
    L"\r\rIt will be filed into the patient folder by itself as soon as the folder can be reached and written.";

class FilingWork {
public:
    // Hands an event to the window's thread; false when it will never be handled (the program
    // has closed without waiting for it).
    using Emit = std::function<bool(FilingEvent)>;
    using MayGoOn = std::function<bool()>;

    FilingWork(IFileSystem& files, IInstanceLock& lock, Emit emit);

    void SetDestination(const FilingDestination& destination) { destination_ = destination; }

    // Makes this destination's folder of the unfiled folder (the exports go there), looks at the
    // destination and, when it is there, makes the patient folder. Tells once how many images of
    // this patient an earlier version left without a destination.
    void CheckDestination();

    // One pass over the images of this run's patient folder, in the order they were taken: those
    // that wait (kept back, or left by a run that ended) first, then this run's own. The pass
    // stops at the first image that cannot be filed now; the later ones wait behind it. Before
    // each image mayGoOn is asked.
    void FileWaitingImages(const MayGoOn& mayGoOn);

    // An image exported under its working name is this run's: it joins the pass, last.
    void FileImage(const std::wstring& workingPath, const MayGoOn& mayGoOn);

    // What an export that failed left under its working name is deleted.
    void ExportFailed(const std::wstring& workingPath);

    // Puts aside into the unfiled folder what earlier runs and versions left in the temporary
    // directory (PutAsideEarlierLeftovers).
    void PutAsideLeftovers();

    // The window's answer to a Filed event: the host handled its message (the waiting copy is
    // recorded as announced and deleted), or it could not be told in this run (the copy stays,
    // and the next run for the patient folder tells the host).
    void Told(const std::wstring& source);
    void NotTold(const std::wstring& source);

    // At close: records still due are tried once more; what is left is logged.
    void Finish();

    // A working name the window's thread gave out for an export of this run (any thread).
    void NoteGiven(const std::wstring& workingPath);


private:
    struct Image {
        std::wstring path;
        ImageState state = ImageState::Waiting;
        std::uint64_t written = 0;  // when it was last written, which renames keep: when it was taken
        bool own = false;           // this run's export
        // claimed by another copy of the program that runs, or claimed or filed by one that
        // ended and not given back yet, or a working image that may be another copy's export:
        // left alone now, the images after it wait behind it
        bool anotherCopys = false;
    };
    // How one image's walk through the table ended.
    struct Walked {
        bool stopsPass = false;
        FilingResult failure;  // when the filing failed
        bool quiet = false;    // stopped for a local reason (held): no warning for the operator
    };

    void Pass(const MayGoOn& mayGoOn);
    // entries: the names each of folders held when the pass listed it.
    std::vector<Image> ImagesInOrder(const std::vector<WaitingFolder>& folders,
                                     const std::vector<std::vector<std::wstring>>& entries);
    void LeaveOutMovedOriginals(std::vector<Image>& images);
    Walked Walk(Image& image, std::wstring folder);
    FilingResult FileNow(const std::wstring& sourcePath);
    bool TellFiled(const std::wstring& filedAs, const std::wstring& source, bool newImage, std::uint64_t size);
    ImageEvent KeepBack(const FilingResult& filing, const std::wstring& working);
    MovedAside MoveAstrayIn(const std::wstring& path);
    void KeepBackStrayCopies(const FilingResult& filing);
    void RememberLeftOriginal(const MovedAside& moved, const std::wstring& original);
    std::optional<std::wstring> IdenticalFiledCopy(const std::wstring& path, bool* cannotTell = nullptr);
    std::optional<std::wstring> IdenticalWaitingImage(const std::wstring& path, bool* cannotTell = nullptr);
    void RecordsDue();
    bool Record(const std::wstring& source);
    void TellKeptBack(const std::wstring& keptAs);
    void TellEarlierVersionImages();
    void ReportWaiting(std::optional<std::size_t> known = std::nullopt);
    void Log(const std::wstring& line);
    void LogFailure(const std::wstring& line);
    std::wstring Patient() const { return std::to_wstring(destination_.patientNr); }
    std::wstring PatientFolder() const;
    std::vector<WaitingFolder> AllWaitingFolders(bool* someCannotBeRead = nullptr);
    std::function<bool(const std::wstring& path)> GivenByThisRun();
    std::uint64_t ProcessStart();

    IFileSystem& files_;
    IInstanceLock& lock_;
    Emit emit_;
    FilingDestination destination_;
    std::optional<std::uint64_t> processStart_;
    // This run's exports handed over and not yet filed or kept back (the disc cannot tell an
    // image the sensor is still writing from one handed over).
    std::vector<std::wstring> own_;
    // Sources the host was told of whose record could not be made yet (held): tried again at
    // every pass. On the disc they are still filed marks, told again by the next run.
    std::vector<std::wstring> recordsDue_;
    // Sources whose filed copy's name was not yet sure to be on the disc (its flush failed), with
    // that copy: recorded only once it is.
    std::map<std::wstring, std::wstring> notYetOnDisc_;
    std::vector<LeftOriginal> leftOriginals_;
    // Waiting images whose identical copy was looked for in the patient folder and not found,
    // with no try of them since: a cache only, dropped at every try.
    std::set<std::wstring> lookedFor_;
    // Images this run kept back itself, whole as their export left them: a cache only, which
    // spares reading them whole again before they are filed.
    std::set<std::wstring> keptWhole_;
    // This run's claims whose give-back was refused (folded): the next pass takes them up again in
    // their place. Any other claim of this run lies filed, its mark not made.
    std::set<std::wstring> notGivenBack_;
    std::wstring lastFailure_;  // logged once until the reason changes
    std::optional<std::size_t> reportedWaiting_;
    bool earlierVersionToldOf_ = false;
    std::mutex givenMutex_;  // guards given_, which the window's thread adds to
    std::set<std::wstring> given_;  // folded
    bool patientFolderThere_ = false;  // seen there by this pass, until a filing fails
    std::optional<std::uint64_t> strayLookAt_;  // when the patient folder was last looked at for strays
};

// Records that the host has been told of the image filed from source (a waiting copy in the
// unfiled folder): it is renamed to its announced name (AnnouncedName), then deleted, so a run
// that ends in between never tells the host of it again. A source already gone counts as done.
// One try of each step unless waitOutHolds; false when the record could not be made.
bool RecordAnnouncedImage(IFileSystem& files, const std::wstring& source, bool waitOutHolds);

}  // namespace marvessa
