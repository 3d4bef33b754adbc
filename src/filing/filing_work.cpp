#include "filing/filing_work.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "app/temp_directory.h"
#include "common/general_error.h"
#include "common/name_case.h"
#include "common/text.h"
#include "store/held_files.h"
#include "store/image_names.h"

namespace marvessa {

namespace {

constexpr std::wstring_view kNoDestination = L"No destination directory was given!";
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint64_t kStrayLookIntervalMilliseconds = 60 * 60 * 1000;

FilingEvent LogEvent(std::wstring line) {
    FilingEvent event;
    event.kind = FilingEvent::Kind::Log;
    event.text = std::move(line);
    return event;
}

// A folder's presence, a network error waited out as the filing's own calls do.
Presence PresenceWaitedOut(IFileSystem& files, const std::wstring& folder) {
    const std::uint64_t start = files.Milliseconds();
    for (;;) {
        const Presence presence = files.DirectoryPresence(folder);
        if (presence != Presence::CannotTell || files.Milliseconds() - start >= kTransientServerErrorWaitMilliseconds)
            return presence;
        files.Pause(kTransientServerErrorRetryPauseMilliseconds);
    }
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\') + 1); }
std::wstring NameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// Whether path lies in a destination's folder (of the unfiled folder or of its stand-in), where a
// record says where its images go; an export into the temporary directory itself does not.
bool InDestinationFolder(const std::wstring& path) {
    const std::wstring folder = FolderOf(path);
    if (folder.size() < 2) return false;
    return IsDestinationFolderName(NameOf(folder.substr(0, folder.size() - 1)));
}

// A rename in the unfiled folder, a file held for a moment waited out, and its outcome for the
// table. A rename that reports an error and yet was done (the new name there, the old one gone)
// counts as done.
ImageEvent Rename(IFileSystem& files, const std::wstring& from, const std::wstring& to, std::uint32_t& error) {
    error = RetriedWhileHeld(files, [&] { return files.MoveFileNoReplace(from, to); });
    if (error == 0) return ImageEvent::CallDone;
    if (files.PathExists(from)) return ImageEvent::CallRefused;
    return files.PathExists(to) ? ImageEvent::CallDone : ImageEvent::NameGone;
}

}  // namespace

FilingWork::FilingWork(IFileSystem& files, IInstanceLock& lock, Emit emit)
    : files_(files), lock_(lock), emit_(std::move(emit)) {}

// This patient folder's folders in the unfiled folder and in its stand-in in the temporary
// directory.
std::vector<WaitingFolder> FilingWork::AllWaitingFolders(bool* someCannotBeRead) {
    std::vector<WaitingFolder> folders =
        WaitingFoldersFor(files_, files_.UnfiledFolder(), PatientFolder(), destination_.patientNr, someCannotBeRead);
    for (WaitingFolder& folder :
         WaitingFoldersFor(files_, TempUnfiledFolder(files_), PatientFolder(), destination_.patientNr, someCannotBeRead))
        folders.push_back(std::move(folder));
    return folders;
}

void FilingWork::NoteGiven(const std::wstring& workingPath) {
    const std::lock_guard<std::mutex> guard(givenMutex_);
    given_.insert(FoldedForNames(workingPath));
}

std::function<bool(const std::wstring& path)> FilingWork::GivenByThisRun() {
    return [this](const std::wstring& path) {
        const std::lock_guard<std::mutex> guard(givenMutex_);
        return given_.contains(FoldedForNames(path));
    };
}

std::wstring FilingWork::PatientFolder() const { return PatientFolderText(destination_.outDir, destination_.patientNr); }

void FilingWork::Log(const std::wstring& line) { emit_(LogEvent(line)); }

void FilingWork::LogFailure(const std::wstring& line) {
    if (line == lastFailure_) return;
    lastFailure_ = line;
    Log(line);
}

std::uint64_t FilingWork::ProcessStart() {
    if (!processStart_) processStart_ = files_.ProcessStartTime(files_.ProcessId()).value_or(IFileSystem::kStartNotKnown);
    return *processStart_;
}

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
    TellEarlierVersionImages();
    // What copies that ended left claimed or filed is given back first, so it counts as waiting.
    if (destination_.patientGiven && !destination_.outDir.empty())
        for (const WaitingFolder& folder : AllWaitingFolders())
            TidyWaitingFolder(files_, folder.folder, [this](const std::wstring& line) { Log(line); });
    ReportWaiting();
}

// Images that an earlier version kept in the unfiled folder itself carry no destination: the
// program never files them. Told once a run, for this patient, so a person files them.
void FilingWork::TellEarlierVersionImages() {
    if (earlierVersionToldOf_ || !destination_.patientGiven) return;
    earlierVersionToldOf_ = true;
    const std::wstring unfiled = files_.UnfiledFolder();
    if (unfiled.empty()) return;
    const std::size_t count = WaitingImagesOf(files_, unfiled, Patient()).size();
    if (count == 0) return;
    Log(std::to_wstring(count) + (count == 1 ? L" image" : L" images") + L" of patient " + Patient() +
        L" from an earlier version of the program " + (count == 1 ? L"waits" : L"wait") + L" for a person in " +
        unfiled + L": the program cannot tell which destination " + (count == 1 ? L"it was" : L"they were") +
        L" taken for");
}

bool FilingWork::TellFiled(const std::wstring& filedAs, const std::wstring& source, bool newImage, std::uint64_t size) {
    FilingEvent filed;
    filed.kind = FilingEvent::Kind::Filed;
    filed.path = filedAs;
    filed.copiedLine = newImage;
    filed.source = source;
    filed.size = size;  // for the support log, which never asks the server itself
    return emit_(std::move(filed));
}

FilingResult FilingWork::FileNow(const std::wstring& sourcePath) {
    RunSettings settings;
    settings.OutDir = destination_.outDir;
    settings.PatientNr = destination_.patientNr;
    // The source stays in the unfiled folder: it goes once the host has been told and that
    // telling is recorded, so a run that ends before leaves it for the next run to tell. Copies
    // a crash left in the patient folder are looked for once an hour of filing, not per image.
    PatientFolderFiling how;
    how.folderThere = patientFolderThere_;
    how.extension = L".dcm";
    const std::uint64_t now = files_.Milliseconds();
    how.lookForStrays = !strayLookAt_ || now - *strayLookAt_ >= kStrayLookIntervalMilliseconds;
    if (how.lookForStrays) strayLookAt_ = now;
    FilingResult result = marvessa::FileIntoPatientFolder(settings, files_, sourcePath, false, how);
    if (!result.filed) patientFolderThere_ = false;  // looked at again
    if (!result.filed && IsTransientServerError(result.error)) result.serverAway = true;
    // A patient folder that could not be made, because the server stopped answering between the
    // look at the destination and the making: a wait for the server, never a box.
    if (!result.filed && result.destinationPath.empty() && result.error == 0 &&
        PresenceWaitedOut(files_, destination_.outDir) != Presence::There) {
        result.warning = L"The destination directory " + destination_.outDir + L" cannot be reached!";
        result.serverAway = true;
    }
    return result;
}

void FilingWork::FileImage(const std::wstring& workingPath, const MayGoOn& mayGoOn) {
    NoteGiven(workingPath);
    own_.push_back(workingPath);
    Pass(mayGoOn);
}

void FilingWork::FileWaitingImages(const MayGoOn& mayGoOn) { Pass(mayGoOn); }

// The images of this patient folder that wait, and this run's own, oldest first.
std::vector<FilingWork::Image> FilingWork::ImagesInOrder(const std::vector<WaitingFolder>& folders,
                                                         const std::vector<std::vector<std::wstring>>& entries) {
    std::vector<Image> images;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const WaitingFolder& folder = folders[f];
        std::vector<WaitingImage> notToldApart;
        bool othersListed = false;
        for (const WaitingImage& waiting :
             WaitingImagesAmong(files_, folder.folder, entries[f], Patient(), GivenByThisRun(), &notToldApart, &othersListed))
            images.push_back({waiting.path, ImageState::Waiting, waiting.written, false});
        // Another copy may have claimed or filed one of the images listed since the listing: the
        // folder is then listed again, so its claim or mark holds back the images after it.
        const std::vector<std::wstring> names = othersListed ? EntriesOf(files_, folder.folder) : entries[f];
        // Working images that may be another copy's export or an earlier run's, left as that
        // copy's: whosever they are, none taken after them may go first.
        for (const WaitingImage& working : notToldApart)
            images.push_back({working.path, ImageState::Waiting, working.written, false, true});
        // Images another copy of the program is filing now or has filed and not yet told of, and
        // those a copy that ended left claimed or filed and that could not be given back yet
        // (held): none taken after them may go first. Another copy that runs tells of what it
        // filed itself; should it end before that telling is recorded, this run tells of it, and
        // so of no image taken after it before. Of this run's own claims, those it could not give
        // back go on in their place; any other lies filed already (its mark could not be made).
        std::vector<std::wstring> claimed;
        for (const std::wstring& name : names) {
            const std::optional<Claim> claim = ReadClaimedName(name);
            const std::optional<Claim> mark = claim ? claim : ReadFiledMarkName(name);
            if (mark && ReadWaitingName(mark->waitingName, Patient()) &&
                (!(mark->processId == files_.ProcessId() && mark->processStart == ProcessStart()) ||
                 (claim && notGivenBack_.contains(FoldedForNames(folder.folder + name)))))
                claimed.push_back(name);
        }
        for (const std::wstring& name : claimed) {
            const std::optional<Claim> claim = ReadClaimedName(name);
            const std::optional<Claim> mark = claim ? claim : ReadFiledMarkName(name);
            if (mark->processId == files_.ProcessId() && mark->processStart == ProcessStart()) {
                const std::optional<std::uint64_t> written = files_.FileWriteTime(folder.folder + name);
                if (written) images.push_back({folder.folder + name, ImageState::Claimed, *written, false});
                continue;
            }
            const bool claimerRuns = ClaimerRuns(files_, mark->processId, mark->processStart);
            // One whose waiting name another image has taken meanwhile can never be given back:
            // it holds back nothing.
            if (!claimerRuns && files_.PathExists(folder.folder + mark->waitingName)) continue;
            const std::optional<std::uint64_t> written = files_.FileWriteTime(folder.folder + name);
            if (written) images.push_back({folder.folder + name, ImageState::Claimed, *written, false, true});
        }
    }
    // This run's own, in the order it took them; whether each is still there, from its folder's
    // listing where the pass listed it.
    for (std::size_t i = 0; i < own_.size(); ++i) {
        const std::wstring& own = own_[i];
        bool there = false;
        bool listed = false;
        for (std::size_t f = 0; f < folders.size() && !listed; ++f) {
            if (!SameNameIgnoringCase(folders[f].folder, FolderOf(own))) continue;
            listed = true;
            there = std::any_of(entries[f].begin(), entries[f].end(),
                                [&](const std::wstring& name) { return SameNameIgnoringCase(name, NameOf(own)); });
        }
        if (!listed) there = files_.PathExists(own);
        if (!there) continue;  // gone meanwhile: nothing of it is ours
        images.push_back({own, InDestinationFolder(own) ? ImageState::Exported : ImageState::Astray, i, true});
    }
    // Earlier images first; this run's own after every image that waits from before it.
    std::stable_sort(images.begin(), images.end(), [](const Image& a, const Image& b) {
        return std::tie(a.own, a.written) < std::tie(b.own, b.written);
    });
    return images;
}

