#include "filing/filing_work.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "acquisition/destination_folder.h"
#include "acquisition/manual_acquisition.h"
#include "app/temp_directory.h"
#include "common/general_error.h"
#include "store/held_files.h"
#include "store/image_names.h"

namespace marvessa {

namespace {

constexpr std::wstring_view kNoDestination = L"No destination directory was given!";

FilingEvent FiledEvent(const std::wstring& filedAs, bool newImage) {
    FilingEvent event;
    event.kind = FilingEvent::Kind::Filed;
    event.path = filedAs;
    event.copiedLine = newImage;
    return event;
}

FilingEvent LogEvent(std::wstring line) {
    FilingEvent event;
    event.kind = FilingEvent::Kind::Log;
    event.text = std::move(line);
    return event;
}

// The destination's presence, a network error waited out as the filing's own calls do.
Presence DestinationPresence(IFileSystem& files, const std::wstring& outDir) {
    const std::uint64_t start = files.Milliseconds();
    for (;;) {
        const Presence presence = files.DirectoryPresence(outDir);
        if (presence != Presence::CannotTell || files.Milliseconds() - start >= kTransientServerErrorWaitMilliseconds)
            return presence;
        files.Pause(kTransientServerErrorRetryPauseMilliseconds);
    }
}

}  // namespace

FilingWork::FilingWork(IFileSystem& files, IInstanceLock& lock, Emit emit)
    : files_(files), lock_(lock), emit_(std::move(emit)) {}

std::wstring FilingWork::PatientFolder() const { return PatientFolderText(destination_.outDir, destination_.patientNr); }

void FilingWork::Log(const std::wstring& line) { emit_(LogEvent(line)); }

void FilingWork::CheckDestination() {
    FilingEvent checked;
    checked.kind = FilingEvent::Kind::DestinationChecked;
    checked.presence = destination_.outDir.empty() ? Presence::NotThere : files_.DirectoryPresence(destination_.outDir);
    checked.path = PatientFolder();
    // Nothing is made under a destination that is not there: that would be a place the operator
    // never chose. Whether the patient folder was made is only told: filing tries again.
    if (checked.presence == Presence::There) checked.error = files_.CreateDirectoryLevels(checked.path);
    checked.patientFolderNotMade = checked.error != 0;
    emit_(std::move(checked));
    ReportWaiting();
}

// The host is told before the source goes, and the source goes only once that telling is
// recorded: an image whose telling never happens (the program closed meanwhile) keeps its
// source, and the next run finds it filed and tells the host then.
bool FilingWork::TellFiled(const std::wstring& filedAs, bool newImage, const std::wstring& source) {
    FilingEvent filed = FiledEvent(filedAs, newImage);
    filed.source = source;
    filed.size = files_.FileSize(filedAs);  // for the support log, which never asks the server itself
    return emit_(std::move(filed));
}

std::wstring FilingWork::WaitingFolder() {
    return FindDestinationFolder(files_, files_.UnfiledFolder(), destination_.outDir);
}

FilingResult FilingWork::FileNow(const std::wstring& sourcePath, bool newImage) {
    if (destination_.outDir.empty()) {
        FilingResult notGiven;
        notGiven.warning = std::wstring(kNoDestination);
        return notGiven;
    }
    if (DestinationPresence(files_, destination_.outDir) != Presence::There) {
        FilingResult away;
        away.warning = L"The destination directory " + destination_.outDir + L" cannot be reached!";
        away.serverAway = true;
        return away;
    }
    RunSettings settings;
    settings.OutDir = destination_.outDir;
    settings.PatientNr = destination_.patientNr;
    // A copied source stays: it goes once the host has been told and that telling is recorded
    // (RecordAnnounced), so a run that ends before leaves it for the next run to tell. One whose
    // filed name is not yet sure to be on the disc goes only once it is (DeleteFiledSources).
    bool renamed = true;
    FilingResult result = marvessa::FileIntoPatientFolder(settings, files_, sourcePath, true,
                                                          [&renamed](const std::wstring&) {
                                                              renamed = false;
                                                              return false;
                                                          });
    if (result.filed) {
        // A source left in the patient folder (a rename that reported an error beside it) is on
        // the server: the queue deletes it, never the window's thread.
        const bool onTheServer = sourcePath.starts_with(PatientFolder());
        const bool sourceMayGo = !renamed && result.nameOnDisc && !onTheServer;
        if (!renamed && !sourceMayGo) filedButNotDeleted_.push_back({sourcePath, result.destinationPath});
        TellFiled(result.destinationPath, newImage, sourceMayGo ? sourcePath : std::wstring());
    }
    if (!result.filed && IsTransientServerError(result.error)) result.serverAway = true;
    return result;
}

void FilingWork::FileWaitingImages(const MayGoOn& mayGoOn) {
    if (!destination_.patientGiven || destination_.outDir.empty()) return;
    // Cheap while the destination is away: no listing, nothing waited for.
    if (files_.DirectoryPresence(destination_.outDir) != Presence::There) {
        ReportWaiting();
        return;
    }
    FileStrandedExports();
    const std::wstring folder = WaitingFolder();
    if (folder.empty()) return;
    const std::size_t left = waiting_.FileWaiting(
        files_, folder, Patient(), PatientFolder(),
        {mayGoOn, [this](const std::wstring& path) { return FileNow(path, false); },
         [this](const std::wstring& filedAs, const std::wstring& source) { return TellFiled(filedAs, false, source); },
         [this](const std::wstring& line) { Log(line); }});
    ReportWaiting(left);
}

void FilingWork::FileImage(const std::wstring& workingPath, const MayGoOn& mayGoOn) {
    DeleteFiledSources();
    DeleteLeftOriginals(files_, leftOriginals_, [this](const std::wstring& line) { Log(line); });
    FileWaitingImages(mayGoOn);  // the images taken earlier go first

    const FilingResult filing = FileNow(workingPath, true);
    if (!filing.filed) KeepBack(filing, workingPath);
    KeepBackStrayCopies(filing);
    ReportWaiting();
}

void FilingWork::Finish() {
    DeleteFiledSources();
    DeleteLeftOriginals(files_, leftOriginals_, [this](const std::wstring& line) { Log(line); });
    for (const auto& left : filedButNotDeleted_)
        Log(L"Working image " + left.source + L", filed as " + left.filedAs + L", could not be deleted");
    for (const LeftOriginal& left : leftOriginals_)
        Log(L"The original " + left.original + L" of the image kept as " + left.keptAs + L" could not be deleted");
}

// Sources of images filed, and told of, whose filed name was not yet sure to be on the disc: each
// goes once its filed copy has been flushed again and is seen to hold the same bytes; those that
// still cannot go are remembered further.
void FilingWork::DeleteFiledSources() {
    std::vector<FiledSource> stillThere;
    for (auto& left : std::exchange(filedButNotDeleted_, {})) {
        if (!files_.PathExists(left.source)) continue;
        if (RetriedWhileHeld(files_, [&] { return files_.FlushFile(left.filedAs); }) != 0) {
            stillThere.push_back(std::move(left));  // the filed copy is not yet sure to be on the disc
            continue;
        }
        if (!SameContentWaitingOutHolds(files_, left.source, left.filedAs)) continue;  // not ours to delete any more
        if (RecordAnnouncedImage(files_, left.source, true)) {
            Log(L"Working image of an earlier run, filed as " + left.filedAs + L", deleted");
        } else {
            stillThere.push_back(std::move(left));
        }
    }
    filedButNotDeleted_ = std::move(stillThere);
}

void FilingWork::RecordAnnounced(const std::wstring& source) {
    if (!RecordAnnouncedImage(files_, source, true))
        Log(L"The waiting copy " + source + L" of an announced image could not be deleted; the next run deletes it");
}

// Images of this run exported into the patient folder that could neither be filed there nor
// moved away: each is filed at the next try, or moved into the unfiled folder once it can take it.
void FilingWork::FileStrandedExports() {
    std::vector<std::wstring> stillThere;
    for (std::wstring& path : std::exchange(strandedExports_, {})) {
        if (!files_.PathExists(path)) continue;
        if (const FilingResult filed = FileNow(path, false); filed.filed) {
            Log(L"Image " + path + L", left in the patient folder, filed as " + filed.destinationPath);
            continue;
        }
        const std::wstring folder = ReadyDestinationFolder(files_, ReadyUnfiledFolder(files_), destination_.outDir);
        const MovedAside moved = folder.empty() ? MovedAside{} : MoveAsUnfiled(files_, path, folder, Patient());
        if (moved.keptAs.empty()) {
            stillThere.push_back(std::move(path));
            continue;
        }
        Log(L"Image " + path + L", left in the patient folder, kept as " + moved.keptAs);
        TellKeptBack(moved.keptAs);
        RememberLeftOriginal(moved, path);
    }
    strandedExports_ = std::move(stillThere);
}

// An image now lies kept back at keptAs, with no warning due (for the support log).
void FilingWork::TellKeptBack(const std::wstring& keptAs) {
    FilingEvent kept;
    kept.kind = FilingEvent::Kind::KeptBack;
    kept.path = keptAs;
    kept.size = files_.FileSize(keptAs);  // for the support log, which never asks the server itself
    emit_(std::move(kept));
}

void FilingWork::RememberLeftOriginal(const MovedAside& moved, const std::wstring& original) {
    if (!moved.originalLeft) return;
    Log(L"The original " + original + L" could not be deleted after it was copied; it is deleted later");
    leftOriginals_.push_back({original, moved.keptAs});
}

// The image that could not be filed gets its kept-back name in its destination's folder of the
// unfiled folder, from where the program files it by itself. Without a destination (none given,
// or its folder cannot be had) it is kept in the unfiled folder itself, for a person. When even
// that fails it stays under its working name, which carries its patient too; one in the
// temporary directory gets its kept-back name there, one in the patient folder stays as it is.
void FilingWork::KeepBack(const FilingResult& filing, const std::wstring& working) {
    const std::wstring workingFolder = working.substr(0, working.rfind(L'\\') + 1);
    const std::wstring unfiled = ReadyUnfiledFolder(files_);
    const std::wstring waitingFolder = ReadyDestinationFolder(files_, unfiled, destination_.outDir);
    std::wstring folder = waitingFolder.empty() ? unfiled : waitingFolder;
    if (folder.empty() && !working.starts_with(PatientFolder() + std::wstring(kWorkingImageMark)))
        folder = workingFolder;
    std::wstring keptAs = working;
    if (!folder.empty()) {
        const MovedAside moved = MoveAsUnfiled(files_, working, folder, Patient());
        if (!moved.keptAs.empty()) keptAs = moved.keptAs;
        RememberLeftOriginal(moved, working);
    }
    const bool waits = !waitingFolder.empty() && keptAs != working && keptAs.starts_with(waitingFolder);
    if (keptAs == working && working.starts_with(PatientFolder() + std::wstring(kWorkingImageMark)))
        strandedExports_.push_back(working);  // the next try files it, or moves it away
    FilingEvent kept;
    kept.kind = FilingEvent::Kind::KeptBack;
    kept.path = keptAs;
    kept.size = files_.FileSize(keptAs);
    kept.serverAway = filing.serverAway && waits;
    kept.text = filing.warning + L"\r\rThe image is kept as " + keptAs +
                (waits ? std::wstring(kFiledByItselfNote) : std::wstring());
    emit_(std::move(kept));
}

// Copies of ours that earlier filings left in the patient folder and that may be an image's
// only copy. One that was copied already and could not be deleted is not kept a second time.
// One that is not a whole image (a copy or an export cut short) is set aside, never filed.
void FilingWork::KeepBackStrayCopies(const FilingResult& filing) {
    if (filing.strayCopies.empty()) return;
    const std::wstring folder = ReadyDestinationFolder(files_, ReadyUnfiledFolder(files_), destination_.outDir);
    if (folder.empty()) return;  // they stay where they are
    for (const std::wstring& stray : filing.strayCopies) {
        if (std::any_of(leftOriginals_.begin(), leftOriginals_.end(),
                        [&stray](const LeftOriginal& left) { return left.original == stray; }))
            continue;
        bool unreadable = false;
        const std::optional<std::wstring> why = WhyNotWholeImage(files_, stray, unreadable);
        if (unreadable) continue;  // tried again at the next filing
        const MovedAside moved =
            why ? MoveAsNotWhole(files_, stray, folder, Patient()) : MoveAsUnfiled(files_, stray, folder, Patient());
        if (moved.keptAs.empty()) continue;
        if (why) {
            Log(L"Unfinished copy " + stray + L" of an earlier filing is not a whole image (" + *why + L"); set aside as " +
                moved.keptAs + L", never filed");
        } else {
            Log(L"Unfinished copy " + stray + L" of an earlier filing kept as " + moved.keptAs);
            TellKeptBack(moved.keptAs);
        }
        RememberLeftOriginal(moved, stray);
    }
}

void FilingWork::PutAsideLeftovers() {
    const std::wstring unfiled = ReadyUnfiledFolder(files_);
    if (unfiled.empty()) return;
    std::wstring temp;
    try {
        temp = GetTempDirectory(files_);
    } catch (const GeneralError&) {
        return;  // nothing can be left there then
    }
    bool keptAny = false;
    PutAsideEarlierLeftovers(files_, lock_, temp, unfiled, leftOriginals_,
                             {[this](const std::wstring& line) { Log(line); },
                              [this, &keptAny](const std::wstring& path) {
                                  keptAny = true;
                                  TellKeptBack(path);
                              }});
    if (keptAny) ReportWaiting();
}

// How many images of this patient wait, told each time it changes; known when just counted.
void FilingWork::ReportWaiting(std::optional<std::size_t> known) {
    if (!destination_.patientGiven) return;
    const std::size_t count = known ? *known : WaitingImagesOf(files_, WaitingFolder(), Patient()).size();
    if (reportedWaiting_ == count) return;
    reportedWaiting_ = count;
    FilingEvent waiting;
    waiting.kind = FilingEvent::Kind::Waiting;
    waiting.count = count;
    waiting.path = PatientFolder();
    emit_(std::move(waiting));
}

bool RecordAnnouncedImage(IFileSystem& files, const std::wstring& source, bool waitOutHolds) {
    const auto step = [&](const std::function<std::uint32_t()>& call) {
        return waitOutHolds ? RetriedWhileHeld(files, call) : call();
    };
    const std::wstring announced = AnnouncedName(source);
    if (step([&] { return files.MoveFileNoReplace(source, announced); }) != 0 && files.PathExists(source)) return false;
    return step([&] { return files.RemoveFile(announced); }) == 0 || !files.PathExists(announced);
}

}  // namespace marvessa
