/*
 * Turns the names in a folder of waiting images into one patient's work list, oldest first, and
 * clears up what ended runs left there. A listing is taken once and handed on as plain names;
 * while gathering, a name is first matched by its text alone, and the file system is then asked
 * about the run and the file's age. Other copies of the program work in the same folder, so a
 * listed file may be gone or renamed by the time it is reached. Nothing is remembered between
 * calls: the names on disk carry the state.
 */
#include "filing/waiting_images.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <tuple>

#include "filing/unfiled_layout.h"
#include "filing/run_liveness.h"
#include "filing/unfiled_images.h"
#include "store/held_files.h"

namespace marvessa {

namespace {

// This begins with kWorkingPrefix too, so a name must be tested against it first; otherwise a
// kept-back name would be read as a working one and refused at the patient's number.
constexpr std::wstring_view kKeptBackPrefix = L"RTG_IO_unfiled_";
constexpr std::wstring_view kWorkingPrefix = L"RTG_IO_";
constexpr std::wstring_view kExtension = L".dcm";

// Compares no further than the prefix, so text may go on after it; text shorter than the prefix
// never matches.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
    return true;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads the decimal digits at the start of text (at least one, no more than fit in 32 bits).
std::optional<std::uint32_t> ReadNumber(std::wstring_view& text) {
    std::size_t length = 0;
    std::uint64_t value = 0;
    while (length < text.size() && IsDigit(text[length])) {
        value = value * 10 + static_cast<std::uint64_t>(text[length] - L'0');
        // Tested after each digit, so value is at most 4294967295 before the next step and ten
        // times that plus 9 still fits 64 bits. "4294967296" is refused at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ++length;
    }
    if (length == 0) return std::nullopt;
    // Reached on success alone: after a refusal the caller's text still begins where it did.
    text.remove_prefix(length);
    return static_cast<std::uint32_t>(value);
}

// "[_<n>].dcm" to the end of text.
std::optional<std::uint32_t> ReadCounterAndExtension(std::wstring_view text) {
    // A name without a counter counts as 1, so a written 0 or 1 is refused below: ".dcm" gives 1,
    // "_3.dcm" gives 3, "_1.dcm" gives nothing.
    std::uint32_t n = 1;
    if (!text.empty() && text.front() == L'_') {
        text.remove_prefix(1);
        const std::optional<std::uint32_t> counter = ReadNumber(text);
        if (!counter || *counter < 2) return std::nullopt;
        n = *counter;
    }
    // The equal size makes the extension the whole rest of the name, so anything after ".dcm"
    // rules the name out.
    if (text.size() != kExtension.size() || !StartsWithNoCase(text, kExtension)) return std::nullopt;
    return n;
}

// "<patient>_" at the start of text, the patient's number exactly.
bool ReadPatient(std::wstring_view& text, const std::wstring& patient) {
    // The size test also guarantees that the character after the number exists. That underscore
    // keeps patient 12 from matching a name that begins with "123_".
    if (patient.empty() || text.size() <= patient.size() || text.compare(0, patient.size(), patient) != 0 ||
        text[patient.size()] != L'_')
        return false;
    text.remove_prefix(patient.size() + 1);
    return true;
}

}  // namespace

// Cuts the name from the front, each step removing what it has read, and gives nothing as soon as
// a part doesn't fit. For patient "4711", "RTG_IO_4711_980_2.dcm" gives processId 980 and n 2,
// with the stamp left empty. A result has either a stamp or a processId, which is how callers tell
// the two kinds apart.
std::optional<WaitingName> ReadWaitingName(const std::wstring& name, const std::wstring& patient) {
    // A patient value with anything but digits has no waiting names at all, whatever the folder
    // holds.
    if (patient.empty() || !std::all_of(patient.begin(), patient.end(), IsDigit)) return std::nullopt;
    std::wstring_view text = name;
    WaitingName read;
    if (StartsWithNoCase(text, kKeptBackPrefix)) {
        text.remove_prefix(kKeptBackPrefix.size());
        if (!ReadPatient(text, patient)) return std::nullopt;
        constexpr std::size_t kStampLength = 15;  // yyyymmdd-hhmmss
        if (text.size() < kStampLength) return std::nullopt;
        // Checks the shape alone, eight digits, a hyphen and six digits, not that the date or time
        // exists.
        for (std::size_t i = 0; i < kStampLength; ++i)
            if (i == 8 ? text[i] != L'-' : !IsDigit(text[i])) return std::nullopt;
        read.stamp = std::wstring(text.substr(0, kStampLength));
        text.remove_prefix(kStampLength);
    } else if (StartsWithNoCase(text, kWorkingPrefix)) {
        text.remove_prefix(kWorkingPrefix.size());
        if (!ReadPatient(text, patient)) return std::nullopt;
        read.processId = ReadNumber(text);
        if (!read.processId) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> n = ReadCounterAndExtension(text);
    if (!n) return std::nullopt;
    read.n = *n;
    return read;
}

std::vector<std::wstring> EntriesOf(IFileSystem& files, const std::wstring& folder) {
    std::vector<std::wstring> entries;
    // Folder and name are joined as they are, so folder must end with its separator. An empty
    // folder gives no entries instead of a search for a bare "*".
    if (!folder.empty()) files.ListEntries(folder + L"*", [&](const std::wstring& name) { entries.push_back(name); });
    return entries;
}

std::vector<WaitingImage> WaitingImagesOf(IFileSystem& files, const std::wstring& folder, const std::wstring& patient,
                                          const std::function<bool(const std::wstring& path)>& givenByThisRun,
                                          std::vector<WaitingImage>* notToldApart) {
    std::vector<std::wstring> entries;
    // The pattern just narrows the listing; ReadWaitingName still decides on each name.
    if (!folder.empty()) files.ListEntries(folder + L"RTG_IO_*.dcm", [&](const std::wstring& name) { entries.push_back(name); });
    return WaitingImagesAmong(files, folder, entries, patient, givenByThisRun, notToldApart);
}

std::vector<WaitingImage> WaitingImagesAmong(IFileSystem& files, const std::wstring& folder,
                                             const std::vector<std::wstring>& entries, const std::wstring& patient,
                                             const std::function<bool(const std::wstring& path)>& givenByThisRun,
                                             std::vector<WaitingImage>* notToldApart, bool* othersListed) {
    std::vector<WaitingImage> waiting;
    if (folder.empty()) return waiting;
    std::vector<std::pair<std::wstring, WaitingName>> named;
    for (const std::wstring& name : entries)  // a waiting name reads as such only when it ends in ".dcm"
        if (std::optional<WaitingName> read = ReadWaitingName(name, patient)) named.emplace_back(name, std::move(*read));
    for (auto& [name, read] : named) {
        const std::wstring path = folder + name;
        // A working name of this process's number that this run never gave is an earlier
        // process's, which has ended; any other is left to the run at work on it.
        const bool ownNumber = read.processId && givenByThisRun && *read.processId == files.ProcessId();
        // Skipped before othersListed is set, so this run's own images alone don't make a caller
        // list the folder again.
        if (ownNumber && givenByThisRun(path)) continue;
        if (othersListed != nullptr) *othersListed = true;
        // For ownNumber the question of a living process is left out: the process with that number
        // is this one, so it would seem to be still at work on the image. Without givenByThisRun,
        // ownNumber is false and such a name is asked about like the rest.
        if (read.processId && !ownNumber) {
            if (const WorkingImageRun run = WhoseWorkingImage(files, *read.processId, path); run != WorkingImageRun::Ended) {
                if (run == WorkingImageRun::NotToldApart && notToldApart != nullptr)
                    notToldApart->push_back({path, 0, files.FileWriteTime(path).value_or(0), {}, read.n, true});
                continue;
            }
        }
        const std::optional<std::int64_t> age = files.FileAgeSeconds(path);
        if (!age) continue;  // gone meanwhile
        waiting.push_back({path, *age, files.FileWriteTime(path).value_or(0), std::move(read.stamp), read.n,
                           read.processId.has_value()});
    }
    // Age is compared crosswise because a greater age means an older image, while the other fields
    // ascend: ages 90 and 30 put 90 first, and at equal age a write time of 100 precedes 200. An
    // unreadable write time counts as 0 and so comes first among equal ages. The path settles what
    // is left, keeping the order the same whatever the listing's order.
    std::sort(waiting.begin(), waiting.end(), [](const WaitingImage& a, const WaitingImage& b) {
        return std::tie(b.ageSeconds, a.written, a.stamp, a.n, a.path) < std::tie(a.ageSeconds, b.written, b.stamp, b.n, b.path);
    });
    return waiting;
}

bool ClaimerRuns(IFileSystem& files, std::uint32_t processId, std::uint64_t processStart) {
    return ClaimingRunGoesOn(files, processId, processStart);
}

void TidyWaitingFolder(IFileSystem& files, const std::wstring& folder,
                       const std::function<void(const std::wstring& line)>& log) {
    TidyWaitingFolderAmong(files, folder, EntriesOf(files, folder), log);
}

bool TidyWaitingFolderAmong(IFileSystem& files, const std::wstring& folder, const std::vector<std::wstring>& entries,
                            const std::function<void(const std::wstring& line)>& log) {
    // Set before each attempt, whatever its outcome, so a failed delete or rename also makes the
    // caller list the folder again.
    bool changed = false;
    // What a move from another volume left when it was cut short: its source is still there.
    for (const std::wstring& name : entries) {
        if (!StartsWithNoCase(name, kMovingPrefix)) continue;
        changed = true;
        // Zero means success here. A failure isn't logged, and the file stays for a later call to
        // try.
        if (RetriedWhileHeld(files, [&] { return files.RemoveFile(folder + name); }) == 0)
            log(L"The part of an image left by a move that was cut short, " + folder + name + L", deleted");
    }

    for (const std::wstring& name : entries) {
        if (!StartsWithNoCase(name, kWorkingPrefix)) continue;
        const std::wstring path = folder + name;
        // Must come before the claims are read: an image already announced is deleted, not given
        // back to be filed a second time.
        if (name.ends_with(kAnnouncedSuffix)) {
            // Filed and told already: only the waiting copy is left to go.
            changed = true;
            if (RetriedWhileHeld(files, [&] { return files.RemoveFile(path); }) == 0)
                log(L"Waiting copy " + path + L", filed and announced, deleted");
            continue;
        }
        // The two readings are kept apart because the log line below says which step the ended
        // copy was at.
        const std::optional<Claim> claim = ReadClaimedName(name);
        const std::optional<Claim> filed = claim ? std::nullopt : ReadFiledMarkName(name);
        const std::optional<Claim> mark = claim ? claim : filed;
        // A name that is neither a claim nor a mark is left alone, as is one whose copy still runs
        // and may be using the file.
        if (!mark || ClaimerRuns(files, mark->processId, mark->processStart)) continue;
        changed = true;
        const std::wstring waiting = folder + mark->waitingName;
        // A rename keeps the time of writing, so the image returns to its old place in the order.
        if (RetriedWhileHeld(files, [&] { return files.MoveFileNoReplace(path, waiting); }) == 0)
            log(L"Waiting image " + waiting + L" given back by a copy of the program that ended while it " +
                (claim ? L"filed it" : L"told the host of it"));
    }
    return changed;
}

}  // namespace marvessa
