/*
 * Gives one run of the program its file calls on the shared disc, with the faults set for that
 * run. The file calls share one path: Enter lets another run take its turn, counts the call and
 * picks out a kill; the body checks faults and obstacles in turn and changes the disc; Trace
 * records the result; Leave carries out a kill that comes after the effect, or a switch to another
 * run. A kill is the exception ProcessKilled, after which the run's later calls throw it again.
 * Counters of refusals, network errors and unknown outcomes show which faults took effect.
 */
#include "filing/simulation/sim_files.h"

#include <algorithm>
#include <utility>

#include "filing/simulation/sim_text.h"

namespace marvessa::sim {

namespace {

// Windows' own error numbers, as the calls below return them; 0 means success. An existing target
// is 80 for a copy or a new file but 183 for a move, as in Windows.
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kSharingViolation = 32;
constexpr std::uint32_t kFileExists = 80;
constexpr std::uint32_t kDiskFull = 112;
constexpr std::uint32_t kAlreadyExists = 183;
constexpr std::uint32_t kFileTooLarge = 223;
// More calls than any step of a run needs, waits for held files and servers included.
constexpr std::uint64_t kMostCallsOfARun = 400000;

bool MatchesMask(std::wstring_view mask, std::wstring_view name) {
    // In Windows' masks a ".*" at the end also fits a name without a dot: "*.*" is tried as "*"
    // and so finds "README".
    if (mask.ends_with(L".*") && name.find(L'.') == std::wstring_view::npos &&
        MatchesMask(mask.substr(0, mask.size() - 2), name))
        return true;
    // Goes back to the last star when a letter fails and lets that star take one more. With "A*B"
    // and "AXBB" the star first takes nothing, then "X", then "XB", after which the last B fits
    // and both texts are used up.
    std::size_t m = 0, n = 0, star = std::wstring_view::npos, resume = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == L'?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == L'*') {
            star = m++;
            resume = n;
        } else if (star != std::wstring_view::npos) {
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == L'*') ++m;
    return m == mask.size();
}

// What a write cut short leaves: all but the last bytes (so the image it was can still be told).
std::string Prefix(const std::string& bytes) { return bytes.substr(0, bytes.size() > 8 ? bytes.size() - 4 : bytes.size() / 2); }

const wchar_t* ModeName(KillMode mode) {
    switch (mode) {
        case KillMode::Before: return L"before it";
        case KillMode::During: return L"in the middle of it";
        case KillMode::After: return L"after it took effect";
    }
    return L"";
}

}  // namespace

// Compares letter by letter without folding; for a match that ignores case both texts must be
// folded before.
bool MatchesWildcard(std::wstring_view mask, std::wstring_view name) { return MatchesMask(mask, name); }

// A part left empty accepts whatever comes. The paths are folded here but from and to are not, so
// they must be given in upper case: "UNFILED" is found in a path with "Unfiled", "Unfiled" is not.
// A call with one path has an empty second, which a non-empty to does not fit.
bool CallMatch::Matches(const std::string& op, const std::wstring& first, const std::wstring& second) const {
    if (!ops.empty() && std::find(ops.begin(), ops.end(), op) == ops.end()) return false;
    if (!from.empty() && FoldName(first).find(from) == std::wstring::npos) return false;
    if (!to.empty() && FoldName(second).find(to) == std::wstring::npos) return false;
    return true;
}

SimFiles::SimFiles(SimDisc& disc, Interleaver& interleaver, int actor, std::uint32_t processId, std::wstring tempPath,
                   std::wstring unfiledFolder, Note note)
    : disc_(disc),
      interleaver_(interleaver),
      actor_(actor),
      processId_(processId),
      tempPath_(std::move(tempPath)),
      unfiledFolder_(std::move(unfiledFolder)),
      note_(std::move(note)) {}

// The number is compared with calls_, which counts from the run's first call as 1; a caller who
// counts from now must add the calls already made. 0 means no kill.
void SimFiles::KillAtCall(std::uint64_t call, KillMode mode) {
    killAtCall_ = call;
    killAtCallMode_ = mode;
}

void SimFiles::KillAt(CallMatch match, KillMode mode) {
    killMatch_ = std::move(match);
    killMatchMode_ = mode;
}

void SimFiles::ReportDoneAsFailed(CallMatch match, int nth, std::uint32_t code, std::uint64_t outageMs) {
    // An nth below 1 counts as 1. Several such faults can wait side by side, each with its own
    // count.
    unknowns_.push_back({std::move(match), std::max(nth, 1), code, outageMs});
}