// A waiting image of the unfiled folder's stand-in whose same bytes, written at the same time
// (a copy keeps that), lie in the unfiled folder: a run moved it in, a copy across volumes, and
// ended before the original went. The original is deleted, and left out of the pass even when it
// cannot be deleted now: filed, it would be found filed already and told of a second time.
void FilingWork::LeaveOutMovedOriginals(std::vector<Image>& images) {
    const std::wstring standIn = FoldedForNames(TempUnfiledFolder(files_));
    if (standIn.empty()) return;
    const auto inStandIn = [&standIn](const Image& image) { return FoldedForNames(image.path).starts_with(standIn); };
    std::vector<std::wstring> originals;
    for (const Image& image : images) {
        if (image.own || image.anotherCopys || image.state != ImageState::Waiting || !inStandIn(image)) continue;
        const std::optional<std::uint64_t> size = files_.FileSize(image.path);
        if (!size) continue;
        for (const Image& moved : images) {
            if (moved.written != image.written || moved.own || inStandIn(moved) || files_.FileSize(moved.path) != size ||
                !SameContentWaitingOutHolds(files_, image.path, moved.path))
                continue;
            originals.push_back(image.path);
            if (RetriedWhileHeld(files_, [&] { return files_.RemoveFile(image.path); }) == 0)
                Log(L"Waiting image " + image.path + L" lies moved into " + moved.path + L" already; the original deleted");
            break;
        }
    }
    std::erase_if(images, [&originals](const Image& image) {
        return std::find(originals.begin(), originals.end(), image.path) != originals.end();
    });
}

