#pragma once
// Recording fakes of the platform interfaces. Every fake writes what it is asked to do into one
// shared CallLog, so tests can check the order of calls across interfaces.
#include <algorithm>
#include <cwctype>
#include <functional>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filing/unfiled_layout.h"
#include "common/general_error.h"
#include "common/name_case.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/host_messages.h"
#include "platform/instance_lock.h"
#include "platform/main_view.h"
#include "platform/vendor_components.h"

namespace marvessa::fakes {

// Calls are plain strings compared whole, so a test has to spell the arguments exactly as the fake
// writes them.
struct CallLog {
    std::vector<std::wstring> calls;
    // While a fake runs a nested message loop (a hook of a vendor call, a box or a host message),
    // every vendor call and host message is a re-entry, logged a second time as "REENTERED <call>".
    int nestedLoops = 0;
    void Add(std::wstring call) {
        // rfind from position 0 is a prefix test. The marked line goes in ahead of the plain one,
        // so a re-entrant call takes two entries, while Count of the plain text still gives one.
        if (nestedLoops > 0 && (call.rfind(L"vendor.", 0) == 0 || call.rfind(L"host.Send", 0) == 0))
            calls.push_back(L"REENTERED " + call);
        calls.push_back(std::move(call));
    }
    // Runs what a nested message loop dispatches.
    void InNestedLoop(const std::function<void()>& events) {
        // A depth rather than a flag: when an inner loop ends inside an outer one, the count falls
        // from 2 to 1 and calls still count as re-entries.
        ++nestedLoops;
        try {
            events();
        } catch (...) {
            // Events may throw, for example a GeneralError from a vendor fake. Without this step
            // the count would stay up and later vendor calls would be marked as re-entries.
            --nestedLoops;
            throw;
        }
        --nestedLoops;
    }
    std::size_t Reentries() const {
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const std::wstring& call) {
            return call.rfind(L"REENTERED ", 0) == 0;
        }));
    }
    // Gives the first match, or calls.size() when there is none. An order check such as IndexOf(a)
    // < IndexOf(b) therefore also holds when b was not called at all; pair it with Has(b).
    std::size_t IndexOf(const std::wstring& call) const {
        return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
    }
    bool Has(const std::wstring& call) const { return IndexOf(call) < calls.size(); }
    std::size_t Count(const std::wstring& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

// --- files: an in-memory Windows-like file system (names compared without letter case) -----

class FakeFileSystem final : public IFileSystem {
public:
    // The log is kept by reference here and in the other fakes, so it has to outlive them.
    explicit FakeFileSystem(CallLog& log) : log_(log) {}

    std::wstring tempPath = L"C:\\Temp\\";
    // Compared with a folded level without its last backslash, so an entry looks like c:\xray\new.
    // Nothing folds what a test inserts here.
    std::set<std::wstring> uncreatableDirectories;  // folded paths whose creation fails

    void AddDirectory(const std::wstring& path) { directories_.emplace(Fold(Trim(path)), Trim(path)); }
    void RemoveDirectory(const std::wstring& path) { directories_.erase(Fold(Trim(path))); }
    void AddFile(const std::wstring& path, std::wstring content = L"") {
        if (!scannedFolder.empty() && Fold(path).rfind(scannedFolder, 0) == 0 && !HasFile(path))
            heldUntil[Fold(path)] = clock + scanMilliseconds;
        files_[Fold(path)] = {path, std::move(content)};
    }
    bool HasFile(const std::wstring& path) const { return files_.count(Fold(path)) != 0; }
    std::wstring Content(const std::wstring& path) const { return files_.at(Fold(path)).content; }
    bool HasDirectory(const std::wstring& path) const { return directories_.count(Fold(Trim(path))) != 0; }
    // The names of the folders directly in folder.
    std::vector<std::wstring> FoldersIn(const std::wstring& folder) const {
        std::vector<std::wstring> names;
        const std::wstring prefix = Fold(Trim(folder)) + L"\\";
        for (const auto& [key, path] : directories_) {
            if (key.rfind(prefix, 0) == 0 && key.size() > prefix.size() && key.find(L'\\', prefix.size()) == std::wstring::npos)
                names.push_back(path.substr(prefix.size()));
        }
        return names;
    }
    std::vector<std::wstring> FilesIn(const std::wstring& folder) const {
        std::vector<std::wstring> names;
        const std::wstring prefix = Fold(Trim(folder)) + L"\\";
        for (const auto& [key, file] : files_) {
            if (key.rfind(prefix, 0) == 0 && key.find(L'\\', prefix.size()) == std::wstring::npos)
                names.push_back(file.path.substr(prefix.size()));
        }
        return names;
    }

    // The unfiled folder's folder for the destination outDir with its record, as the program
    // makes it; ends in "\".
    std::wstring WaitingFolderOf(const std::wstring& outDir) {
        const std::wstring folder = unfiledFolder + DestinationFolderName(outDir) + L"\\";
        AddDirectory(folder);
        std::wstring record{wchar_t{0xFF}, wchar_t{0xFE}};
        for (wchar_t c : outDir) {
            record += static_cast<wchar_t>(c & 0xFF);
            record += static_cast<wchar_t>((c >> 8) & 0xFF);
        }
        AddFile(folder + L"destination.txt", record);
        return folder;
    }

    std::wstring TempPath() override { return tempPath; }
    bool DirectoryExists(const std::wstring& path) override { return HasDirectory(path) && !Unanswered(path); }
    Presence DirectoryPresence(const std::wstring& path) override {
        if (Unanswered(path)) return Presence::CannotTell;
        return HasDirectory(path) ? Presence::There : Presence::NotThere;
    }
    // Whether path lies at or below a folder whose server answers nothing.
    bool Unanswered(const std::wstring& path) const {
        const std::wstring folded = Fold(Trim(path));
        return std::any_of(unanswering.begin(), unanswering.end(), [&](const std::wstring& away) {
            return folded == away || folded.rfind(away + L"\\", 0) == 0;
        });
    }
    // A server that answers nothing but network errors: its folder, and all below it, cannot be
    // told (Presence).
    void StopAnswering(const std::wstring& path) { unanswering.insert(Fold(Trim(path))); }
    void AnswerAgain(const std::wstring& path) { unanswering.erase(Fold(Trim(path))); }
    std::uint32_t createError = 5;  // what a creation of an uncreatable folder gives
    std::uint32_t CreateDirectoryLevels(const std::wstring& path) override {
        return CreateDirectoryPath(path) ? 0 : createError;
    }
    bool CreateDirectoryPath(const std::wstring& path) override {
        log_.Add(L"files.CreateDirectoryPath " + path);
        std::wstring trimmed = Trim(path);
        std::vector<std::wstring> missing;
        for (std::wstring level = trimmed; level.size() > 2 && !HasDirectory(level);) {  // "C:" always exists
            missing.push_back(level);
            const std::size_t slash = level.rfind(L'\\');
            if (slash == std::wstring::npos) break;
            level = level.substr(0, slash);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (uncreatableDirectories.count(Fold(*it))) return false;
            directories_.emplace(Fold(*it), *it);
        }
        return true;
    }
    void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring&)>& onEntry) override {
        log_.Add(L"files.ListEntries " + pattern);
        const std::size_t slash = pattern.rfind(L'\\');
        const std::wstring prefix = Fold(pattern.substr(slash + 1, pattern.find(L'*') - slash - 1));
        for (const std::wstring& name : FilesIn(pattern.substr(0, slash))) {
            if (Fold(name).rfind(prefix, 0) == 0) onEntry(name);
        }
        for (const std::wstring& name : FoldersIn(pattern.substr(0, slash))) {  // folders too, as Windows lists them
            if (Fold(name).rfind(prefix, 0) == 0) onEntry(name);
        }
    }
    // A folder whose server answers nothing cannot be listed.
    std::uint32_t ListEntriesOrError(const std::wstring& pattern, const std::function<void(const std::wstring&)>& onEntry) override {
        if (Unanswered(pattern.substr(0, pattern.rfind(L'\\')))) {
            log_.Add(L"files.ListEntries " + pattern);
            return 64;  // ERROR_NETNAME_DELETED
        }
        ListEntries(pattern, onEntry);
        return 0;
    }
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override {
        log_.Add(L"files.Copy " + from + L" -> " + to);
        if (beforeCopy) beforeCopy(to);
        if (copyError != 0) return copyError;
        if (IsHeld(from)) return kSharingViolation;
        if (!HasFile(from)) return 2;
        if (HasFile(to)) return 80;
        std::wstring content = Content(from);
        if (copiesComeShort && !content.empty()) content.pop_back();
        AddFile(to, content);
        return 0;
    }
    std::uint32_t RemoveFile(const std::wstring& path) override {
        log_.Add(L"files.Remove " + path);
        if (undeletable.count(Fold(path))) return 5;  // access denied
        if (IsHeld(path)) return kSharingViolation;
        return files_.erase(Fold(path)) != 0 ? 0 : 2;
    }
    bool PathExists(const std::wstring& path) override {
        return (HasFile(path) || HasDirectory(path)) && !unseen.count(Fold(path));
    }
    // The server answers a look-up of path with an error, which PathExists takes for missing.
    void FailLookUpsOf(const std::wstring& path) { unseen.insert(Fold(path)); }
    void AnswerLookUpsOf(const std::wstring& path) { unseen.erase(Fold(path)); }
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override {
        log_.Add(L"files.Move " + from + L" -> " + to);
        if (beforeMove) beforeMove(to);
        if (moveError != 0) return moveError;
        if (IsHeld(from)) return kSharingViolation;
        if (PathExists(to)) return 183;
        if (!HasFile(from)) return 2;
        AddFile(to, Content(from));
        // Across volumes a move is a copy and a delete; a source that cannot be deleted stays,
        // and the move still succeeds.
        if (Fold(from.substr(0, 3)) != Fold(to.substr(0, 3)) && (undeletable.count(Fold(from)) || IsHeld(from)))
            return 0;
        files_.erase(Fold(from));
        if (renameErrorAfterMoving != 0 && Fold(to).find(L"\\rtg") != std::wstring::npos) return renameErrorAfterMoving;
        return 0;
    }
    std::wstring SystemErrorText(std::uint32_t code) override { return L"System text " + std::to_wstring(code) + L".\r\n"; }
    std::uint32_t FlushFile(const std::wstring& path) override {
        log_.Add(L"files.Flush " + path);
        if (flushError != 0) return flushError;
        if (unflushable.count(Fold(path))) return 1117;  // ERROR_IO_DEVICE
        if (IsHeld(path)) return kSharingViolation;
        return HasFile(path) ? 0 : 2;
    }
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override {
        log_.Add(L"files.Size " + path);
        if (!HasFile(path)) return std::nullopt;
        return Content(path).size();
    }
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) override {
        if (!HasFile(path)) return std::nullopt;
        const auto age = ages.find(Fold(path));
        return age == ages.end() ? 0 : age->second;
    }
    std::uint32_t CompareContent(const std::wstring& first, const std::wstring& second, bool& same) override {
        log_.Add(L"files.Compare " + first + L" = " + second);
        same = false;
        if (IsHeld(first) || IsHeld(second)) return kSharingViolation;
        if (unseen.count(Fold(first)) || unseen.count(Fold(second))) return 64;  // the server answers with an error
        if (!HasFile(first) || !HasFile(second)) return 2;
        same = Content(first) == Content(second);
        return 0;
    }
    LocalDateTime Now() override { return now; }
    std::wstring UnfiledFolder() override { return unfiledFolder; }
    std::uint32_t ProcessId() override { return 4242; }
    // Processes that run now; each started at the time processStarts gives (by default at 0,
    // before any file was written).
    std::set<std::uint32_t> runningProcesses{4242};
    std::map<std::uint32_t, std::uint64_t> processStarts;
    std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) override {
        if (runningProcesses.count(processId) == 0) return std::nullopt;
        const auto start = processStarts.find(processId);
        return start == processStarts.end() ? std::uint64_t{1} : start->second;
    }
    // A process ends (killed, say): it runs no more, and the system lets go of the files it held.
    void Kill(std::uint32_t processId) {
        runningProcesses.erase(processId);
        std::erase_if(holders_, [processId](const auto& holder) { return holder.second == processId; });
    }
    // Another process makes the file at path and holds it open as HoldFile does.
    void HoldAs(std::uint32_t processId, const std::wstring& path, std::wstring content) {
        AddFile(path, std::move(content));
        holders_[Fold(path)] = processId;
    }
    bool HeldByAProcess(const std::wstring& path) const { return holders_.count(Fold(path)) != 0; }
    std::uint32_t holdError = 0;  // every HoldFile fails with it
    std::unique_ptr<IHeldFile> HoldFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                                        std::uint32_t& error) override {
        log_.Add(L"files.Hold " + path);
        error = holdError;
        if (error == 0 && IsHeld(path)) error = kSharingViolation;
        if (error == 0 && !HasDirectory(path.substr(0, path.rfind(L'\\')))) error = 3;
        if (error != 0) return nullptr;
        HoldAs(ProcessId(), path, std::wstring(bytes.begin(), bytes.end()));
        return std::make_unique<OwnHold>(*this, Fold(path));
    }
    FileHold ReadHeldFile(const std::wstring& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) override {
        bytes.clear();
        if (!HasFile(path)) return FileHold::Absent;
        const std::wstring& content = files_.at(Fold(path)).content;
        for (std::size_t i = 0; i < content.size() && i < maxBytes; ++i) bytes.push_back(static_cast<std::uint8_t>(content[i]));
        return HeldByAProcess(path) ? FileHold::Held : FileHold::NotHeld;
    }
    // A file's time of writing: kWriteTimeNow less its age (SetAge) in seconds, unless set.
    static constexpr std::uint64_t kWriteTimeNow = 134000000000000000ull;  // late 2025, in 100 ns steps since 1601
    void SetWriteTime(const std::wstring& path, std::uint64_t time) { writeTimes[Fold(path)] = time; }
    std::optional<std::uint64_t> FileWriteTime(const std::wstring& path) override {
        if (!HasFile(path)) return std::nullopt;
        if (const auto set = writeTimes.find(Fold(path)); set != writeTimes.end()) return set->second;
        return kWriteTimeNow - static_cast<std::uint64_t>(FileAgeSeconds(path).value_or(0)) * 10000000ull;
    }
    // The content's characters as bytes (each below 256 in the tests that read files whole).
    std::uint32_t ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes,
                                std::vector<std::uint8_t>& bytes) override {
        log_.Add(L"files.Read " + path);
        bytes.clear();
        if (readError != 0) return readError;
        if (IsHeld(path)) return kSharingViolation;
        if (!HasFile(path)) return 2;
        const std::wstring& content = files_.at(Fold(path)).content;
        if (content.size() > maxBytes) return 223;
        for (wchar_t c : content) bytes.push_back(static_cast<std::uint8_t>(c));
        return 0;
    }
    std::uint32_t WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) override {
        log_.Add(L"files.Write " + path);
        if (writeError != 0) return writeError;
        if (PathExists(path)) return 80;
        AddFile(path, std::wstring(bytes.begin(), bytes.end()));
        return 0;
    }
    // A file's content made of bytes, for ReadWholeFile.
    static std::wstring BytesAsContent(const std::vector<std::uint8_t>& bytes) {
        return std::wstring(bytes.begin(), bytes.end());
    }
    std::uint64_t Milliseconds() override { return clock; }
    void Pause(std::uint32_t milliseconds) override { clock += milliseconds; }

    // Someone else (a scanner) has the file open without letting others write or delete it,
    // for this many milliseconds of the fake clock from now; kForGood never lets go.
    static constexpr std::uint64_t kForGood = ~std::uint64_t{0};
    void Hold(const std::wstring& path, std::uint64_t milliseconds) {
        // kForGood is stored as it is because adding it to the clock would wrap round: at clock
        // 100 the sum would be 99, a hold already over.
        heldUntil[Fold(path)] = milliseconds == kForGood ? kForGood : clock + milliseconds;
    }
    // Every new file in folder is held for this long from its making (a scanner in that folder).
    void HoldEveryNewFileIn(const std::wstring& folder, std::uint64_t milliseconds) {
        // The closing backslash keeps a neighbour such as C:\Xray2 out when C:\Xray is scanned.
        // One folder is scanned at a time, and files already in it are not held.
        scannedFolder = Fold(Trim(folder)) + L"\\";
        scanMilliseconds = milliseconds;
    }

    void SetAge(const std::wstring& path, std::int64_t seconds) { ages[Fold(path)] = seconds; }
    void MakeUndeletable(const std::wstring& path) { undeletable.insert(Fold(path)); }
    void MakeDeletable(const std::wstring& path) { undeletable.erase(Fold(path)); }
    void MakeUnflushable(const std::wstring& path) { unflushable.insert(Fold(path)); }
    void MakeFlushable(const std::wstring& path) { unflushable.erase(Fold(path)); }

    static constexpr std::uint32_t kSharingViolation = 32;
    std::wstring unfiledFolder = L"C:\\Users\\dr\\AppData\\Local\\Marvessa\\Marvessa Sirona Sensorkoppling\\Unfiled\\";
    std::uint64_t clock = 0;  // milliseconds; goes on only while the logic pauses
    std::uint32_t copyError = 0;
    std::uint32_t moveError = 0;
    std::uint32_t flushError = 0;
    std::uint32_t writeError = 0;
    std::uint32_t readError = 0;  // every ReadWholeFile fails with it
    std::uint32_t renameErrorAfterMoving = 0;  // a rename into the patient folder is done and still reports this
    bool copiesComeShort = false;                              // every copy loses its last character
    // Unlike the hooks for boxes and vendor calls, this and beforeMove stay set after they run and
    // do not count as a nested loop.
    std::function<void(const std::wstring& to)> beforeCopy;  // e.g. another workstation takes the name
    std::function<void(const std::wstring& to)> beforeMove;
    LocalDateTime now{2026, 12, 15, 9, 5, 7};