void SimFiles::SwitchAfter(CallMatch match, int otherActor) {
    switchMatch_ = std::move(match);
    switchTo_ = otherActor;
}

// Drops what has not struck yet. The counters stay, and dead_ stays set, so a killed run does not
// come back to life.
void SimFiles::ClearFaults() {
    killAtCall_ = 0;
    killMatch_.reset();
    unknowns_.clear();
    switchMatch_.reset();
}

std::optional<KillMode> SimFiles::Enter(const std::string& op, const std::wstring& first, const std::wstring& second) {
    if (dead_) throw ProcessKilled{};  // a dead process makes no calls
    // Other runs may work while this one waits here, so a body must look at the disc after Enter;
    // what it found before could be out of date.
    interleaver_.Point(actor_);
    disc_.Tick();
    // Stops a run that repeats its calls without end, which would otherwise hang the simulation.
    if (++calls_ > kMostCallsOfARun) throw RunawayRun{};
    std::optional<KillMode> kill;
    if (killAtCall_ != 0 && calls_ == killAtCall_) kill = killAtCallMode_;
    if (!kill && killMatch_ && killMatch_->Matches(op, first, second)) kill = killMatchMode_;
    // The kill by number goes before the kill by match. Both are dropped, as the run dies once.
    if (kill) {
        killAtCall_ = 0;
        killMatch_.reset();
        // Only a call that writes bytes can be cut in the middle; any other one is killed before.
        const bool writes = op == "Copy" || op == "Move" || op == "Write" || op == "Export";
        if (*kill == KillMode::During && !writes) kill = KillMode::Before;
    }
    // Kept before a possible Die, so that they also name a call the run did not live to make.
    lastOp_ = op;
    lastFirst_ = first;
    lastSecond_ = second;
    if (kill == KillMode::Before) Die(op, first, second, KillMode::Before);
    // What is returned is During or After, or nothing; the body must cut its write for During, and
    // Leave sees to the rest.
    return kill;
}

void SimFiles::Die(const std::string& op, const std::wstring& first, const std::wstring& second, KillMode mode) {
    // Set before the throw, so that a run which catches the exception and goes on is stopped again
    // at its next call.
    dead_ = true;
    note_(L"killed at its call " + std::to_wstring(calls_) + L", " + Wide(op) + L" " + first +
          (second.empty() ? L"" : L" -> " + second) + L", " + ModeName(mode));
    throw ProcessKilled{};
}

void SimFiles::Leave(std::optional<KillMode> kill, const std::string& op, const std::wstring& first,
                     const std::wstring& second) {
    // A During still open here belongs to a call that ended in an error and so was not cut, since
    // a successful write dies in the body. After an After kill the caller does not learn the
    // result, though the disc has the change.
    if (kill) Die(op, first, second, *kill == KillMode::During ? KillMode::Before : *kill);
    if (switchMatch_ && switchMatch_->Matches(op, first, second)) {
        // Cleared before the switch, so that it happens once and not at each later call that
        // matches.
        switchMatch_.reset();
        ++switches;
        note_(L"lets the other run go on after its " + Wide(op) + L" " + first + (second.empty() ? L"" : L" -> " + second));
        interleaver_.SwitchTo(actor_, switchTo_);
    }
}

// Called before Leave, so that the result stands in the trace ahead of a kill or a switch at the
// same call.
void SimFiles::Trace(const std::string& op, const std::wstring& first, const std::wstring& second,
                     const std::wstring& result) {
    if (!tracing) return;
    note_(L"call " + std::to_wstring(calls_) + L": " + Wide(op) + L" " + first + (second.empty() ? L"" : L" -> " + second) +
          L" = " + result);
}

