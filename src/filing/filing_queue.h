#pragma once
// The filing queue: an image's way from its export to its announcement. The window's thread
// hands each exported image over and goes on at once; the queue's worker does every call on the
// destination and the patient folder, one job after another in the order they were handed over,
// and leaves an event for the window's thread for each outcome (wake says that events wait: once
// until they are taken).
// While images of its destination wait (or one was just kept back), the worker tries them again
// by itself (FilingRetryDelays), until Finish is called.
// The queue's state is the files of the unfiled folder: an image handed over lies there under
// its working name until it is filed, so a kill at any moment loses nothing and the next run
// goes on where this one stopped.
//
// The worker is started with the first job handed over, so a run that files nothing never has
// one, and the window does not wait for its start before that.
//
// Without a worker (Threading::Inline) each job runs at once on the calling thread: the same
// logic, for tests of what the window's thread does with the events; the retries then come when
// the caller says (RetryWaitingImages).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filing/filing_events.h"
#include "filing/filing_work.h"
#include "common/general_error.h"
#include "filing/unfiled_images.h"
#include "platform/thread_starter.h"

namespace marvessa {

class IFilingQueue {
public:
    virtual ~IFilingQueue() = default;

    // Called from any thread, without a lock held, whenever new events wait to be taken.
    virtual void SetWake(std::function<void()> wake) = 0;
    // The destination of this run; its check follows (DestinationChecked). The places of this
    // run's exports are made ready and looked at first, on the calling thread (the window's,
    // before any image), on the local disc.
    virtual void Begin(const FilingDestination& destination) = 0;
    // A working path of this run's for the next export, on the local disc: attempt 0 in this
    // destination's folder of the unfiled folder, 1 in the temporary directory (GeneralError when
    // the system names none); empty when that place cannot be had. Never given twice in a run,
    // nor while any state of that name lies on the disc. The window's thread calls it; it makes
    // no file call, so nothing at an exposure waits behind the worker's calls on the server.
    virtual std::wstring ExportPath(int attempt) = 0;
    // The image lies exported at workingPath: the queue files it, after the images taken before.
    virtual void FileImage(const std::wstring& workingPath) = 0;
    // The export to workingPath failed: whatever it left there is deleted.
    virtual void ExportFailed(const std::wstring& workingPath) = 0;
    // Puts aside into the unfiled folder what earlier runs and versions left behind.
    virtual void PutAsideLeftovers() = 0;
    // A try at the images that wait now (the worker also tries them by itself while they wait);
    // none is added while one is still to come, nor when the last look found none waiting and
    // nothing has been handed over since.
    virtual void FileWaitingImages() = 0;
    virtual std::vector<FilingEvent> TakeEvents() = 0;
    // The window's answer to a Filed event (its source): the host handled the message, and the
    // worker records the image as announced; or the host could not be told in this run, and the
    // image stays to be announced by the next run. Taken also after Finish, whose next call
    // waits for them.
    virtual void Told(const std::wstring& source) = 0;
    virtual void NotTold(const std::wstring& source) = 0;
    // Waits at most that long for an event; true when one waits.
    virtual bool WaitForEvents(std::uint32_t milliseconds) = 0;
    // No more jobs are taken but the answers to Filed events, and no more images that wait are
    // begun (nor tried again by the worker). Waits at most that long for the jobs handed over to
    // end; true when they all did. What is left stays in the unfiled folder for the next run.
    // Called again, it waits for the answers given since.
    virtual bool Finish(std::uint32_t milliseconds) = 0;
    // Jobs handed over that have not ended.
    virtual std::size_t JobsInHand() = 0;
};

// How long after a try that left images waiting the worker tries them again: first, then twice
// as long after each further such try, up to longest; first again once none waits. A server back
// after a moment gets its images within seconds, one away for long is asked every 30 s.
struct FilingRetryDelays {
    std::chrono::milliseconds first{5000};
    std::chrono::milliseconds longest{30000};
};

class FilingQueue final : public IFilingQueue {
public:
    enum class Threading { Worker, Inline };

    // startThread starts the worker (Threading::Worker).
    FilingQueue(IFileSystem& files, IInstanceLock& lock, Threading threading,
                StartThread startThread = StartPortableThread, FilingRetryDelays retryDelays = {});
    // A worker that a server still holds is left to end by itself (the process ends with it).
    ~FilingQueue() override;
    FilingQueue(const FilingQueue&) = delete;
    FilingQueue& operator=(const FilingQueue&) = delete;

    void SetWake(std::function<void()> wake) override;
    void Begin(const FilingDestination& destination) override;
    std::wstring ExportPath(int attempt) override;
    void FileImage(const std::wstring& workingPath) override;
    void ExportFailed(const std::wstring& workingPath) override;
    void PutAsideLeftovers() override;
    void FileWaitingImages() override;
    std::vector<FilingEvent> TakeEvents() override;
    void Told(const std::wstring& source) override;
    void NotTold(const std::wstring& source) override;
    bool WaitForEvents(std::uint32_t milliseconds) override;
    bool Finish(std::uint32_t milliseconds) override;
    std::size_t JobsInHand() override;

    // The try of the images that wait that is due once its delay has passed: without a
    // worker it is made now, on the calling thread; with one, the worker makes it now. False when
    // none is due (nothing waits, or Finish was called).
    bool RetryWaitingImages();

private:
    struct Shared;
    enum class JobKind { Check, Image, ExportFailed, Leftovers, Waiting, Told, NotTold, Finish };
    struct Job {
        JobKind kind;
        std::wstring path;
        FilingDestination destination;
    };
    // What the queue still takes once a close has begun: the answers to what it reported, so no
    // record of a telling is dropped, and the close's own job.
    static bool TakenWhileFinishing(JobKind kind) {
        return kind == JobKind::Told || kind == JobKind::NotTold || kind == JobKind::Finish;
    }
    // False when the job is refused (the close has begun, or the worker was left behind).
    bool Add(Job job);
    void ReadyExportPlaces(const FilingDestination& destination);
    void NoteUnrecorded(std::wstring line);
    static void Run(Shared& shared, const Job& job);
    static void WorkerLoop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    const bool threaded_;
    StartThread startThread_;
    // The window's thread's alone: where this run exports (the destination's folder, then the
    // temporary directory), and the next working name's counter.
    struct ExportPlace {
        WorkingNames names;
        std::optional<GeneralError> error;  // the place cannot be named
        bool readied = true;
    };
    void ReadyTemporaryPlace();
    IFileSystem& files_;
    FilingDestination destination_;
    std::array<ExportPlace, 2> exportPlaces_;
    int nextWorkingNumber_ = 1;
};

}  // namespace marvessa
