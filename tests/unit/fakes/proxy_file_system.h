/*
 * Funnels the file system interface through one template, Pass, which locks, counts the call, may
 * throw Killed, may wait at the gate and then runs the call on the inner fake. A test steers this
 * from its own thread: it closes the gate for an operation, starts the work, waits until a call is
 * held there, looks at the fake through Inspect and opens the gate. For a simulated crash it arms
 * a call number instead. The gate, the counters and the fake share one mutex.
 */
#pragma once
// A file system for the filing queue's worker: every call goes on to the in-memory fake under one
// lock (so the test's thread and the worker may both use it), after a hook that can hold the call
// at a gate until the test lets it go, or end the "process" at a given call.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "fakes/fakes.h"

namespace marvessa::fakes {

// Thrown at the call where the test ends the program, as a kill or a power cut would.
struct Killed {};

// The mutex is not recursive, so code that runs inside Pass or Inspect must not call back into
// this object.
class ProxyFileSystem final : public IFileSystem {
private:
    // The order matters: a call is counted and possibly killed before the gate, so a killed call
    // never waits there, and a held call is already in the count.
    template <typename Call>
    auto Pass(const std::string& operation, Call call) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The increment here runs only when a kill is armed, and the next line covers the other
        // case, so a call counts once. With killAt_ 3, calls 1 and 2 go through and call 3 throws
        // before it touches the fake. The test is for equality, so call 4 would go through again.
        if (killAt_ != 0 && ++calls_ == killAt_) throw Killed{};
        if (killAt_ == 0) ++calls_;
        if (operation == gated_) {
            // Announces the arrival under the lock, which lets WaitForCallAtGate wake up and see
            // it.
            ++atGate_;
            changed_.notify_all();
            // Waiting gives up the mutex, so other operations, Inspect and OpenGate still work
            // while this call is held.
            changed_.wait(lock, [&] { return operation != gated_; });
            --atGate_;
        }
        // Runs with the lock still held, so the fake serves one thread at a time.
        return call();
    }

public:
    explicit ProxyFileSystem(FakeFileSystem& inner) : inner_(inner) {}