private:
    struct File {
        std::wstring path;
        std::wstring content;
    };
    // This process's hold of a file (HoldFile), let go when it goes.
    class OwnHold final : public IHeldFile {
    public:
        OwnHold(FakeFileSystem& files, std::wstring key) : files_(files), key_(std::move(key)) {}
        ~OwnHold() override {
            const auto holder = files_.holders_.find(key_);
            if (holder != files_.holders_.end() && holder->second == files_.ProcessId()) files_.holders_.erase(holder);
        }

    private:
        FakeFileSystem& files_;
        std::wstring key_;
    };
    static std::wstring Trim(std::wstring path) {
        while (!path.empty() && path.back() == L'\\') path.pop_back();
        return path;
    }
    // Letter case folded as Windows folds it in names (ASCII kept in lower case, as tests write it).
    static std::wstring Fold(std::wstring text) {
        for (wchar_t& c : text) {
            c = UpperCaseForNames(c);
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        }
        return text;
    }
    bool IsHeld(const std::wstring& path) const {
        if (HeldByAProcess(path)) return true;
        const auto held = heldUntil.find(Fold(path));
        return held != heldUntil.end() && clock < held->second;
    }
    CallLog& log_;
    std::map<std::wstring, std::uint64_t> heldUntil;  // folded path: fake clock when it is let go
    std::wstring scannedFolder;                       // folded, with "\"
    std::uint64_t scanMilliseconds = 0;
    std::map<std::wstring, std::wstring> directories_;  // folded path: the path as made
    std::map<std::wstring, File> files_;
    std::map<std::wstring, std::int64_t> ages;  // seconds since written; 0 when not set
    std::map<std::wstring, std::uint64_t> writeTimes;
    std::set<std::wstring> undeletable;
    std::set<std::wstring> unflushable;
    std::set<std::wstring> unanswering;
    std::set<std::wstring> unseen;
    std::map<std::wstring, std::uint32_t> holders_;  // folded path: the process that holds it open
};