// To be asked after the disc was changed: the file is in place, and the code returned is what the
// caller reports instead of success. A target on a local volume is passed over without counting.
std::optional<std::uint32_t> SimFiles::DoneButReportedFailed(const std::string& op, const std::wstring& first,
                                                             const std::wstring& to) {
    const std::wstring volume = VolumeOf(to);
    if (!disc_.IsServerVolume(volume)) return std::nullopt;
    for (auto it = unknowns_.begin(); it != unknowns_.end(); ++it) {
        // left goes down only for a call that matches. With nth 2 the first match brings it from 2
        // to 1 and passes, the second brings it to 0 and the fault strikes.
        if (!it->match.Matches(op, first, to) || --it->left > 0) continue;
        // A copy, because erasing the entry makes the iterator unusable while the fault is still
        // needed below.
        const Unknown fault = *it;
        unknowns_.erase(it);
        ++unknownOutcomes;
        // Begins after the call's own check for network errors, so this call has done its work and
        // the next one finds the server away.
        if (fault.outageMs > 0) disc_.BeginOutageNow(volume, fault.outageMs, fault.code);
        note_(Wide(op) + L" " + first + L" -> " + to + L" done on the server and reported failed (error " +
              std::to_wstring(fault.code) + L")" +
              (fault.outageMs > 0 ? L"; the server is away for " + Seconds(fault.outageMs) : L""));
        return fault.code;
    }
    return std::nullopt;
}

// A server that is away gives false, the same as a folder that is missing; DirectoryPresence keeps
// the two apart.
bool SimFiles::DirectoryExists(const std::wstring& path) {
    const auto kill = Enter("DirExists", path);
    bool exists = false;
    if (disc_.NetworkError(path)) {
        ++networkErrors;
    } else {
        exists = disc_.HasDirectory(path);
    }
    Trace("DirExists", path, {}, exists ? L"yes" : L"no");
    Leave(kill, "DirExists", path);
    return exists;
}

// CannotTell stands until the volume has answered, so an outage is not mistaken for a missing
// folder.
Presence SimFiles::DirectoryPresence(const std::wstring& path) {
    const auto kill = Enter("Presence", path);
    Presence presence = Presence::CannotTell;
    if (disc_.NetworkError(path)) {
        ++networkErrors;
    } else {
        presence = disc_.HasDirectory(path) ? Presence::There : Presence::NotThere;
    }
    Trace("Presence", path, {}, presence == Presence::There ? L"there" : presence == Presence::NotThere ? L"not there" : L"cannot tell");
    Leave(kill, "Presence", path);
    return presence;
}

bool SimFiles::CreateDirectoryPath(const std::wstring& path) {
    const auto kill = Enter("MakeDir", path);
    bool made = false;
    if (disc_.NetworkError(path)) {
        // A folder that exists already counts as made. The path is trimmed because files are
        // stored without a "\" at the end, and a file of that name makes the call fail.
        ++networkErrors;
    } else if (disc_.IsKnownVolume(VolumeOf(path)) && !disc_.Find(TrimSeparators(path))) {
        disc_.MakeDirectory(path);
        made = true;
    }
    Trace("MakeDir", path, {}, made ? L"made" : L"failed");
    Leave(kill, "MakeDir", path);
    return made;
}

// Drops the error, so a server away looks like an empty folder; a caller who must know uses
// ListEntriesOrError.
void SimFiles::ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring& name)>& onEntry) {
    ListEntriesOrError(pattern, onEntry);
}

std::uint32_t SimFiles::ListEntriesOrError(const std::wstring& pattern,
                                           const std::function<void(const std::wstring& name)>& onEntry) {
    const auto kill = Enter("List", pattern);
    std::vector<std::wstring> names;
    const std::size_t slash = pattern.rfind(L'\\');
    // The pattern must hold a "\": what precedes the last one is the folder, what follows is the
    // mask. A folder that does not exist gives no names and error 0.
    const std::wstring folder = pattern.substr(0, slash);
    const std::wstring mask = FoldName(pattern.substr(slash + 1));
    std::uint32_t error = 0;
    if (const auto network = disc_.NetworkError(pattern)) {
        ++networkErrors;
        error = *network;
    } else if (disc_.HasDirectory(folder)) {
        for (std::wstring& name : disc_.NamesIn(folder))
            if (MatchesMask(mask, FoldName(name))) names.push_back(std::move(name));
    }
    Trace("List", pattern, {}, std::to_wstring(names.size()) + L" entries");
    Leave(kill, "List", pattern);
    // The names are handed out after the listing is complete, so onEntry may itself remove or
    // rename files. A run killed after this call has seen none of them.
    for (const std::wstring& name : names) onEntry(name);
    return error;
}

