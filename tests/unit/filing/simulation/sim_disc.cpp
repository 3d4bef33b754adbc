/*
 * Holds the files and folders of the simulated machine in two maps keyed by folded path, and
 * answers whether a fault stands in the way of a call. Put enters a file that is written, copied
 * or renamed and lets the active scanners hold it; Tick counts a call and starts the outages and
 * scanners that have come due. Faults may begin at a call number, but they run out by the clock,
 * so they last until someone moves the clock on or ClearFaults lifts them. Functions that take a
 * folded volume expect it in the form VolumeOf gives.
 */
#include "filing/simulation/sim_disc.h"

#include <algorithm>

namespace marvessa::sim {

namespace {

// Windows' upper-case table for file names, for the letters of the Latin-1, Latin Extended-A,
// Greek and Cyrillic blocks.
wchar_t Upper(wchar_t c) {
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 0x20);
    if (c < 0x80) return c;
    // 0xF7 is the division sign among the letters and has no capital. The capital of 0xFF lies
    // outside this block, hence its own line below.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<wchar_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Without this exception the pair rule below would turn 0x131 into 0x130, 0x149 into 0x148
        // and 0x17F into 0x17E, and different names would share one key.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
        // Capitals and small letters alternate in this block, but which of the two is even
        // changes: 0x101 goes to 0x100, while 0x13A goes to 0x139.
        const bool lowerIsEven = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (lowerIsEven) return c % 2 == 0 ? static_cast<wchar_t>(c - 1) : c;
        return c % 2 == 1 ? static_cast<wchar_t>(c - 1) : c;
    }
    // Both small sigmas, 0x3C2 and 0x3C3, become 0x3A3; the plain shift would send 0x3C2 to 0x3A2,
    // which is no letter.
    if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? wchar_t{0x3A3} : static_cast<wchar_t>(c - 0x20);
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return static_cast<wchar_t>(c - 0x25);
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return static_cast<wchar_t>(c - 0x3F);
    if (c >= 0x430 && c <= 0x44F) return static_cast<wchar_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<wchar_t>(c - 0x50);
    if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && c % 2 == 1) return static_cast<wchar_t>(c - 1);
    return c;
}

// Makes "C:\Temp\" and "c:\temp" one key, the form in which folders_ is searched.
std::wstring FolderKey(std::wstring_view path) { return FoldName(TrimSeparators(path)); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at a year's end. 2027-01-04 is then
    // day 309 of year 2026 (from 0), day 9805 of its 400-year era, and day 20822 since 1970.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // The same steps backwards: 20822 becomes day 9805 of era 5, then year 26 and day 309 in it,
    // then month 10 counted from March as 0, which is 4 January 2027.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

}  // namespace

std::wstring FoldName(std::wstring_view text) {
    std::wstring folded(text);
    for (wchar_t& c : folded) c = Upper(c);
    return folded;
}