void FilingWork::Pass(const MayGoOn& mayGoOn) {
    RecordsDue();
    if (!destination_.patientGiven || destination_.outDir.empty()) {
        FilingResult notGiven;
        notGiven.warning = std::wstring(kNoDestination);
        for (const std::wstring& own : std::exchange(own_, {})) KeepBack(notGiven, own);
        return;
    }
    bool someCannotBeRead = false;
    const std::vector<WaitingFolder> folders = AllWaitingFolders(&someCannotBeRead);
    // Each folder is listed once a pass, and again only after its tidying changed it.
    std::vector<std::vector<std::wstring>> entries;
    for (const WaitingFolder& folder : folders) {
        std::vector<std::wstring> names = EntriesOf(files_, folder.folder);
        if (TidyWaitingFolderAmong(files_, folder.folder, names, [this](const std::wstring& line) { Log(line); }))
            names = EntriesOf(files_, folder.folder);
        entries.push_back(std::move(names));
    }
    std::vector<Image> images = ImagesInOrder(folders, entries);
    LeaveOutMovedOriginals(images);
    if (images.empty()) {
        ReportWaiting(0);
        return;
    }

    // The patient folder, or else the destination, is looked at once a pass, a network error
    // waited out: cheap while it is away, and then nothing is begun.
    std::optional<FilingResult> stopped;
    bool quietStop = false;
    bool ownStays = false;  // an image of this run's own stays its own after this pass
    if (someCannotBeRead) {
        // Images taken earlier may wait in a folder whose record cannot be read now: none later
        // goes before them.
        stopped = FilingResult{};
        quietStop = true;
    }
    if (!stopped) patientFolderThere_ = PresenceWaitedOut(files_, PatientFolder()) == Presence::There;
    if (!stopped && !patientFolderThere_ && PresenceWaitedOut(files_, destination_.outDir) != Presence::There) {
        FilingResult away;
        away.warning = L"The destination directory " + destination_.outDir + L" cannot be reached!";
        away.serverAway = true;
        stopped = away;
        LogFailure(L"The images that wait for " + PatientFolder() + L" are not filed yet: " + away.warning);
    }

    for (std::size_t i = 0; i < images.size(); ++i) {
        Image& image = images[i];
        if (stopped) {
            // Waits behind the images taken before it; this run's own is kept back, unless one
            // of its own taken earlier stays its own: kept back, a later one would wait among the
            // waiting images, which go before this run's own, and so be filed first.
            if (image.own && !ownStays &&
                NextImageStep(image.state, ImageEvent::PassStopped, false).call == FileCall::KeepBack) {
                const std::wstring path = image.path;
                if (KeepBack(quietStop ? FilingResult{} : *stopped, path) == ImageEvent::CallDone) {
                    std::erase(own_, path);
                    image.state = ImageState::Waiting;
                }
            }
            if (image.own && std::find(own_.begin(), own_.end(), image.path) != own_.end()) ownStays = true;
            continue;
        }
        // Once a close has begun no waiting image is begun but those taken before an image of
        // this run's own, which the close waits for and which never overtakes them.
        if (!mayGoOn() && std::none_of(images.begin() + static_cast<std::ptrdiff_t>(i), images.end(),
                                       [](const Image& later) { return later.own; }))
            break;
        if (image.anotherCopys) {
            // The later ones wait until that copy has filed it, or until a later pass has it
            // given back; nothing is told of it.
            stopped = FilingResult{};
            quietStop = true;
            continue;
        }
        const Walked walked = Walk(image, FolderOf(image.path));
        if (image.own && std::find(own_.begin(), own_.end(), image.path) != own_.end()) ownStays = true;
        if (walked.stopsPass) {
            stopped = walked.failure;
            quietStop = walked.quiet;
        }
    }
    // What waits now, from what the pass saw: no second look.
    const std::size_t waiting = static_cast<std::size_t>(std::count_if(images.begin(), images.end(), [](const Image& i) {
        return !i.anotherCopys && (i.state == ImageState::Waiting || i.state == ImageState::Claimed ||
                                   i.state == ImageState::Whole || i.state == ImageState::Astray ||
                                   (i.state == ImageState::Exported && !i.own));
    }));
    ReportWaiting(waiting);
}