// The lock the program's instances share. Another instance's hold is played by othersHold:
// Acquire then answers TimedOut, or the outcome the test sets.
class FakeInstanceLock final : public IInstanceLock {
public:
    explicit FakeInstanceLock(CallLog& log) : log_(log) {}
    std::optional<LockOutcome> nextOutcome;  // answered once instead of Acquired
    bool held = false;
    std::vector<std::uint32_t> timeouts;

    LockOutcome Acquire(std::uint32_t timeoutMilliseconds) override {
        log_.Add(L"lock.Acquire");
        // The timeout is only noted; Acquire returns at once, whatever its length.
        timeouts.push_back(timeoutMilliseconds);
        const LockOutcome outcome = nextOutcome.value_or(LockOutcome::Acquired);
        // Used up by one call, so a retry gets Acquired unless the test sets an outcome again.
        nextOutcome.reset();
        // The IsHeld test on the outcome decides, so outcomes other than Acquired may also count
        // as holding the lock. Whether it was already held is not asked.
        if (IsHeld(outcome)) held = true;
        return outcome;
    }
    void Release() override {
        log_.Add(L"lock.Release");
        held = false;
    }

private:
    CallLog& log_;
};

// --- dialogs --------------------------------------------------------------------------------

class FakeDialogs final : public IDialogs {
public:
    explicit FakeDialogs(CallLog& log) : log_(log) {}
    void Loop() {
        if (!whileNextBoxIsOpen) return;
        const auto events = std::move(whileNextBoxIsOpen);
        // Cleared before the events run, so a box they open does not run them again and they can
        // set a hook for a later box. The explicit null is needed because a moved-from
        // std::function has no promised state.
        whileNextBoxIsOpen = nullptr;
        log_.InNestedLoop(events);
    }
    std::vector<std::wstring> warnings;
    std::vector<std::wstring> errors;
    std::function<void()> whileNextBoxIsOpen;  // events the next box's loop dispatches (once)
    void ShowWarning(const std::wstring& text) override {
        log_.Add(L"dialogs.ShowWarning");
        warnings.push_back(text);
        // Comes after the text is stored, so events running while the box is open already find it
        // in the list.
        Loop();
    }
    void ShowError(const std::wstring& text) override {
        log_.Add(L"dialogs.ShowError");
        errors.push_back(text);
        Loop();
    }

private:
    CallLog& log_;
};