std::wstring TrimSeparators(std::wstring_view path) {
    while (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
    return std::wstring(path);
}

// "C:\a" gives "C:", and "C:" gives an empty text, which ParentExists takes as no parent and
// MakeDirectory as the end of its climb.
std::wstring ParentOf(std::wstring_view path) {
    const std::wstring trimmed = TrimSeparators(path);
    const std::size_t slash = trimmed.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : trimmed.substr(0, slash);
}

std::wstring NameOf(std::wstring_view path) {
    const std::wstring trimmed = TrimSeparators(path);
    const std::size_t slash = trimmed.rfind(L'\\');
    return slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
}

std::wstring VolumeOf(std::wstring_view path) {
    // For a share the volume is server and share together: "\\nas\xray\practice" is cut at the
    // separator after "xray". A path that ends before that separator is taken whole.
    if (path.starts_with(L"\\\\")) {
        std::size_t end = path.find(L'\\', 2);
        if (end != std::wstring_view::npos) end = path.find(L'\\', end + 1);
        return FoldName(path.substr(0, end));
    }
    return FoldName(path.substr(0, 2));
}

SimDisc::SimDisc() = default;

LocalDateTime SimDisc::LocalTimeAt(std::uint64_t clockMs) {
    // Day 20822 and eight hours, 1799049600 seconds since 1970. This must stay the same moment as
    // kFileTimeAtZero, or names made from the local time and file times would drift apart.
    const std::int64_t start = DaysFromCivil(2027, 1, 4) * 86400 + 8 * 3600;
    const std::int64_t seconds = start + static_cast<std::int64_t>(clockMs / 1000);
    LocalDateTime time;
    CivilFromDays(seconds / 86400, time.year, time.month, time.day);
    const std::int64_t inDay = seconds % 86400;
    time.hour = static_cast<int>(inDay / 3600);
    time.minute = static_cast<int>(inDay / 60 % 60);
    time.second = static_cast<int>(inDay % 60);
    time.millisecond = static_cast<int>(clockMs % 1000);
    return time;
}

bool SimDisc::IsServerVolume(const std::wstring& foldedVolume) const {
    return foldedVolume == L"\\\\NAS\\XRAY" || foldedVolume == L"D:";
}

bool SimDisc::IsKnownVolume(const std::wstring& foldedVolume) const {
    return IsServerVolume(foldedVolume) || foldedVolume == L"C:" || foldedVolume == L"E:";
}

// Looks among the files, not the folders, and does not trim the path. The pointer leads into the
// map, so it must not be used once that entry is erased.
DiscFile* SimDisc::Find(std::wstring_view path) {
    const auto found = files_.find(FoldName(path));
    return found == files_.end() ? nullptr : &found->second;
}

const DiscFile* SimDisc::Find(std::wstring_view path) const {
    const auto found = files_.find(FoldName(path));
    return found == files_.end() ? nullptr : &found->second;
}

bool SimDisc::HasDirectory(std::wstring_view path) const {
    const std::wstring key = FolderKey(path);
    // A volume's root is not looked up in folders_: it is there if the volume is known, whether or
    // not an outage keeps it away.
    if (key == VolumeOf(path)) return IsKnownVolume(key);
    return folders_.count(key) != 0;
}

bool SimDisc::ParentExists(std::wstring_view path) const {
    const std::wstring parent = ParentOf(path);
    return !parent.empty() && HasDirectory(parent);
}

void SimDisc::MakeDirectory(std::wstring_view path) {
    std::wstring level = TrimSeparators(path);
    std::vector<std::wstring> missing;
    // Climbs until a level exists: for "C:\a\b" on an empty C: it collects "C:\a\b" and "C:\a". A
    // folder that is there already keeps the spelling it was first made with.
    while (!level.empty() && !HasDirectory(level)) {
        missing.push_back(level);
        level = ParentOf(level);
    }
    for (const std::wstring& folder : missing) folders_[FoldName(folder)] = folder;
}

void SimDisc::Put(std::wstring_view path, std::string bytes, std::uint64_t writtenAt,
                  std::optional<std::uint32_t> tick) {
    if (!tick) {
        // Two writes never share a time of writing: Windows keeps it in 100 ns steps.
        if (writtenAt != lastWriteMs_) writesInLastMs_ = 0;
        lastWriteMs_ = writtenAt;
        // The first new write in a millisecond gets 1, the second 2. Copies and moves bring their
        // tick along and leave this count alone.
        tick = ++writesInLastMs_;
    }
    // Starts without a hold, so a renamed file does not take along the one it had; a scanner below
    // may set a new one.
    DiscFile file{std::wstring(path), std::move(bytes), writtenAt, *tick, 0, false};
    const std::wstring key = FoldName(path);
    for (const Scanner& scanner : scanners) {
        if (!scanner.from || clock < *scanner.from || clock >= *scanner.from + scanner.durationMs) continue;
        // A test on the beginning of the path, so files in subfolders of the scanner's folder are
        // held too.
        if (!key.starts_with(scanner.folder)) continue;
        if (!scanner.nameContains.empty() && FoldName(NameOf(path)).find(scanner.nameContains) == std::wstring::npos)
            continue;
        // With several scanners the longest hold counts, and one exclusive scanner makes the whole
        // of it exclusive. At clock 1000 a holdMs of 300 holds the file up to 1299; at 1300 it is
        // free.
        file.heldUntil = std::max(file.heldUntil, clock + scanner.holdMs);
        file.heldExclusively = file.heldExclusively || scanner.exclusive;
    }
    files_[key] = std::move(file);
}

void SimDisc::Erase(std::wstring_view path) { files_.erase(FoldName(path)); }

std::vector<std::wstring> SimDisc::NamesIn(std::wstring_view folder) const {
    const std::wstring prefix = FolderKey(folder) + L"\\";
    std::vector<std::pair<std::wstring, std::wstring>> named;
    const auto take = [&](const std::wstring& key, const std::wstring& asMade) {
        // A further "\" after the prefix means the entry lies deeper, in a subfolder, and is left
        // out.
        if (key.size() > prefix.size() && key.starts_with(prefix) && key.find(L'\\', prefix.size()) == std::wstring::npos)
            named.emplace_back(key, NameOf(asMade));
    };
    for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it)
        take(it->first, it->second.path);
    for (auto it = folders_.lower_bound(prefix); it != folders_.end() && it->first.starts_with(prefix); ++it)
        take(it->first, it->second);
    // Files and folders were gathered one after the other; sorting by key merges them into one
    // order that does not depend on the kind of entry.
    std::sort(named.begin(), named.end());
    std::vector<std::wstring> names;
    for (auto& [key, name] : named) names.push_back(std::move(name));
    return names;
}