// Walks one image through the table until it waits for something: the host's answer, the next
// pass, or nothing more.
FilingWork::Walked FilingWork::Walk(Image& image, std::wstring folder) {
    Walked walked;
    notGivenBack_.erase(FoldedForNames(image.path));
    const bool search = !image.own && !lookedFor_.contains(UnclaimedPath(image.path));
    std::wstring filedAs;
    bool nameNotSureOnDisc = false;  // the filed copy's flush under its final name failed
    std::uint64_t size = 0;
    FilingResult filing;
    ImageStep step = NextImageStep(image.state, ImageEvent::PassReached, search);
    for (;;) {
        image.state = step.next;
        if (step.stopsPass) walked.stopsPass = true;
        ImageEvent event = ImageEvent::CallDone;
        const std::wstring waitingName = UnclaimedPath(image.path);
        switch (step.call) {
            case FileCall::None: return walked;
            case FileCall::Claim: {
                const std::wstring claimed = folder + ClaimedName(NameOf(image.path), files_.ProcessId(), ProcessStart());
                std::uint32_t error = 0;
                event = Rename(files_, image.path, claimed, error);
                if (event == ImageEvent::CallDone) image.path = claimed;
                if (event == ImageEvent::CallRefused) {
                    LogFailure(L"Waiting image " + waitingName + L" not filed yet: it cannot be claimed: " +
                               WithoutTrailingLineBreaks(files_.SystemErrorText(error)));
                    walked.quiet = true;
                }
                break;
            }
            case FileCall::CheckWhole: {
                if (keptWhole_.contains(waitingName)) {
                    event = ImageEvent::FoundWhole;  // this run kept it back just as it was exported
                    break;
                }
                bool unreadable = false;
                std::wstring notCheckable;
                const std::optional<std::wstring> why = WhyNotWholeImage(files_, image.path, unreadable, &notCheckable);
                if (!why) {
                    if (!notCheckable.empty())
                        Log(L"Waiting image " + waitingName + L" could not be checked to be whole (" + notCheckable +
                            L"); it is filed as it is");
                    event = ImageEvent::FoundWhole;
                } else if (unreadable) {
                    event = files_.PathExists(image.path) ? ImageEvent::Unreadable : ImageEvent::NameGone;
                    if (event == ImageEvent::Unreadable) {
                        LogFailure(L"Waiting image " + waitingName + L" not filed yet: " + *why);
                        walked.quiet = true;
                    }
                } else {
                    event = ImageEvent::FoundNotWhole;
                    filing.warning = *why;
                }
                break;
            }
            case FileCall::SearchFiledCopy: {
                bool cannotTell = false;
                if (const std::optional<std::wstring> copy = IdenticalFiledCopy(image.path, &cannotTell)) {
                    filedAs = *copy;
                    size = files_.FileSize(image.path).value_or(0);
                    Log(L"Waiting image " + waitingName + L" lies filed as " + filedAs + L" already; it is announced");
                    event = ImageEvent::CopyFound;
                } else if (cannotTell) {
                    LogFailure(L"Waiting image " + waitingName + L" not filed yet: whether it lies filed already cannot "
                               L"be told now");
                    walked.quiet = true;
                    event = ImageEvent::Unreadable;
                } else {
                    lookedFor_.insert(waitingName);
                    event = ImageEvent::NoCopyFound;
                }
                break;
            }
            case FileCall::File: {
                size = files_.FileSize(image.path).value_or(0);  // local: the filed copy's size
                filing = FileNow(image.path);
                lookedFor_.erase(waitingName);  // whatever its outcome, the folder may hold it now
                if (filing.filed) {
                    filedAs = filing.destinationPath;
                    nameNotSureOnDisc = !filing.nameOnDisc;
                    lastFailure_.clear();
                    if (!image.own) Log(L"Waiting image " + waitingName + L" filed as " + filedAs);
                    event = ImageEvent::FiledNow;
                } else {
                    if (!image.own)
                        LogFailure(L"Waiting image " + waitingName + L" not filed yet: " + filing.warning);
                    // This run's export moved in from the temporary directory: the operator's
                    // warning, as for any image of the run's own that is kept back.
                    if (image.own && image.state == ImageState::Whole) {
                        FilingEvent kept;
                        kept.kind = FilingEvent::Kind::KeptBack;
                        kept.path = waitingName;
                        kept.size = size;
                        kept.serverAway = filing.serverAway;
                        if (!filing.warning.empty())
                            kept.text = filing.warning + L"\r\rThe image is kept as " + waitingName +
                                        std::wstring(kFiledByItselfNote);
                        emit_(std::move(kept));
                    }
                    walked.failure = filing;
                    event = ImageEvent::FilingFailed;
                }
                KeepBackStrayCopies(filing);
                break;
            }
            case FileCall::MarkFiled: {
                const std::wstring marked = folder + FiledMarkName(NameOf(waitingName), files_.ProcessId(), ProcessStart());
                if (image.own) std::erase(own_, image.path);
                std::uint32_t error = 0;
                event = Rename(files_, image.path, marked, error);
                if (event == ImageEvent::CallDone) image.path = marked;
                if (event == ImageEvent::NameGone) event = ImageEvent::CallRefused;  // filed all the same
                break;
            }
            case FileCall::TellHost:
                keptWhole_.erase(waitingName);
                if (nameNotSureOnDisc) notYetOnDisc_[image.path] = filedAs;
                TellFiled(filedAs, image.path, image.own, size);
                return walked;
            case FileCall::KeepBack: {
                const std::wstring path = image.path;
                event = KeepBack(filing, path);
                if (event == ImageEvent::CallDone) std::erase(own_, path);
                break;
            }
            case FileCall::MoveIn: {
                const std::wstring working = image.path;
                const MovedAside moved = MoveAstrayIn(working);
                if (!moved.keptAs.empty()) {
                    std::erase(own_, working);
                    keptWhole_.insert(moved.keptAs);
                    Log(L"Image " + working + L", exported into the temporary directory, moved into " + moved.keptAs);
                    image.path = moved.keptAs;
                    folder = FolderOf(image.path);
                } else if (!files_.PathExists(working)) {
                    event = ImageEvent::NameGone;
                } else {
                    LogFailure(L"Image " + working + L" waits in the temporary directory until it can be moved into "
                               L"the unfiled folder" +
                               (moved.error == 0 ? std::wstring(L": no folder for its destination can be had there now")
                                                 : L": " + WithoutTrailingLineBreaks(files_.SystemErrorText(moved.error))));
                    walked.quiet = true;
                    event = ImageEvent::CallRefused;
                }
                break;
            }
            case FileCall::GiveBack: {
                std::uint32_t error = 0;
                event = Rename(files_, image.path, waitingName, error);
                if (event == ImageEvent::CallDone) {
                    image.path = waitingName;
                } else if (event == ImageEvent::CallRefused) {
                    notGivenBack_.insert(FoldedForNames(image.path));
                    Log(L"Waiting image " + waitingName + L" stays claimed as " + image.path +
                        L"; this run takes it up again at its next pass");
                }
                break;
            }
            case FileCall::SetAside: {
                const MovedAside aside = MoveAsNotWhole(files_, image.path, folder, Patient());
                const bool working = ReadWorkingImageName(NameOf(waitingName)).has_value();
                Log((working ? L"Working image " + waitingName + L" of an earlier run" : L"Waiting image " + waitingName) +
                    L" is not a whole image (" + filing.warning +
                    L")" + (aside.keptAs.empty() ? L"; it is left where it is" : L"; set aside as " + aside.keptAs) +
                    L", never filed");
                event = aside.keptAs.empty() ? ImageEvent::CallRefused : ImageEvent::CallDone;
                break;
            }
            case FileCall::Record: return walked;  // only from Told
        }
        step = NextImageStep(image.state, event, search);
    }
}

