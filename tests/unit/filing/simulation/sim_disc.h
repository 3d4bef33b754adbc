#pragma once
// The simulation's shared disc: the workstation's local volumes and the file servers, one clock,
// the processes that run, and the faults a schedule sets (a server away, a scanner holding new
// files, a full disc). Each run of the program sees it through a SimFiles of its own.
//
// Volumes: C: and E: are local; \\nas\xray and D: (a mapped network drive) are file servers.
// Names are compared as Windows compares file names: letter case folded over Latin, Greek and
// Cyrillic letters, not ASCII only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_date_time.h"

namespace marvessa::sim {

// The text with its letters in upper case as Windows' table for file names has them.
std::wstring FoldName(std::wstring_view text);

// The path without the backslashes at its end.
std::wstring TrimSeparators(std::wstring_view path);

// The folder a path lies in (without its last "\"), and its last part.
std::wstring ParentOf(std::wstring_view path);
std::wstring NameOf(std::wstring_view path);

// The volume of a path, folded: "C:" or "\\NAS\XRAY".
std::wstring VolumeOf(std::wstring_view path);

struct DiscFile {
    std::wstring path;  // as made
    std::string bytes;
    std::uint64_t writtenAt = 0;  // the clock when its bytes were written
    std::uint32_t writeTick = 0;  // the order of writes within that millisecond (100 ns steps)
    std::uint64_t heldUntil = 0;  // someone else has it open until then (write and delete refused)
    bool heldExclusively = false;  // ... and reading refused too
};

// A server away: every call on the volume fails with code, from the global call beginsAtCall
// on, for durationMs of the clock.
struct Outage {
    std::wstring volume;  // folded
    std::uint64_t beginsAtCall = 0;
    std::uint64_t durationMs = 0;
    std::uint32_t code = 64;
    std::optional<std::uint64_t> from;  // the clock when it began
};

// A scanner (an antivirus, a backup agent): every file made or renamed into folder whose name
// contains nameContains (folded; empty: every name) is held for holdMs from then on.
struct Scanner {
    std::wstring folder;        // folded, ends in "\"
    std::wstring nameContains;  // folded
    std::uint64_t beginsAtCall = 0;
    std::uint64_t durationMs = 0;
    std::uint64_t holdMs = 0;
    bool exclusive = false;
    std::optional<std::uint64_t> from;
};

// A volume that takes no more bytes (ERROR_DISK_FULL) for a while; exportsOnly: only the vendor's
// export runs into it (the export writes much more than anything else).
struct FullDisc {
    std::wstring volume;  // folded
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool exportsOnly = false;
};

class SimDisc {
public:
    SimDisc();

    std::uint64_t clock = 0;  // milliseconds
    std::uint64_t lastWriteMs_ = ~std::uint64_t{0};
    std::uint32_t writesInLastMs_ = 0;
    std::uint64_t calls = 0;  // every file call of every run

    // When the clock stood at 0: 2027-01-04 08:00:00 local time, in 100 ns steps since 1601.
    static constexpr std::uint64_t kFileTimeAtZero = 134435232000000000ull;
    static std::uint64_t FileTimeAt(std::uint64_t clockMs) { return kFileTimeAtZero + clockMs * 10000; }
    static LocalDateTime LocalTimeAt(std::uint64_t clockMs);

    bool IsServerVolume(const std::wstring& foldedVolume) const;
    bool IsKnownVolume(const std::wstring& foldedVolume) const;

    // Entries. Paths as the program passes them; a folder's trailing "\" does not count.
    DiscFile* Find(std::wstring_view path);
    const DiscFile* Find(std::wstring_view path) const;
    bool HasDirectory(std::wstring_view path) const;
    bool ParentExists(std::wstring_view path) const;
    void MakeDirectory(std::wstring_view path);  // with every missing level
    // A file written (or renamed there) now; the scanners see it.
    // tick: the order of the write within its millisecond, kept by a copy or a move (given);
    // a new write gets the next one.
    void Put(std::wstring_view path, std::string bytes, std::uint64_t writtenAt,
             std::optional<std::uint32_t> tick = std::nullopt);
    void Erase(std::wstring_view path);
    // The names in folder (files and folders), in the order of their folded names.
    std::vector<std::wstring> NamesIn(std::wstring_view folder) const;
    const std::map<std::wstring, DiscFile>& Files() const { return files_; }

    // Faults.
    void Tick();  // one more call: outages and scanners whose call has come begin
    std::optional<std::uint32_t> NetworkError(std::wstring_view path) const;
    bool IsFull(std::wstring_view path, bool exporting) const;
    bool IsHeld(const DiscFile& file) const { return clock < file.heldUntil; }
    // Files in folder or below it whose name contains nameContains are held for ms from now.
    void HoldMatching(std::wstring_view folder, std::wstring_view nameContains, std::uint64_t ms, bool exclusive);
    void BeginOutageNow(const std::wstring& foldedVolume, std::uint64_t ms, std::uint32_t code);
    void ClearFaults();

    std::vector<Outage> outages;
    std::vector<Scanner> scanners;
    std::vector<FullDisc> fullDiscs;

    // The processes that run now: process id and start (100 ns steps since 1601).
    std::map<std::uint32_t, std::uint64_t> running;

private:
    std::map<std::wstring, DiscFile> files_;        // by folded path
    std::map<std::wstring, std::wstring> folders_;  // folded path (no trailing "\") -> as made
};

}  // namespace marvessa::sim