std::uint32_t SimFiles::CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) {
    const auto kill = Enter("Copy", from, to);
    std::uint32_t error = 0;
    const DiscFile* source = disc_.Find(from);
    // The source's volume is asked first, so with both away its code is the one reported. The
    // order of the checks below decides which error wins when several apply.
    if (const auto network = disc_.NetworkError(from) ? disc_.NetworkError(from) : disc_.NetworkError(to)) {
        ++networkErrors;
        error = *network;
    } else if (!source) {
        error = disc_.HasDirectory(from) ? kAccessDenied : kFileNotFound;
    } else if (disc_.IsHeld(*source) && source->heldExclusively) {
        ++heldRefusals;
        error = kSharingViolation;
    } else if (!disc_.ParentExists(to)) {
        error = kPathNotFound;
    } else if (disc_.Find(to) || disc_.HasDirectory(to)) {
        error = kFileExists;
    } else if (disc_.IsFull(to, false)) {
        error = kDiskFull;
    } else {
        // CopyFileW writes the target's final name from its first byte and keeps the source's
        // time of writing.
        const std::string bytes = source->bytes;
        const std::uint64_t writtenAt = source->writtenAt;
        const std::uint32_t tick = source->writeTick;
        // Leaves the shortened bytes under the final name and the source as it was: 100 bytes
        // become 96. The part carries the present clock, not the source's time.
        if (kill == KillMode::During) {
            disc_.Put(to, Prefix(bytes), disc_.clock);
            Die("Copy", from, to, KillMode::During);
        }
        disc_.Put(to, bytes, writtenAt, tick);
        // The copy stands on the server even when an error is returned here, so a caller who tries
        // again meets its own file and gets 80.
        if (const auto reported = DoneButReportedFailed("Copy", from, to)) error = *reported;
    }
    Trace("Copy", from, to, std::to_wstring(error));
    Leave(kill, "Copy", from, to);
    return error;
}

std::uint32_t SimFiles::RemoveFile(const std::wstring& path) {
    const auto kill = Enter("Remove", path);
    std::uint32_t error = 0;
    const DiscFile* file = disc_.Find(path);
    if (const auto network = disc_.NetworkError(path)) {
        ++networkErrors;
        error = *network;
    } else if (!file) {
        // A folder gives 5, a missing name in an existing folder 2, and a missing folder 3.
        error = disc_.HasDirectory(path) ? kAccessDenied : disc_.ParentExists(path) ? kFileNotFound : kPathNotFound;
    } else if (disc_.IsHeld(*file)) {
        ++heldRefusals;
        error = kSharingViolation;
    } else {
        disc_.Erase(path);
    }
    Trace("Remove", path, {}, std::to_wstring(error));
    Leave(kill, "Remove", path);
    return error;
}

// True for files and folders alike, held or not; false also when the server is away, so false does
// not prove that the name is free.
bool SimFiles::PathExists(const std::wstring& path) {
    const auto kill = Enter("PathExists", path);
    bool exists = false;
    if (disc_.NetworkError(path)) {
        ++networkErrors;
    } else {
        exists = disc_.Find(path) != nullptr || disc_.HasDirectory(path);
    }
    Trace("PathExists", path, {}, exists ? L"yes" : L"no");
    Leave(kill, "PathExists", path);
    return exists;
}

std::uint32_t SimFiles::MoveFileNoReplace(const std::wstring& from, const std::wstring& to) {
    const auto kill = Enter("Move", from, to);
    std::uint32_t error = 0;
    const DiscFile* source = disc_.Find(from);
    const bool acrossVolumes = VolumeOf(from) != VolumeOf(to);
    if (const auto network = disc_.NetworkError(from) ? disc_.NetworkError(from) : disc_.NetworkError(to)) {
        ++networkErrors;
        error = *network;
    } else if (!source) {
        error = disc_.ParentExists(from) ? kFileNotFound : kPathNotFound;
    } else if (disc_.Find(to) || disc_.HasDirectory(to)) {
        error = kAlreadyExists;
    } else if (!disc_.ParentExists(to)) {
        // Also covers a move to another volume when the holder refuses reading, since that move
        // starts with a copy.
        error = kPathNotFound;
    } else if (disc_.IsHeld(*source) && (!acrossVolumes || source->heldExclusively)) {
        ++heldRefusals;  // a rename needs the right to delete, which the holder did not share
        // A rename within a volume writes no new bytes, so a full disc matters only across
        // volumes.
        error = kSharingViolation;
    } else if (acrossVolumes && disc_.IsFull(to, false)) {
        error = kDiskFull;
    } else if (!acrossVolumes) {
        if (kill == KillMode::During) Die("Move", from, to, KillMode::Before);  // a rename is whole or not done
        // Copied first, because source points into the entry that Erase removes. Put then gives
        // the new name the old time and tick, and the scanners a chance to hold it.
        DiscFile moved = *source;
        disc_.Erase(from);
        disc_.Put(to, std::move(moved.bytes), moved.writtenAt, moved.writeTick);
        if (const auto reported = DoneButReportedFailed("Move", from, to)) error = *reported;
    } else {
        // Across volumes: a copy under the final name, then the source deleted; a source that
        // cannot be deleted stays, and the move still succeeds.
        const std::string bytes = source->bytes;
        const std::uint64_t writtenAt = source->writtenAt;
        const std::uint32_t tick = source->writeTick;
        const bool sourceHeld = disc_.IsHeld(*source);
        // The cut comes between the copy and the deletion, so a shortened target and the whole
        // source exist side by side.
        if (kill == KillMode::During) {
            disc_.Put(to, Prefix(bytes), disc_.clock);
            Die("Move", from, to, KillMode::During);
        }
        disc_.Put(to, bytes, writtenAt, tick);
        // The refusal is counted but error stays 0: the caller is told of success while the image
        // now exists in both places.
        if (sourceHeld) {
            ++heldRefusals;
        } else {
            disc_.Erase(from);
        }
        if (const auto reported = DoneButReportedFailed("Move", from, to)) error = *reported;
    }
    Trace("Move", from, to, std::to_wstring(error));
    Leave(kill, "Move", from, to);
    return error;
}

