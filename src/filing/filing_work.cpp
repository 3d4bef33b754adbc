#include "filing/filing_work.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    if (checked.presence == Presence::There && !files_.CreateDirectoryPath(checked.path))
        checked.patientFolderNotMade = true;
    emit_(std::move(checked));
    ReportWaiting();
}

// The host is told before the source goes: an image whose telling never happens (the program
// closed meanwhile) keeps its source, and the next run finds it filed and tells the host then.
bool FilingWork::TellFiled(const std::wstring& filedAs, bool newImage) {
    FilingEvent filed = FiledEvent(filedAs, newImage);
    filed.size = files_.FileSize(filedAs);  // for the support log, which never asks the server itself
    return emit_(std::move(filed));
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
    bool told = false;
    FilingResult result = marvessa::FileIntoPatientFolder(settings, files_, sourcePath, true,
                                                          [&](const std::wstring& filedAs) {
                                                              told = true;
                                                              return TellFiled(filedAs, newImage);
                                                          });
    if (result.filed && !told) TellFiled(result.destinationPath, newImage);  // renamed: no source left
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
    const std::wstring unfiled = files_.UnfiledFolder();
    if (unfiled.empty()) return;
    const std::size_t left = waiting_.FileWaiting(files_, lock_, unfiled, Patient(), PatientFolder(),
                         {mayGoOn, [this](const std::wstring& path) { return FileNow(path, false); },
                          [](const std::wstring&) {},  // told by FileNow, before its source went
                          [this](const std::wstring& filedAs) { return TellFiled(filedAs, false); },
                          [this](const std::wstring& line) { Log(line); }});
    ReportWaiting(left);
}

void FilingWork::FileImage(const std::wstring& workingPath, const MayGoOn& mayGoOn) {
    DeleteFiledWorkingImages();
    DeleteLeftOriginals(files_, memory_.leftOriginals, [this](const std::wstring& line) { Log(line); });
    FileWaitingImages(mayGoOn);  // the images taken earlier go first

    const FilingResult filing = FileNow(workingPath, true);
    if (filing.filed) {
        if (filing.sourceLeftBehind) memory_.filedButNotDeleted.push_back({workingPath, filing.destinationPath});
    } else {
        KeepBack(filing, workingPath);
    }
    KeepBackStrayCopies(filing);
    ReportWaiting();
}

void FilingWork::Finish() {
    DeleteFiledWorkingImages();
    DeleteLeftOriginals(files_, memory_.leftOriginals, [this](const std::wstring& line) { Log(line); });
    for (const auto& left : memory_.filedButNotDeleted)
        Log(L"Working image " + left.workingPath + L", filed as " + left.filedAs + L", could not be deleted");
    for (const LeftOriginal& left : memory_.leftOriginals)
        Log(L"The original " + left.original + L" of the image kept as " + left.keptAs + L" could not be deleted");
}

// Working images of earlier images that were filed but stayed go once their filed copy has been
// flushed to the disc again and is seen to hold the same bytes; those that still cannot go are
// remembered further.
void FilingWork::DeleteFiledWorkingImages() {
    std::vector<TempImageMemory::FiledWorkingImage> stillThere;
    for (auto& left : std::exchange(memory_.filedButNotDeleted, {})) {
        if (!files_.PathExists(left.workingPath)) continue;
        if (RetriedWhileHeld(files_, [&] { return files_.FlushFile(left.filedAs); }) != 0) {
            stillThere.push_back(std::move(left));  // the filed copy is not yet sure to be on the disc
            continue;
        }
        if (!SameContentWaitingOutHolds(files_, left.workingPath, left.filedAs)) continue;  // not ours to delete any more
        if (RetriedWhileHeld(files_, [&] { return files_.RemoveFile(left.workingPath); }) == 0) {
            Log(L"Working image of an earlier run, filed as " + left.filedAs + L", deleted");
        } else {
            stillThere.push_back(std::move(left));
        }
    }
    memory_.filedButNotDeleted = std::move(stillThere);
}