// A file of the same size and the same bytes: an image's filed copy. Only entries of the same
// size are read. cannotTell is set when one of them could not be compared (held by a scanner, the
// server failing): then the image may lie filed and is not to be filed again now.
std::optional<std::wstring> FilingWork::IdenticalFiledCopy(const std::wstring& path, bool* cannotTell) {
    if (cannotTell != nullptr) *cannotTell = false;
    const std::optional<std::uint64_t> size = files_.FileSize(path);
    if (!size) {
        if (cannotTell != nullptr) *cannotTell = true;
        return std::nullopt;
    }
    const std::wstring folder = PatientFolder();
    std::vector<std::wstring> entries;
    const std::uint32_t listed =
        files_.ListEntriesOrError(folder + L"Rtg*.*", [&](const std::wstring& name) { entries.push_back(name); });
    if (listed != 0 && IsTransientServerError(listed) && cannotTell != nullptr) *cannotTell = true;
    for (const std::wstring& name : entries) {
        const std::wstring entry = folder + name;
        if (files_.FileSize(entry) != size) continue;
        bool same = false;
        const std::uint32_t error = RetriedWhileHeld(files_, [&] { return files_.CompareContent(path, entry, same); });
        if (error == 0 && same) return entry;
        if (error != 0 && cannotTell != nullptr) *cannotTell = true;
    }
    return std::nullopt;
}