// --- host messages --------------------------------------------------------------------------

struct SentMessage {
    HostWindow window;
    std::uint16_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    // Looked up at the moment of sending; has no value when lParam is 0.
    std::optional<std::wstring> atomText;  // the text of the atom in lParam
};

// The host's window. By default it handles each message at once; answers scripts the answers of
// the next messages (a refusal comes at once), and a busy host keeps each message it takes until
// Answer() (or, at the close's wait, until answersWithinMs have passed).
class FakeHostMessages final : public IHostMessages {
public:
    explicit FakeHostMessages(CallLog& log) : log_(log) {}
    std::vector<std::wstring> registered;
    std::set<std::wstring> failingRegistrations;
    std::map<std::uint16_t, std::wstring> atoms;
    std::vector<std::uint16_t> deletedAtoms;
    std::vector<SentMessage> sent;
    std::vector<HostWindow> raised;
    std::deque<HostSendResult> answers;
    bool busy = false;
    std::optional<std::uint32_t> answersWithinMs;  // a busy host answers that long into a wait
    std::uint64_t clock = 0;                       // milliseconds; goes on only in the waits
    std::vector<std::uint32_t> waits;              // the waits of the close, as asked
    bool startedWhileWithHost = false;             // a second message began before the first's answer
    std::function<void()> duringWait;              // what comes to the program's thread while it waits