void FilingWork::RememberLeftOriginal(const MovedAside& moved, const std::wstring& original) {
    if (!moved.originalLeft) return;
    Log(L"The original " + original + L" could not be deleted after it was copied; it is deleted later");
    memory_.leftOriginals.push_back({original, moved.keptAs});
}

// The image that could not be filed gets its kept-back name in the unfiled folder. When even that
// fails it stays under its working name, which carries its patient too; one in the temporary
// directory gets its kept-back name there, one in the patient folder stays as it is.
void FilingWork::KeepBack(const FilingResult& filing, const std::wstring& working) {
    const std::wstring workingFolder = working.substr(0, working.rfind(L'\\') + 1);
    std::wstring folder = ReadyUnfiledFolder(files_);
    const std::wstring unfiled = folder;
    if (folder.empty() && !working.starts_with(PatientFolder() + std::wstring(kWorkingImageMark)))
        folder = workingFolder;
    std::wstring keptAs = working;
    if (!folder.empty()) {
        const MovedAside moved = MoveAsUnfiled(files_, working, folder, Patient());
        if (!moved.keptAs.empty()) keptAs = moved.keptAs;
        RememberLeftOriginal(moved, working);
    }
    // Under its kept-back name in the unfiled folder, where the program files it from by itself.
    const bool waits = !unfiled.empty() && keptAs != working && keptAs.starts_with(unfiled);
    FilingEvent kept;
    kept.kind = FilingEvent::Kind::KeptBack;
    kept.path = keptAs;
    kept.serverAway = filing.serverAway && waits;
    kept.text = filing.warning + L"\r\rThe image is kept as " + keptAs +
                (waits ? std::wstring(kFiledByItselfNote) : std::wstring());
    emit_(std::move(kept));
}

// Copies of ours that earlier filings left in the patient folder and that may be an image's
// only copy. One that was copied already and could not be deleted is not kept a second time.
void FilingWork::KeepBackStrayCopies(const FilingResult& filing) {
    if (filing.strayCopies.empty()) return;
    const std::wstring folder = ReadyUnfiledFolder(files_);
    if (folder.empty()) return;  // they stay where they are
    for (const std::wstring& stray : filing.strayCopies) {
        if (std::any_of(memory_.leftOriginals.begin(), memory_.leftOriginals.end(),
                        [&stray](const LeftOriginal& left) { return left.original == stray; }))
            continue;
        const MovedAside moved = MoveAsUnfiled(files_, stray, folder, Patient());
        if (moved.keptAs.empty()) continue;
        Log(L"Unfinished copy " + stray + L" of an earlier filing kept as " + moved.keptAs);
        FilingEvent kept;
        kept.kind = FilingEvent::Kind::KeptBack;
        kept.path = moved.keptAs;
        emit_(std::move(kept));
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
    PutAsideEarlierLeftovers(files_, lock_, temp, unfiled, memory_.leftOriginals,
                             {[this](const std::wstring& line) { Log(line); },
                              [this, &keptAny](const std::wstring& path) {
                                  keptAny = true;
                                  FilingEvent kept;
                                  kept.kind = FilingEvent::Kind::KeptBack;
                                  kept.path = path;
                                  emit_(std::move(kept));
                              }});
    if (keptAny) ReportWaiting();
}

// How many images of this patient wait, told each time it changes; known when just counted.
void FilingWork::ReportWaiting(std::optional<std::size_t> known) {
    if (!destination_.patientGiven) return;
    const std::wstring unfiled = files_.UnfiledFolder();
    const std::size_t count =
        known ? *known : unfiled.empty() ? 0 : WaitingImagesOf(files_, unfiled, Patient()).size();
    if (reportedWaiting_ == count) return;
    reportedWaiting_ = count;
    FilingEvent waiting;
    waiting.kind = FilingEvent::Kind::Waiting;
    waiting.count = count;
    waiting.path = PatientFolder();
    emit_(std::move(waiting));
}

}  // namespace marvessa