// An image of this patient folder that waits in the unfiled folder (or is this run's own) and
// holds the same bytes as the file at path. cannotTell is set when the file at path or one of
// them could not be compared now.
std::optional<std::wstring> FilingWork::IdenticalWaitingImage(const std::wstring& path, bool* cannotTell) {
    if (cannotTell != nullptr) *cannotTell = false;
    const std::optional<std::uint64_t> size = files_.FileSize(path);
    if (!size) {
        if (cannotTell != nullptr) *cannotTell = true;
        return std::nullopt;
    }
    std::vector<std::wstring> candidates = own_;
    for (const WaitingFolder& folder : AllWaitingFolders()) {
        for (const WaitingImage& waiting : WaitingImagesOf(files_, folder.folder, Patient(), GivenByThisRun()))
            candidates.push_back(waiting.path);
        files_.ListEntries(folder.folder + L"RTG_IO_*", [&](const std::wstring& name) {
            if (ReadClaimedName(name)) candidates.push_back(folder.folder + name);
        });
    }
    for (const std::wstring& candidate : candidates) {
        if (files_.FileSize(candidate) != size) continue;
        bool same = false;
        const std::uint32_t error = RetriedWhileHeld(files_, [&] { return files_.CompareContent(path, candidate, same); });
        if (error == 0 && same) return candidate;
        if (error != 0 && cannotTell != nullptr) *cannotTell = true;
    }
    return std::nullopt;
}