    std::uint16_t IdOf(const std::wstring& name) const {
        const auto it = std::find(registered.begin(), registered.end(), name);
        return it == registered.end() ? 0 : static_cast<std::uint16_t>(0xC100 + (it - registered.begin()));
    }
    std::vector<SentMessage> SentWith(std::uint16_t message) const {
        std::vector<SentMessage> result;
        for (const SentMessage& m : sent)
            if (m.message == message) result.push_back(m);
        return result;
    }
    bool HasMessage() const { return withHost_; }
    // The busy host's handler returns: its answer is there to take (the form's HostAnswered follows).
    bool Answer() {
        if (!held_) return false;
        answer_ = held_;
        held_.reset();
        return true;
    }

    std::uint16_t RegisterMessage(const std::wstring& name) override {
        log_.Add(L"host.Register " + name);
        if (failingRegistrations.count(name)) return 0;
        registered.push_back(name);
        return IdOf(name);
    }
    std::uint16_t AddAtom(const std::wstring& text) override {
        log_.Add(L"host.AddAtom");
        if (text.empty()) return 0;
        const auto atom = static_cast<std::uint16_t>(0xC000 + atoms.size() + deletedAtoms.size() + 1);
        atoms[atom] = text;
        return atom;
    }
    void DeleteAtom(std::uint16_t atom) override {
        log_.Add(L"host.DeleteAtom");
        atoms.erase(atom);
        deletedAtoms.push_back(atom);
    }
    void Start(const HostSend& send) override {
        if (withHost_) startedWhileWithHost = true;
        log_.Add(L"host.Send " + std::to_wstring(send.message));
        std::optional<std::wstring> text;
        if (send.lParam != 0) text = atoms.at(static_cast<std::uint16_t>(send.lParam));
        sent.push_back({send.window, send.message, send.wParam, send.lParam, text});
        withHost_ = true;
        HostSendResult next;
        if (!answers.empty()) {
            next = answers.front();
            answers.pop_front();
        }
        if (!ReachedHost(next.answer) || !busy) {
            answer_ = next;
        } else {
            held_ = next;
        }
    }
    void Raise(HostWindow window) override {
        log_.Add(L"host.BringToTop");
        raised.push_back(window);
    }
    std::optional<HostSendResult> TakeAnswer() override {
        if (!answer_) return std::nullopt;
        withHost_ = false;
        return std::exchange(answer_, std::nullopt);
    }
    std::optional<HostSendResult> WaitForAnswer(std::uint32_t milliseconds) override {
        log_.Add(L"host.Wait");
        waits.push_back(milliseconds);
        if (duringWait) duringWait();
        if (!answer_ && held_ && answersWithinMs && *answersWithinMs <= milliseconds) {
            clock += *answersWithinMs;
            Answer();
        }
        if (answer_) return TakeAnswer();
        clock += milliseconds;
        return std::nullopt;
    }
    std::uint64_t Milliseconds() override { return clock; }

private:
    CallLog& log_;
    bool withHost_ = false;
    std::optional<HostSendResult> answer_;  // there to take
    std::optional<HostSendResult> held_;    // the busy host's, once it has handled the message
};

