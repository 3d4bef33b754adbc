#pragma once
// Whether the run of the program that left a working image or a claim still goes on. Each run
// holds a mark of its own for its whole life: Unfiled\runs\<process id>.run, which holds the
// time its process started and which the run keeps open so that others can read it but neither
// write nor delete it. The system lets go of it when the process ends, however it ends, so any
// copy of the program (of this user, whose Unfiled folder it is) can tell a run that goes on from
// one that ended without opening its process, which Windows refuses for another user's process
// once the number has been given again to one. For a process number without a mark (a run of an
// earlier build, or one that could not make its mark) the process's start time tells, when the
// process can be looked at.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace marvessa {

// The folder of the runs' marks, ending in "\"; empty when there is no unfiled folder.
std::wstring RunMarksFolder(IFileSystem& files);

// The name of the mark of the run of processId: "<process id>.run".
std::wstring RunMarkName(std::uint32_t processId);

// The process id a mark's name carries; empty for any other name.
std::optional<std::uint32_t> ReadRunMarkName(std::wstring_view name);

// What a mark holds: the start of its run's process (as ProcessStartTime gives it), as 16
// hexadecimal digits and a line break. Empty when the bytes are anything else.
std::vector<std::uint8_t> RunMarkContent(std::uint64_t processStart);
std::optional<std::uint64_t> ReadRunMarkContent(const std::vector<std::uint8_t>& bytes);

// This run's mark, held while the object lives (or the process runs, when the process ends
// without the object going). Owned by the program's entry for the whole run. None when it could
// not be made: the run's images are then told apart by its process alone.
class RunMark {
public:
    RunMark() = default;
    explicit RunMark(std::unique_ptr<IHeldFile> held) : held_(std::move(held)) {}
    bool IsHeld() const { return held_ != nullptr; }

private:
    std::unique_ptr<IHeldFile> held_;
};

// Makes and holds this run's mark, to be called at start-up before the run exports or claims any
// image. A mark an earlier run of the same process number left is replaced; when this run's
// cannot be made, that one is deleted (it would speak for this run), and why goes to log. Then
// the marks of runs that ended are deleted, each only once no name in the unfiled folder and the
// temporary directory carries its process (a working image, a claim), so nothing refers to it
// any more.
RunMark MarkThisRun(IFileSystem& files, const std::function<void(const std::wstring& line)>& log);

// Whether the run of processId that wrote the working image at path may still be at work on it.
// With a mark held: when the mark's start is no later than the image's last writing (within the
// 2 s steps some file systems keep times in); a number given again to a later run does not
// count. With a mark that nobody holds: its run has ended, and a process of that number now is
// either this user's (a run without a mark of its own, which the start-time check tells) or
// another user's, never a copy of the program. Without a mark: a process of that number runs and
// started before the image was written; one that runs but cannot be looked at more closely counts
// as at work.
bool WorkingImageRunGoesOn(IFileSystem& files, std::uint32_t processId, const std::wstring& path);

// The same, telling apart the run that goes on and began just after the image was last written,
// within those 2 s: the image may be its export (a time kept in 2 s steps) or one that an earlier
// run of that number left when it ended, the system having given the number again at once. No
// copy of the program can tell which; the run itself knows (it never gives a name it finds).
enum class WorkingImageRun {
    Ended,         // no run of that number may be at work on it
    AtWork,        // the run of that number that goes on may be at work on it
    NotToldApart,  // a run of that number goes on that began within 2 s after its last writing
};
WorkingImageRun WhoseWorkingImage(IFileSystem& files, std::uint32_t processId, const std::wstring& path);

// Whether the run of processId that made a claim carrying processStart goes on: as
// WorkingImageRunGoesOn, the claim's start matching the run's exactly.
bool ClaimingRunGoesOn(IFileSystem& files, std::uint32_t processId, std::uint64_t processStart);

}  // namespace marvessa