void FilingWork::Told(const std::wstring& source) {
    if (source.empty()) return;
    const ImageStep step = NextImageStep(ImageState::Filed, ImageEvent::HostTold, false);
    if (step.call != FileCall::Record) return;
    if (!Record(source)) {
        recordsDue_.push_back(source);
        Log(L"The waiting copy " + source + L" of an announced image could not be deleted yet; it is tried again");
    }
}

// The record of a telling. The waiting copy of an image whose filed name was not yet sure to be
// on the disc goes only once its filed copy has been flushed again and still holds its bytes.
bool FilingWork::Record(const std::wstring& source) {
    if (const auto unsure = notYetOnDisc_.find(source); unsure != notYetOnDisc_.end()) {
        if (RetriedWhileHeld(files_, [&] { return files_.FlushFile(unsure->second); }) != 0) return false;
        if (!SameContentWaitingOutHolds(files_, source, unsure->second)) return false;
        notYetOnDisc_.erase(unsure);
    }
    return RecordAnnouncedImage(files_, source, true);
}

void FilingWork::NotTold(const std::wstring& source) {
    if (source.empty()) return;
    Log(L"The host could not be told of the image filed from " + source +
        L"; its waiting copy stays, and the next run for this patient folder tells the host");
}

void FilingWork::RecordsDue() {
    for (const std::wstring& source : std::exchange(recordsDue_, {})) {
        if (Record(source)) {
            Log(L"Waiting copy " + AnnouncedName(source) + L", filed and announced, deleted");
        } else {
            recordsDue_.push_back(source);
        }
    }
}

void FilingWork::ExportFailed(const std::wstring& workingPath) {
    // The name was free before the export, so whatever lies there is that export's own.
    const std::uint32_t error = RetriedWhileHeld(files_, [&] { return files_.RemoveFile(workingPath); });
    if (error == 0 || error == kFileNotFound || error == kPathNotFound) return;
    Log(L"What the failed export left in " + workingPath + L" could not be deleted: " +
        WithoutTrailingLineBreaks(files_.SystemErrorText(error)));
}

