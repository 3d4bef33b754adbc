#include "filing/run_liveness.h"

#include <set>
#include <utility>

#include "common/name_case.h"
#include "common/text.h"
#include "filing/unfiled_layout.h"
#include "filing/unfiled_images.h"
#include "store/held_files.h"

namespace marvessa {

namespace {

constexpr std::wstring_view kRunMarksFolderName = L"runs\\";
constexpr std::wstring_view kRunMarkExtension = L".run";
constexpr std::wstring_view kImageExtension = L".dcm";
constexpr std::size_t kStartDigits = 16;
constexpr std::size_t kRunMarkBytes = kStartDigits + 2;  // and CR LF
constexpr std::uint32_t kPathNotFound = 3;               // ERROR_PATH_NOT_FOUND
// Times of writing are kept in steps of up to two seconds on some file systems.
constexpr std::uint64_t kWriteTimeStep = 2 * 10000000ull;

std::optional<unsigned> HexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// What the mark of a process number says of its run, when it says anything: a mark being
// written or damaged says nothing.
struct MarkedRun {
    bool held = false;  // the run goes on; otherwise it has ended
    std::uint64_t start = 0;
};

std::optional<MarkedRun> ReadMark(IFileSystem& files, std::uint32_t processId) {
    const std::wstring folder = RunMarksFolder(files);
    if (folder.empty()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    const FileHold hold = files.ReadHeldFile(folder + RunMarkName(processId), kRunMarkBytes + 1, bytes);
    if (hold != FileHold::Held && hold != FileHold::NotHeld) return std::nullopt;
    const std::optional<std::uint64_t> start = ReadRunMarkContent(bytes);
    if (!start) return std::nullopt;
    return MarkedRun{hold == FileHold::Held, *start};
}

// Whether the run asked about goes on; isTheRun tells whether a run of that process number that
// started at a given time is the one asked about.
bool RunGoesOn(IFileSystem& files, std::uint32_t processId, const std::function<bool(std::uint64_t start)>& isTheRun) {
    const std::optional<MarkedRun> mark = ReadMark(files, processId);
    // A held mark's run is the process of that number now.
    if (mark && mark->held) return isTheRun(mark->start);
    const std::optional<std::uint64_t> started = files.ProcessStartTime(processId);
    if (!started) return false;
    // A process that cannot be looked at is another user's, never a copy of the program, when
    // the mark says that the number's run has ended; without a mark it cannot be told.
    if (*started == IFileSystem::kStartNotKnown) return !mark;
    return isTheRun(*started);
}

// The position of the first ".dcm" in name, letter case aside; npos when none.
std::size_t ImageExtensionAt(std::wstring_view name) {
    for (std::size_t at = 0; at + kImageExtension.size() <= name.size(); ++at) {
        std::size_t i = 0;
        while (i < kImageExtension.size() && UpperCaseForNames(name[at + i]) == UpperCaseForNames(kImageExtension[i])) ++i;
        if (i == kImageExtension.size()) return at;
    }
    return std::wstring_view::npos;
}

// Notes the processes a name carries: a claimer's, and a working image's in any of its states
// (any name that begins with a working name, a claim's or a record's ending after it).
void NoteProcesses(std::wstring_view name, std::set<std::uint32_t>& named) {
    if (const std::optional<Claim> claim = ReadClaimedName(name)) named.insert(claim->processId);
    if (const std::optional<Claim> filed = ReadFiledMarkName(name)) named.insert(filed->processId);
    const std::size_t extension = ImageExtensionAt(name);
    if (extension == std::wstring_view::npos) return;
    if (const std::optional<WorkingNameParts> working =
            ReadWorkingImageName(name.substr(0, extension + kImageExtension.size())))
        named.insert(working->processId);
}

// The processes that names in the unfiled folder (its own and its destinations' folders) and in
// the temporary directory carry.
std::set<std::uint32_t> ProcessesNamed(IFileSystem& files) {
    std::set<std::uint32_t> named;
    const auto note = [&named](const std::wstring& name) { NoteProcesses(name, named); };
    if (const std::wstring unfiled = files.UnfiledFolder(); !unfiled.empty()) {
        std::vector<std::wstring> entries;
        files.ListEntries(unfiled + L"*", [&entries](const std::wstring& name) { entries.push_back(name); });
        for (const std::wstring& entry : entries) {
            if (IsDestinationFolderName(entry)) files.ListEntries(unfiled + entry + L"\\*", note);
            else note(entry);
        }
    }
    if (const std::wstring temp = files.TempPath(); !temp.empty()) files.ListEntries(temp + L"RTG_IO_*", note);
    return named;
}

// Deletes the marks in folder, other than this run's, that no process holds and that no name
// refers to. A mark a new run of that number holds by the time it is deleted stays: the deletion
// is refused.
void RemoveMarksOfEndedRuns(IFileSystem& files, const std::wstring& folder, std::uint32_t self) {
    std::vector<std::pair<std::uint32_t, std::wstring>> marks;
    files.ListEntries(folder + L"*" + std::wstring(kRunMarkExtension), [&](const std::wstring& name) {
        if (const std::optional<std::uint32_t> processId = ReadRunMarkName(name); processId && *processId != self)
            marks.emplace_back(*processId, name);
    });
    std::erase_if(marks, [&](const auto& mark) {
        std::vector<std::uint8_t> bytes;
        return files.ReadHeldFile(folder + mark.second, 0, bytes) != FileHold::NotHeld;
    });
    if (marks.empty()) return;
    const std::set<std::uint32_t> named = ProcessesNamed(files);
    for (const auto& [processId, name] : marks)
        if (!named.contains(processId)) files.RemoveFile(folder + name);
}

}  // namespace

std::wstring RunMarksFolder(IFileSystem& files) {
    const std::wstring unfiled = files.UnfiledFolder();
    return unfiled.empty() ? unfiled : unfiled + std::wstring(kRunMarksFolderName);
}

std::wstring RunMarkName(std::uint32_t processId) { return std::to_wstring(processId) + std::wstring(kRunMarkExtension); }

std::optional<std::uint32_t> ReadRunMarkName(std::wstring_view name) {
    if (name.size() <= kRunMarkExtension.size() || !name.ends_with(kRunMarkExtension)) return std::nullopt;
    const std::wstring_view digits = name.substr(0, name.size() - kRunMarkExtension.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == L'0')) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::vector<std::uint8_t> RunMarkContent(std::uint64_t processStart) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = kStartDigits; i-- > 0;)
        bytes.push_back(static_cast<std::uint8_t>(kDigits[(processStart >> (4 * i)) & 0xF]));
    bytes.push_back('\r');
    bytes.push_back('\n');
    return bytes;
}