// Writes reach the simulated disc at once, so there is nothing to flush; the call exists for its
// refusals and as a point where a kill or a switch can strike.
std::uint32_t SimFiles::FlushFile(const std::wstring& path) {
    const auto kill = Enter("Flush", path);
    std::uint32_t error = 0;
    const DiscFile* file = disc_.Find(path);
    if (const auto network = disc_.NetworkError(path)) {
        ++networkErrors;
        error = *network;
    } else if (!file) {
        error = kFileNotFound;
    } else if (disc_.IsHeld(*file)) {
        ++heldRefusals;  // flushing needs the right to write
        error = kSharingViolation;
    }
    Trace("Flush", path, {}, std::to_wstring(error));
    Leave(kill, "Flush", path);
    return error;
}

// Holds are not looked at, so the size of an exclusively held file can still be read. No value
// means missing, a folder, or a server away.
std::optional<std::uint64_t> SimFiles::FileSize(const std::wstring& path) {
    const auto kill = Enter("Size", path);
    std::optional<std::uint64_t> size;
    if (disc_.NetworkError(path)) {
        ++networkErrors;
    } else if (const DiscFile* file = disc_.Find(path)) {
        size = file->bytes.size();
    }
    Trace("Size", path, {}, size ? std::to_wstring(*size) : L"none");
    Leave(kill, "Size", path);
    return size;
}

std::optional<std::int64_t> SimFiles::FileAgeSeconds(const std::wstring& path) {
    const auto kill = Enter("Age", path);
    std::optional<std::int64_t> age;
    if (disc_.NetworkError(path)) {
        ++networkErrors;
    } else if (const DiscFile* file = disc_.Find(path)) {
        // std::min keeps a time later than the clock from wrapping round to a huge age; it gives
        // 0. Parts of a second are dropped, so 1999 ms is 1. Copies and moves keep writtenAt, so
        // the age counts from the first writing.
        age = static_cast<std::int64_t>((disc_.clock - std::min(disc_.clock, file->writtenAt)) / 1000);
    }
    Trace("Age", path, {}, age ? std::to_wstring(*age) : L"none");
    Leave(kill, "Age", path);
    return age;
}

std::uint32_t SimFiles::CompareContent(const std::wstring& first, const std::wstring& second, bool& same) {
    const auto kill = Enter("Compare", first, second);
    // Set before the checks, so that same is false whenever an error is returned; the error must
    // be read first, as false alone does not mean that the contents differ.
    same = false;
    std::uint32_t error = 0;
    const DiscFile* a = disc_.Find(first);
    const DiscFile* b = disc_.Find(second);
    if (const auto network = disc_.NetworkError(first) ? disc_.NetworkError(first) : disc_.NetworkError(second)) {
        ++networkErrors;
        error = *network;
    } else if (!a || !b) {
        error = kFileNotFound;
    } else if ((disc_.IsHeld(*a) && a->heldExclusively) || (disc_.IsHeld(*b) && b->heldExclusively)) {
        ++heldRefusals;
        error = kSharingViolation;
    } else {
        same = a->bytes == b->bytes;
    }
    Trace("Compare", first, second, std::to_wstring(error) + (same ? L" same" : L""));
    Leave(kill, "Compare", first, second);
    return error;
}