    // Calls of operation (a method's name, e.g. "CopyFileNoOverwrite") wait until OpenGate().
    void CloseGate(const std::string& operation) {
        // There is one gate: closing it for a second operation replaces the first.
        const std::lock_guard<std::mutex> guard(mutex_);
        gated_ = operation;
    }
    void OpenGate() {
        {
            // The inner scope releases the mutex before the notification, so a woken call can take
            // it at once.
            const std::lock_guard<std::mutex> guard(mutex_);
            gated_.clear();
        }
        changed_.notify_all();
    }
    // Waits until a call waits at the gate; false when none came within the time.
    bool WaitForCallAtGate(std::chrono::milliseconds within) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before any waiting, so a call that reached the gate earlier
        // counts too.
        return changed_.wait_for(lock, within, [&] { return atGate_ > 0; });
    }
    // Call number n (counted from 1 over every call) throws Killed; 0 never.
    void KillAtCall(std::size_t n) {
        const std::lock_guard<std::mutex> guard(mutex_);
        killAt_ = n;
        // Counting starts afresh here, so n is relative to this call and not to the object's
        // creation. Passing 0 disarms the kill but also resets the count.
        calls_ = 0;
    }
    // Includes clock reads, pauses and a call that was killed. If a run after KillAtCall(0) gives
    // 7, then 1 to 7 are the numbers at which a repeat of that run can be ended.
    std::size_t Calls() {
        const std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    // Runs what with the fake to itself.
    template <typename What>
    auto Inspect(What what) {
        // Neither counts as a call nor stops at the gate. The callback must use the fake it is
        // given, as calling this proxy would lock the mutex twice.
        const std::lock_guard<std::mutex> guard(mutex_);
        return what(inner_);
    }

    std::wstring TempPath() override { return Pass("TempPath", [&] { return inner_.TempPath(); }); }
    bool DirectoryExists(const std::wstring& path) override {
        return Pass("DirectoryExists", [&] { return inner_.DirectoryExists(path); });
    }
    Presence DirectoryPresence(const std::wstring& path) override {
        return Pass("DirectoryPresence", [&] { return inner_.DirectoryPresence(path); });
    }
    bool CreateDirectoryPath(const std::wstring& path) override {
        return Pass("CreateDirectoryPath", [&] { return inner_.CreateDirectoryPath(path); });
    }
    std::uint32_t CreateDirectoryLevels(const std::wstring& path) override {
        return Pass("CreateDirectoryLevels", [&] { return inner_.CreateDirectoryLevels(path); });
    }
    void ListEntries(const std::wstring& pattern, const std::function<void(const std::wstring&)>& onEntry) override {
        // Names are gathered under the lock and handed out after it is released, so onEntry may
        // itself call this file system.
        std::vector<std::wstring> names;
        Pass("ListEntries", [&] {
            inner_.ListEntries(pattern, [&](const std::wstring& name) { names.push_back(name); });
            return 0;
        });
        for (const std::wstring& name : names) onEntry(name);
    }
    std::uint32_t ListEntriesOrError(const std::wstring& pattern, const std::function<void(const std::wstring&)>& onEntry) override {
        std::vector<std::wstring> names;
        // Uses the same operation name as ListEntries, so a gate closed for "ListEntries" holds
        // both forms.
        const std::uint32_t error = Pass("ListEntries", [&] {
            return inner_.ListEntriesOrError(pattern, [&](const std::wstring& name) { names.push_back(name); });
        });
        // Names found before an error are still delivered, and the error is returned afterwards.
        for (const std::wstring& name : names) onEntry(name);
        return error;
    }
    std::uint32_t CopyFileNoOverwrite(const std::wstring& from, const std::wstring& to) override {
        return Pass("CopyFileNoOverwrite", [&] { return inner_.CopyFileNoOverwrite(from, to); });
    }
    std::uint32_t RemoveFile(const std::wstring& path) override {
        return Pass("RemoveFile", [&] { return inner_.RemoveFile(path); });
    }
    bool PathExists(const std::wstring& path) override { return Pass("PathExists", [&] { return inner_.PathExists(path); }); }
    std::uint32_t MoveFileNoReplace(const std::wstring& from, const std::wstring& to) override {
        return Pass("MoveFileNoReplace", [&] { return inner_.MoveFileNoReplace(from, to); });
    }
    std::uint32_t FlushFile(const std::wstring& path) override {
        return Pass("FlushFile", [&] { return inner_.FlushFile(path); });
    }
    std::optional<std::uint64_t> FileSize(const std::wstring& path) override {
        return Pass("FileSize", [&] { return inner_.FileSize(path); });
    }
    std::optional<std::int64_t> FileAgeSeconds(const std::wstring& path) override {
        return Pass("FileAgeSeconds", [&] { return inner_.FileAgeSeconds(path); });
    }
    std::uint32_t CompareContent(const std::wstring& first, const std::wstring& second, bool& same) override {
        return Pass("CompareContent", [&] { return inner_.CompareContent(first, second, same); });
    }
    LocalDateTime Now() override { return Pass("Now", [&] { return inner_.Now(); }); }
    std::wstring UnfiledFolder() override { return Pass("UnfiledFolder", [&] { return inner_.UnfiledFolder(); }); }
    std::uint32_t ProcessId() override { return Pass("ProcessId", [&] { return inner_.ProcessId(); }); }
    std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) override {
        return Pass("ProcessStartTime", [&] { return inner_.ProcessStartTime(processId); });
    }
    std::unique_ptr<IHeldFile> HoldFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                                        std::uint32_t& error) override {
        // Only the creation passes through the lock, the count and the gate; the returned object
        // comes straight from the fake, unwrapped.
        return Pass("HoldFile", [&] { return inner_.HoldFile(path, bytes, error); });
    }
    FileHold ReadHeldFile(const std::wstring& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) override {
        return Pass("ReadHeldFile", [&] { return inner_.ReadHeldFile(path, maxBytes, bytes); });
    }
    std::optional<std::uint64_t> FileWriteTime(const std::wstring& path) override {
        return Pass("FileWriteTime", [&] { return inner_.FileWriteTime(path); });
    }
    std::uint32_t ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes,
                                std::vector<std::uint8_t>& bytes) override {
        return Pass("ReadWholeFile", [&] { return inner_.ReadWholeFile(path, maxBytes, bytes); });
    }
    std::uint32_t WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) override {
        return Pass("WriteNewFile", [&] { return inner_.WriteNewFile(path, bytes); });
    }
    std::uint64_t Milliseconds() override { return Pass("Milliseconds", [&] { return inner_.Milliseconds(); }); }
    void Pause(std::uint32_t milliseconds) override {
        Pass("Pause", [&] {
            inner_.Pause(milliseconds);
            return 0;
        });
    }
    std::wstring SystemErrorText(std::uint32_t code) override {
        return Pass("SystemErrorText", [&] { return inner_.SystemErrorText(code); });
    }

private:
    // Not owned: the fake must outlive this proxy.
    FakeFileSystem& inner_;
    std::mutex mutex_;
    // Serves both directions, calls waiting for the gate to open and tests waiting for a call to
    // arrive, hence notify_all.
    std::condition_variable changed_;
    // Empty means open, since no override passes an empty operation name.
    std::string gated_;
    std::size_t atGate_ = 0;
    std::size_t killAt_ = 0;
    std::size_t calls_ = 0;
};

}  // namespace marvessa::fakes