void FilingWork::Finish() {
    RecordsDue();
    DeleteLeftOriginals(files_, leftOriginals_, [this](const std::wstring& line) { Log(line); });
    for (const std::wstring& source : recordsDue_)
        Log(L"The waiting copy " + source + L" of an announced image could not be recorded as announced; the next run "
            L"for this patient folder announces it again");
    for (const LeftOriginal& left : leftOriginals_)
        Log(L"The original " + left.original + L" of the image kept as " + left.keptAs + L" could not be deleted");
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

// This run's image that could not be filed now gets its kept-back name in its destination's
// folder of the unfiled folder, from where any run for its patient folder files it (one in the
// temporary directory itself, else in its stand-in's: MoveAstrayIn). When that folder cannot be
// had it stays under its working name, this run's, and the next pass tries it again.
// filing.warning, when there is one, is the operator's warning; none is due when the image only
// waits behind an earlier one for a local reason.
ImageEvent FilingWork::KeepBack(const FilingResult& filing, const std::wstring& working) {
    const bool astray = !destination_.outDir.empty() && !InDestinationFolder(working);
    const std::wstring waitingFolder = destination_.outDir.empty() || astray
                                           ? std::wstring()
                                           : ReadyDestinationFolder(files_, ReadyUnfiledFolder(files_), destination_.outDir);
    std::wstring folder = waitingFolder;
    if (folder.empty() && destination_.outDir.empty()) folder = ReadyUnfiledFolder(files_);  // for a person
    std::wstring keptAs = working;
    if (astray) {
        const MovedAside moved = MoveAstrayIn(working);
        if (!moved.keptAs.empty()) keptAs = moved.keptAs;
    } else if (!folder.empty()) {
        const MovedAside moved = MoveAsUnfiled(files_, working, folder, Patient());
        if (!moved.keptAs.empty()) keptAs = moved.keptAs;
        RememberLeftOriginal(moved, working);
    }
    const bool waits = keptAs != working && InDestinationFolder(keptAs);
    if (keptAs != working) keptWhole_.insert(keptAs);
    FilingEvent kept;
    kept.kind = FilingEvent::Kind::KeptBack;
    kept.path = keptAs;
    kept.size = files_.FileSize(keptAs);
    kept.serverAway = filing.serverAway && waits;
    if (!filing.warning.empty())
        kept.text = filing.warning + L"\r\rThe image is kept as " + keptAs +
                    (waits || keptAs == working ? std::wstring(kFiledByItselfNote) : std::wstring());
    emit_(std::move(kept));
    return keptAs != working || destination_.outDir.empty() ? ImageEvent::CallDone : ImageEvent::CallRefused;
}

// This run's image at path, exported into the temporary directory itself, where nothing records
// its destination, moved under a kept-back name into its destination's folder of the unfiled
// folder, or else of the unfiled folder's stand-in: from there any run for its patient folder
// files it, whatever becomes of this one. keptAs is empty when neither could take it now.
MovedAside FilingWork::MoveAstrayIn(const std::wstring& path) {
    MovedAside moved;
    const std::wstring folder = ReadyDestinationFolder(files_, ReadyUnfiledFolder(files_), destination_.outDir);
    if (!folder.empty()) moved = MoveAsUnfiled(files_, path, folder, Patient());
    if (moved.keptAs.empty()) {
        const std::wstring standIn = ReadyDestinationFolder(files_, ReadyTempUnfiledFolder(files_), destination_.outDir);
        if (!standIn.empty()) moved = MoveAsUnfiled(files_, path, standIn, Patient());
    }
    RememberLeftOriginal(moved, path);
    return moved;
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
        // Its image lies filed under another number (the same bytes): the copy is no image of its
        // own, and keeping it would file and announce that image twice.
        // Likewise when its image still waits to be filed from the unfiled folder.
        // When that cannot be told now (the server failing), it stays where it is: tried again at
        // the next look.
        if (!why) {
            bool cannotTellFiled = false;
            bool cannotTellWaiting = false;
            std::optional<std::wstring> same = IdenticalFiledCopy(stray, &cannotTellFiled);
            const bool filed = same.has_value();
            if (!same) same = IdenticalWaitingImage(stray, &cannotTellWaiting);
            if (same) {
                if (RetriedWhileHeld(files_, [&] { return files_.RemoveFile(stray); }) == 0)
                    Log(L"Unfinished copy " + stray + L" of an earlier filing " +
                        (filed ? L"lies filed as " : L"still waits as ") + *same + L" already; deleted");
                continue;
            }
            if (cannotTellFiled || cannotTellWaiting) {
                strayLookAt_.reset();
                continue;
            }
        }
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
    std::size_t count = 0;
    if (known) {
        count = *known;
    } else {
        for (const WaitingFolder& folder : AllWaitingFolders())
            count += WaitingImagesOf(files_, folder.folder, Patient(), GivenByThisRun()).size();
    }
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