// Looks at the process table and not at a file, so it skips Enter: it is not counted, and no kill
// or switch can strike here.
std::optional<std::uint64_t> SimFiles::ProcessStartTime(std::uint32_t processId) {
    const auto found = disc_.running.find(processId);
    if (found == disc_.running.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint64_t> SimFiles::FileWriteTime(const std::wstring& path) {
    const auto kill = Enter("WriteTime", path);
    std::optional<std::uint64_t> time;
    if (disc_.NetworkError(path)) {
        ++networkErrors;
    } else if (const DiscFile* file = disc_.Find(path)) {
        // 10000 steps make a millisecond and the tick is added to them: the second write at clock
        // 5 gets kFileTimeAtZero + 50002. A copy shows exactly its source's time.
        time = SimDisc::FileTimeAt(file->writtenAt) + file->writeTick;
    }
    Trace("WriteTime", path, {}, time ? std::to_wstring(*time) : L"none");
    Leave(kill, "WriteTime", path);
    return time;
}

std::uint32_t SimFiles::ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes) {
    const auto kill = Enter("Read", path);
    // Emptied first, so that a failed read does not leave the caller with bytes from an earlier
    // one.
    bytes.clear();
    std::uint32_t error = 0;
    const DiscFile* file = disc_.Find(path);
    if (const auto network = disc_.NetworkError(path)) {
        ++networkErrors;
        error = *network;
    } else if (!file) {
        error = kFileNotFound;
    } else if (disc_.IsHeld(*file) && file->heldExclusively) {
        ++heldRefusals;
        error = kSharingViolation;
    } else if (file->bytes.size() > maxBytes) {
        error = kFileTooLarge;
    } else {
        bytes = AsBytes(file->bytes);
    }
    Trace("Read", path, {}, std::to_wstring(error));
    Leave(kill, "Read", path);
    return error;
}

std::uint32_t SimFiles::WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    const auto kill = Enter("Write", path);
    std::uint32_t error = 0;
    if (const auto network = disc_.NetworkError(path)) {
        ++networkErrors;
        error = *network;
    } else if (disc_.Find(path) || disc_.HasDirectory(path)) {
        error = kFileExists;
    } else if (!disc_.ParentExists(path)) {
        error = kPathNotFound;
    } else if (disc_.IsFull(path, false)) {
        error = kDiskFull;
    } else {
        const std::string text(bytes.begin(), bytes.end());
        // Only a kill leaves a shortened file here; a full disc is refused above before a byte is
        // written.
        if (kill == KillMode::During) {
            disc_.Put(path, Prefix(text), disc_.clock);
            Die("Write", path, {}, KillMode::During);
        }
        disc_.Put(path, text, disc_.clock);
    }
    Trace("Write", path, {}, std::to_wstring(error));
    Leave(kill, "Write", path);
    return error;
}

std::uint32_t SimFiles::ExportImage(const std::wstring& path, const std::string& bytes) {
    const auto kill = Enter("Export", path);
    std::uint32_t error = 0;
    if (const auto network = disc_.NetworkError(path)) {
        ++networkErrors;
        error = *network;
    } else if (disc_.Find(path) || disc_.HasDirectory(path)) {
        error = kFileExists;
    } else if (!disc_.ParentExists(path)) {
        error = kPathNotFound;
    } else if (disc_.IsFull(path, true)) {
        disc_.Put(path, Prefix(bytes), disc_.clock);
        error = kDiskFull;
    } else {
        if (kill == KillMode::During) {
            disc_.Put(path, Prefix(bytes), disc_.clock);
            Die("Export", path, {}, KillMode::During);
        }
        disc_.Put(path, bytes, disc_.clock);
    }
    Trace("Export", path, {}, std::to_wstring(error));
    Leave(kill, "Export", path);
    return error;
}

// Moves the shared clock, so one run's waiting also brings outages and holds closer to their end
// for the others. It is not counted as a call and so cannot set off a kill.
void SimFiles::Pause(std::uint32_t milliseconds) {
    if (dead_) throw ProcessKilled{};
    interleaver_.Point(actor_);
    disc_.clock += milliseconds;
}

std::wstring SimFiles::SystemErrorText(std::uint32_t code) {
    // Ends in a line break, as the texts of Windows' FormatMessage do, so a caller has the same
    // trimming to do.
    return L"System error " + std::to_wstring(code) + L".\r\n";
}

}  // namespace marvessa::sim
