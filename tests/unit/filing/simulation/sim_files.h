#pragma once
// One run's view of the simulated disc: the file system its filing queue and its window call,
// with the run's own process id, start and temporary directory. It is where a schedule's faults
// meet the program: the run is killed at a chosen call (before it, in the middle of it, or after
// it took effect), a rename or copy onto a server is done and then reported failed, and each
// call is a moment where another run may go on (Interleaver).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filing/simulation/interleaver.h"
#include "filing/simulation/sim_disc.h"
#include "platform/file_system.h"

namespace marvessa::sim {

// Thrown at the call where a run is killed (a kill, a crash, a power cut): the run's objects
// are dropped, and what the disc holds is all the next run has.
struct ProcessKilled {};
// Thrown when a run makes far more calls in one step than any filing needs (a loop).
struct RunawayRun {};

enum class KillMode { Before, During, After };

// Which call a fault or a switch waits for: one of ops ("Move", "Copy", "Remove", "Flush",
// "Write", "Export", "Read", "List", ...; empty: any), its first path containing from and its
// second containing to (folded; empty: any).
struct CallMatch {
    std::vector<std::string> ops;
    std::wstring from;
    std::wstring to;
    bool Matches(const std::string& op, const std::wstring& first, const std::wstring& second) const;
};

// Windows' wildcards over folded names: "*" any run of characters, "?" one; a mask ending in
// ".*" also takes a name without a dot.
bool MatchesWildcard(std::wstring_view mask, std::wstring_view name);

// What happened at a call, for the schedule's trace.
using Note = std::function<void(const std::wstring& line)>;

class SimFiles final : public IFileSystem {
public:
    SimFiles(SimDisc& disc, Interleaver& interleaver, int actor, std::uint32_t processId, std::wstring tempPath,
             std::wstring unfiledFolder, Note note);

    // Faults and switches of this run.
    void KillAtCall(std::uint64_t call, KillMode mode);  // counted from this run's first call
    void KillAt(CallMatch match, KillMode mode);         // its first matching call from now on
    // Its nth rename or copy onto a server from now on (matching) is done and reports code; the
    // server is then away for outageMs.
    void ReportDoneAsFailed(CallMatch match, int nth, std::uint32_t code, std::uint64_t outageMs);
    // After its first matching call from now on, the other run goes on until its step is done.
    void SwitchAfter(CallMatch match, int otherActor);
    // No more kills, failed reports or switches for this run.
    void ClearFaults();

    // The vendor's export of an image into path: 0, or the system's error (a full disc leaves
    // part of the file behind, as the vendor's export does).
    std::uint32_t ExportImage(const std::wstring& path, const std::string& bytes);

    std::uint64_t Calls() const { return calls_; }
    bool Dead() const { return dead_; }
    std::uint32_t OwnProcessId() const { return processId_; }
    // How often each fault took effect, so a scenario can tell its faults were met.
    int unknownOutcomes = 0;
    int heldRefusals = 0;
    int networkErrors = 0;
    int switches = 0;
    bool tracing = false;  // every call into the trace

    std::wstring TempPath() override { return tempPath_; }
    bool DirectoryExists(const std::wstring& path) override;
    Presence DirectoryPresence(const std::wstring& path) override;
    bool CreateDirectoryPath(const std::wstring& path) override;
    void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring& name)>& onEntry) override;
    std::uint32_t ListEntriesOrError(const std::wstring& pattern,
                                     const std::function<void(const std::wstring& name)>& onEntry) override;
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override;
    std::uint32_t RemoveFile(const std::wstring& path) override;
    bool PathExists(const std::wstring& path) override;
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override;
    std::uint32_t FlushFile(const std::wstring& path) override;
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override;
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) override;
    std::uint32_t CompareContent(const std::wstring& first, const std::wstring& second, bool& same) override;
    LocalDateTime Now() override { return SimDisc::LocalTimeAt(disc_.clock); }
    std::wstring UnfiledFolder() override { return unfiledFolder_; }
    std::uint32_t ProcessId() override { return processId_; }
    std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) override;
    std::optional<std::uint64_t> FileWriteTime(const std::wstring& path) override;
    std::uint32_t ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes) override;
    std::uint32_t WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) override;
    std::uint64_t Milliseconds() override { return disc_.clock; }
    void Pause(std::uint32_t milliseconds) override;
    std::wstring SystemErrorText(std::uint32_t code) override;

private:
    // A call begins: another run may go on first; a kill before it throws. The kill that is
    // due in the middle of the call or after it is given back.
    std::optional<KillMode> Enter(const std::string& op, const std::wstring& first, const std::wstring& second = {});
    [[noreturn]] void Die(const std::string& op, const std::wstring& first, const std::wstring& second, KillMode mode);
    // The call took effect: a kill due after it throws now, a switch due after it happens.
    void Leave(std::optional<KillMode> kill, const std::string& op, const std::wstring& first,
               const std::wstring& second = {});
    std::optional<std::uint32_t> DoneButReportedFailed(const std::string& op, const std::wstring& first,
                                                       const std::wstring& to);
    void Trace(const std::string& op, const std::wstring& first, const std::wstring& second, const std::wstring& result);

    SimDisc& disc_;
    Interleaver& interleaver_;
    int actor_;
    std::uint32_t processId_;
    std::wstring tempPath_;
    std::wstring unfiledFolder_;
    Note note_;
    std::uint64_t calls_ = 0;
    bool dead_ = false;

    std::uint64_t killAtCall_ = 0;
    KillMode killAtCallMode_ = KillMode::Before;
    std::optional<CallMatch> killMatch_;
    KillMode killMatchMode_ = KillMode::Before;
    struct Unknown {
        CallMatch match;
        int left;
        std::uint32_t code;
        std::uint64_t outageMs;
    };
    std::vector<Unknown> unknowns_;
    std::optional<CallMatch> switchMatch_;
    int switchTo_ = -1;
    std::string lastOp_;
    std::wstring lastFirst_, lastSecond_;
};

// The bytes of a file as the program reads and writes them.
inline std::vector<std::uint8_t> AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace marvessa::sim