// --- the main window ------------------------------------------------------------------------

class FakeView final : public IMainView {
public:
    // Only colours, timer switches, Destroy and the session-end calls reach the log, so order can
    // be checked for those; the rest just changes fields.
    explicit FakeView(CallLog& log) : log_(log) {}
    std::wstring label1 = L"Aktuell utdatakatalog:";
    std::wstring label2 = L"Current patientnr:";
    int clientHeight = 102;
    bool listVisible = false;
    std::vector<std::wstring> listLines;
    Colour statusColour = clBtnFace;
    // Notes each call, even one that sets the colour already shown.
    std::vector<Colour> colourChanges;
    bool autoAcquireDown = false;
    bool timerEnabled = false;
    int closeCount = 0;
    int destroyCount = 0;
    std::function<void()> onClose;  // the close request the window makes of the form

    void SetLabel1Caption(const std::wstring& text) override { label1 = text; }
    void SetLabel2Caption(const std::wstring& text) override { label2 = text; }
    int Panel2Height() override { return 37; }
    int Panel3Height() override { return 64; }
    void SetClientHeight(int pixels) override { clientHeight = pixels; }
    void ShowListBox() override { listVisible = true; }
    void AppendLogLine(const std::wstring& text) override { listLines.push_back(text); }
    void SetStatusColour(Colour colour) override {
        log_.Add(L"view.SetStatusColour " + std::to_wstring(colour));
        statusColour = colour;
        colourChanges.push_back(colour);
    }
    bool IsAutoAcquireDown() override { return autoAcquireDown; }
    void SetAutoAcquireDown(bool down) override { autoAcquireDown = down; }
    void SetTimerEnabled(bool enabled) override {
        log_.Add(enabled ? L"view.TimerOn" : L"view.TimerOff");
        timerEnabled = enabled;
    }
    bool IsTimerEnabled() override { return timerEnabled; }
    std::int32_t WindowHandle() override { return 0x10ABC; }
    void Close() override {
        ++closeCount;
        if (onClose) onClose();
    }
    void Destroy() override {
        log_.Add(L"view.Destroy");
        ++destroyCount;
    }
    std::optional<std::wstring> sessionEndBlockedBy;  // the reason Windows shows, while there is one
    void BlockSessionEnd(const std::wstring& reason) override {
        log_.Add(L"view.BlockSessionEnd " + reason);
        sessionEndBlockedBy = reason;
    }
    void AllowSessionEnd() override {
        log_.Add(L"view.AllowSessionEnd");
        sessionEndBlockedBy.reset();
    }
    // The running wait for the sensor's image, in milliseconds, and how often it was started.
    std::optional<unsigned> sensorWaitTimer;
    int sensorWaitStarts = 0;
    void StartSensorWaitTimer(unsigned milliseconds) override {
        sensorWaitTimer = milliseconds;
        ++sensorWaitStarts;
    }
    void StopSensorWaitTimer() override { sensorWaitTimer.reset(); }
    std::vector<unsigned> hostRetryTimerStarts;
    void StartHostRetryTimer(unsigned milliseconds) override { hostRetryTimerStarts.push_back(milliseconds); }

private:
    CallLog& log_;
};