void SimDisc::Tick() {
    // Counted before the comparison, so a fault with beginsAtCall 10 already meets call 10 itself.
    ++calls;
    for (Outage& outage : outages)
        if (!outage.from && calls >= outage.beginsAtCall) outage.from = clock;
    for (Scanner& scanner : scanners)
        if (!scanner.from && calls >= scanner.beginsAtCall) scanner.from = clock;
}

std::optional<std::uint32_t> SimDisc::NetworkError(std::wstring_view path) const {
    const std::wstring volume = VolumeOf(path);
    // An outage without from has not begun. The end is exclusive: one begun at 1000 for 500 ms is
    // over at 1500. If two overlap, the code of the one added first is reported.
    for (const Outage& outage : outages)
        if (outage.volume == volume && outage.from && clock >= *outage.from && clock < *outage.from + outage.durationMs)
            return outage.code;
    return std::nullopt;
}

bool SimDisc::IsFull(std::wstring_view path, bool exporting) const {
    const std::wstring volume = VolumeOf(path);
    return std::any_of(fullDiscs.begin(), fullDiscs.end(), [&](const FullDisc& full) {
        return full.volume == volume && clock >= full.from && clock < full.to && (exporting || !full.exportsOnly);
    });
}

void SimDisc::HoldMatching(std::wstring_view folder, std::wstring_view nameContains, std::uint64_t ms, bool exclusive) {
    const std::wstring prefix = FolderKey(folder) + L"\\";
    const std::wstring part = FoldName(nameContains);
    // Touches the files that exist now; one made later is held only if a scanner does it. A longer
    // hold already set is not shortened.
    for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it) {
        if (!part.empty() && FoldName(NameOf(it->first)).find(part) == std::wstring::npos) continue;
        it->second.heldUntil = std::max(it->second.heldUntil, clock + ms);
        it->second.heldExclusively = it->second.heldExclusively || exclusive;
    }
}

void SimDisc::BeginOutageNow(const std::wstring& foldedVolume, std::uint64_t ms, std::uint32_t code) {
    // from is set here, so Tick leaves this outage alone and the next call on the volume meets it.
    Outage outage{foldedVolume, calls, ms, code, clock};
    outages.push_back(outage);
}

void SimDisc::ClearFaults() {
    outages.clear();
    scanners.clear();
    fullDiscs.clear();
    // Holds are kept on the files themselves, so emptying the lists of faults would not release
    // them.
    for (auto& [key, file] : files_) {
        file.heldUntil = 0;
        file.heldExclusively = false;
    }
}

}  // namespace marvessa::sim