std::optional<std::uint64_t> ReadRunMarkContent(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != kRunMarkBytes || bytes[kStartDigits] != '\r' || bytes[kStartDigits + 1] != '\n')
        return std::nullopt;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < kStartDigits; ++i) {
        const std::optional<unsigned> digit = HexDigit(bytes[i]);
        if (!digit) return std::nullopt;
        start = (start << 4) | *digit;
    }
    return start;
}

RunMark MarkThisRun(IFileSystem& files, const std::function<void(const std::wstring& line)>& log) {
    const std::wstring folder = RunMarksFolder(files);
    if (folder.empty()) {
        log(L"This run makes no mark: the system names no folder for local application data");
        return {};
    }
    const std::uint32_t self = files.ProcessId();
    const std::wstring path = folder + RunMarkName(self);
    const std::vector<std::uint8_t> content =
        RunMarkContent(files.ProcessStartTime(self).value_or(IFileSystem::kStartNotKnown));
    std::unique_ptr<IHeldFile> held;
    std::uint32_t error = kPathNotFound;
    if (files.DirectoryExists(folder) || files.CreateDirectoryPath(folder)) {
        // Another copy may be reading an earlier run's mark of this number at this moment.
        error = RetriedWhileHeld(files, [&] {
            std::uint32_t holdError = 0;
            held = files.HoldFile(path, content, holdError);
            return held ? 0 : (holdError != 0 ? holdError : IFileSystem::kNotSupported);
        });
    }
    if (!held) {
        // An earlier run's mark of this number would speak for this run.
        RetriedWhileHeld(files, [&] { return files.PathExists(path) ? files.RemoveFile(path) : 0; });
        log(L"This run's mark " + path + L" could not be made (" + WithoutTrailingLineBreaks(files.SystemErrorText(error)) +
            L"); other copies of the program tell whether this run goes on by its process alone");
        return {};
    }
    RemoveMarksOfEndedRuns(files, folder, self);
    return RunMark(std::move(held));
}

bool WorkingImageRunGoesOn(IFileSystem& files, std::uint32_t processId, const std::wstring& path) {
    return WhoseWorkingImage(files, processId, path) != WorkingImageRun::Ended;
}

WorkingImageRun WhoseWorkingImage(IFileSystem& files, std::uint32_t processId, const std::wstring& path) {
    bool beganAfter = false;
    const bool goesOn = RunGoesOn(files, processId, [&](std::uint64_t start) {
        const std::optional<std::uint64_t> written = files.FileWriteTime(path);
        if (!written) return true;  // cannot tell: it is left alone
        beganAfter = start > *written;
        return start <= *written + kWriteTimeStep;
    });
    if (!goesOn) return WorkingImageRun::Ended;
    return beganAfter ? WorkingImageRun::NotToldApart : WorkingImageRun::AtWork;
}

bool ClaimingRunGoesOn(IFileSystem& files, std::uint32_t processId, std::uint64_t processStart) {
    return RunGoesOn(files, processId, [processStart](std::uint64_t start) { return start == processStart; });
}

}  // namespace marvessa