// --- vendor components ----------------------------------------------------------------------

// Calls are logged as "vendor.<Method>[ args]". A method named in failures throws GeneralError
// with the given description; failOnCall limits that to its n-th call.
struct VendorScript {
    std::map<std::wstring, std::wstring> failures;
    std::map<std::wstring, int> failOnCall;
    std::vector<std::int32_t> statuses{7};  // the last one repeats
    int liveObjects = 0;
    int exports = 0;
    std::map<std::wstring, int> callCounts;
    FakeFileSystem* files = nullptr;  // where ExportDicom writes
    std::vector<std::wstring> exportRefusedIn;  // folders (with "\\") where ExportDicom fails: "Access denied."
    // Folders (with "\\") where ExportDicom writes part of the image and then fails: "Disc full."
    std::vector<std::wstring> exportBreaksOffIn;
    // Events that the named method's own message loop dispatches while it runs (once).
    std::map<std::wstring, std::function<void()>> whileRunning;
};

class FakeVendorObject {
protected:
    FakeVendorObject(CallLog& log, VendorScript& script) : log_(log), script_(script) { ++script_.liveObjects; }
    // Protected and not virtual: the objects are owned and deleted through their interfaces, not
    // through this base.
    ~FakeVendorObject() { --script_.liveObjects; }
    void Call(const std::wstring& method, const std::wstring& args = L"") {
        log_.Add(L"vendor." + method + (args.empty() ? L"" : L" " + args));
        // Taken before the events run, so this call keeps its own number: if the first call's
        // events call the same method, that one is number 2. Failing calls count too.
        const int n = ++script_.callCounts[method];
        if (const auto loop = script_.whileRunning.find(method); loop != script_.whileRunning.end()) {
            const auto events = std::move(loop->second);
            // Removed before running, so a nested call of the same method does not start the
            // events again.
            script_.whileRunning.erase(loop);
            log_.InNestedLoop(events);
        }
        // Looked up after the events, which can therefore still set or clear the failure of the
        // call they run in. The call is in the log either way.
        const auto failure = script_.failures.find(method);
        if (failure == script_.failures.end()) return;
        const auto only = script_.failOnCall.find(method);
        if (only == script_.failOnCall.end() || only->second == n) throw GeneralError(failure->second);
    }
    CallLog& log_;
    VendorScript& script_;
};

class FakeImageObject final : public IImageObject, FakeVendorObject {
public:
    FakeImageObject(CallLog& log, VendorScript& script) : FakeVendorObject(log, script) {}
    ~FakeImageObject() override { log_.Add(L"vendor.Release ImageObject"); }
    void Slot76() override { Call(L"Slot76"); }
    void ExportDicom(const std::wstring& path) override {
        Call(L"ExportDicom", path);
        for (const std::wstring& folder : script_.exportRefusedIn)
            if (path.rfind(folder, 0) == 0) throw GeneralError(L"Access denied.");
        for (const std::wstring& folder : script_.exportBreaksOffIn) {
            if (path.rfind(folder, 0) != 0) continue;
            if (script_.files) script_.files->AddFile(path, L"part of an image");
            throw GeneralError(L"Disc full.");
        }
        if (script_.files) script_.files->AddFile(path, L"image " + std::to_wstring(++script_.exports));
    }
};

class FakeViewSetItem final : public IViewSetItem, FakeVendorObject {
public:
    FakeViewSetItem(CallLog& log, VendorScript& script) : FakeVendorObject(log, script) {}
    ~FakeViewSetItem() override { log_.Add(L"vendor.Release ViewSetItem"); }
};

class FakeImageDataFactory final : public IImageDataFactory, FakeVendorObject {
public:
    FakeImageDataFactory(CallLog& log, VendorScript& script) : FakeVendorObject(log, script) {}
    ~FakeImageDataFactory() override { log_.Add(L"vendor.Release DataFactory"); }
    std::unique_ptr<IImageObject> CreateUnassignedImage() override {
        // Throws before the object is made, so a scripted failure leaves liveObjects unchanged;
        // the other Create methods work the same way.
        Call(L"CreateUnassignedImage");
        return std::make_unique<FakeImageObject>(log_, script_);
    }
};

class FakeAcquisitionControl final : public IAcquisitionControl, FakeVendorObject {
public:
    FakeAcquisitionControl(CallLog& log, VendorScript& script) : FakeVendorObject(log, script) {}
    ~FakeAcquisitionControl() override { log_.Add(L"vendor.Free AcquireCtrl"); }
    void SetParentWindow(std::int32_t window) override { Call(L"ParentWindow", std::to_wstring(window)); }
    // On is logged as -1 and off as 0, so a test looks for "vendor.AutoAcquire -1".
    void SetAutoAcquire(bool on) override { Call(L"AutoAcquire", on ? L"-1" : L"0"); }
    void SetTwelveBitAcquisition(bool on) override { Call(L"TwelveBitAcquisition", on ? L"-1" : L"0"); }
    void SetUSBAutoDetect(bool on) override { Call(L"USBAutoDetect", on ? L"-1" : L"0"); }
    void AcquireImage(IImageObject&, IViewSetItem&) override { Call(L"AcquireImage"); }
    std::int32_t GetImageStatus() override {
        Call(L"GetImageStatus");
        // With statuses {3, 7} the first call answers 3 and drops it, and later calls answer 7.
        // The list must not be empty, since front needs an element. A scripted failure throws
        // earlier and uses up no status.
        const std::int32_t status = script_.statuses.front();
        if (script_.statuses.size() > 1) script_.statuses.erase(script_.statuses.begin());
        return status;
    }
    void ShowPropertiesDialog() override { Call(L"ShowPropertiesDialog"); }
};

class FakeVendorComponents final : public IVendorComponents, FakeVendorObject {
public:
    // The base constructor counts this object as live; taking it off again leaves only the objects
    // it hands out. The destructor adds one back because the base destructor then subtracts one.
    FakeVendorComponents(CallLog& log, VendorScript& script) : FakeVendorObject(log, script) { --script_.liveObjects; }
    ~FakeVendorComponents() { ++script_.liveObjects; }
    std::unique_ptr<IAcquisitionControl> CreateAcquisitionControl() override {
        Call(L"CreateAcquireCtrl");
        return std::make_unique<FakeAcquisitionControl>(log_, script_);
    }
    std::unique_ptr<IImageDataFactory> CreateImageDataFactory() override {
        Call(L"CreateDataFactory");
        return std::make_unique<FakeImageDataFactory>(log_, script_);
    }
    std::unique_ptr<IViewSetItem> CreateViewSetItem() override {
        Call(L"CreateViewSetItem");
        return std::make_unique<FakeViewSetItem>(log_, script_);
    }
};

// Every fake on one log, with the folders C:\Xray and C:\Temp (the temporary directory).
struct FakePlatform {
    FakePlatform() {
        files.AddDirectory(L"C:\\Xray");
        files.AddDirectory(L"C:\\Temp");
        script.files = &files;
    }
    // The fakes hold references to this object's log and script, and script.files points at its
    // files; a copy would go on using the original's.
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Stands first because members are built in this order and destroyed in reverse, so the log
    // outlives the fakes that write to it.
    CallLog log;
    FakeFileSystem files{log};
    FakeInstanceLock instanceLock{log};
    FakeDialogs dialogs{log};
    FakeHostMessages host{log};
    FakeView view{log};
    VendorScript script;
    // Has to follow script, whose liveObjects it changes both when built and when destroyed.
    // Vendor objects it handed out write to log and script as they go, so they must be gone before
    // the platform is.
    FakeVendorComponents vendor{log, script};
};

}  // namespace marvessa::fakes
