#include "filing/filing_queue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/general_error.h"
#include "app/temp_directory.h"
#include "common/text.h"
#include "filing/unfiled_layout.h"

namespace marvessa {

// What the window's thread and the worker share. The worker keeps it alive while it runs, so a
// worker left behind at close never touches a freed queue.
struct FilingQueue::Shared {
    using Clock = std::chrono::steady_clock;

    Shared(IFileSystem& files, IInstanceLock& lock, FilingRetryDelays retryDelays)
        : files(files),
          work(files, lock,
               [this](FilingEvent event) {
                   NoteWhatWaits(event);
                   return Emit(std::move(event));
               }),
          retryDelays(retryDelays),
          nextRetryDelay(retryDelays.first) {}

    // False once the window's thread has stopped waiting for the queue: nobody takes the event.
    bool Emit(FilingEvent event) {
        std::function<void()> wakeNow;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (stopping) return false;
            if (events.empty()) wakeNow = wake;  // one wake while events wait
            events.push_back(std::move(event));
        }
        changed.notify_all();
        if (wakeNow) wakeNow();
        return true;
    }
    bool MayGoOn() {
        const std::lock_guard<std::mutex> guard(mutex);
        return !finishing;
    }

    // What a job's events say of the images that wait; only the thread that runs the jobs reads
    // and writes it (the worker, or the caller without one).
    void NoteWhatWaits(const FilingEvent& event) {
        if (event.kind == FilingEvent::Kind::Waiting) waitingCount = event.count;
        if (event.kind == FilingEvent::Kind::KeptBack) keptBackInJob = true;
    }
    // Runs a job, then sets the next try of what waits: the next retry delay after a job that
    // tried the images that wait and left any waiting (or kept one back), none after one that left
    // none; a job of another kind that kept an image back sets one when none is set.
    void RunJob(const Job& job) {
        keptBackInJob = false;
        Run(*this, job);
        const bool triedWhatWaits =
            job.kind == JobKind::Check || job.kind == JobKind::Image || job.kind == JobKind::Waiting;
        const bool somethingWaits = waitingCount > 0 || keptBackInJob;
        const std::lock_guard<std::mutex> guard(mutex);
        if (finishing || (triedWhatWaits && !somethingWaits)) {
            retryAt.reset();
            nextRetryDelay = retryDelays.first;
        } else if (somethingWaits && (triedWhatWaits || !retryAt)) {
            retryAt = Clock::now() + nextRetryDelay;
            nextRetryDelay = std::min(nextRetryDelay * 2, retryDelays.longest);
        }
    }

    IFileSystem& files;
    FilingWork work;  // the worker's alone once it runs
    const FilingRetryDelays retryDelays;
    std::size_t waitingCount = 0;  // as last reported; NoteWhatWaits
    bool keptBackInJob = false;

    std::mutex mutex;  // guards what follows
    std::condition_variable changed;  // events, the end of a job, the worker's end
    std::condition_variable jobsChanged;  // what the worker waits for: a job, its retry, stopping
    std::deque<Job> jobs;
    bool workerStarted = false;
    bool workerEnded = false;
    bool running = false;  // the worker is at a job
    bool finishing = false;  // no more jobs are taken
    bool stopping = false;  // the worker ends after the job in hand
    std::optional<Clock::time_point> retryAt;  // the next try of what waits
    std::chrono::milliseconds nextRetryDelay;
    std::vector<FilingEvent> events;
    std::function<void()> wake;
};

FilingQueue::FilingQueue(IFileSystem& files, IInstanceLock& lock, Threading threading, StartThread startThread,
                         FilingRetryDelays retryDelays)
    : shared_(std::make_shared<Shared>(files, lock, retryDelays)),
      threaded_(threading == Threading::Worker),
      startThread_(std::move(startThread)),
      files_(files) {}

FilingQueue::~FilingQueue() {
    if (!threaded_) return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->finishing = true;
    shared_->jobs.clear();
    if (!shared_->workerStarted) return;
    shared_->jobsChanged.notify_all();
    // An idle worker ends at once; one at a job ends once the call in hand returns.
    if (!shared_->running) shared_->changed.wait(lock, [&] { return shared_->workerEnded; });
}

void FilingQueue::SetWake(std::function<void()> wake) {
    const std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->wake = std::move(wake);
}

void FilingQueue::Begin(const FilingDestination& destination) {
    destination_ = destination;
    ReadyExportPlaces(destination);
    Add({JobKind::Check, {}, destination});
}

// On the local disc, and before the filing has begun anything: the window's thread makes no file
// call at an exposure then, not even a local one. (Under Wine one thread's directory listing waits
// for another's, and the worker's listings of a slow server take seconds.)
void FilingQueue::ReadyExportPlaces(const FilingDestination& destination) {
    const std::wstring patient = std::to_wstring(destination.patientNr);
    exportPlaces_ = {};
    if (!destination.outDir.empty()) {
        const std::wstring folder = ReadyDestinationFolder(files_, ReadyUnfiledFolder(files_), destination.outDir);
        if (!folder.empty()) exportPlaces_[0].names = WorkingNames::LookedAt(files_, folder, patient);
    }
    // The place for when the unfiled folder cannot be written is readied only when it is needed
    // (ExportPath), so the temporary directory holds nothing of ours while all is well.
    exportPlaces_[1].readied = false;
}

// The unfiled folder's stand-in in the temporary directory, with this destination's record, else
// the temporary directory itself. Only for an export the unfiled folder refused: the rare case
// may make its few local calls at the exposure.
void FilingQueue::ReadyTemporaryPlace() {
    ExportPlace& place = exportPlaces_[1];
    place.readied = true;
    try {
        std::wstring temp = destination_.outDir.empty()
                                ? std::wstring()
                                : ReadyDestinationFolder(files_, ReadyTempUnfiledFolder(files_), destination_.outDir);
        if (temp.empty()) temp = GetTempDirectory(files_);
        place.names = WorkingNames::LookedAt(files_, temp, std::to_wstring(destination_.patientNr));
    } catch (const GeneralError& error) {
        place.error = error;
    }
}

std::wstring FilingQueue::ExportPath(int attempt) {
    if (attempt < 0 || attempt >= static_cast<int>(exportPlaces_.size())) return {};
    if (attempt == 1 && !exportPlaces_[1].readied) ReadyTemporaryPlace();
    const ExportPlace& place = exportPlaces_[static_cast<std::size_t>(attempt)];
    if (place.error) throw *place.error;
    std::wstring path = place.names.Next(nextWorkingNumber_);
    if (!path.empty()) shared_->work.NoteGiven(path);
    return path;
}

void FilingQueue::FileImage(const std::wstring& workingPath) {
    shared_->work.NoteGiven(workingPath);  // this run's from now on, before its job comes
    Add({JobKind::Image, workingPath, {}});
}

void FilingQueue::ExportFailed(const std::wstring& workingPath) { Add({JobKind::ExportFailed, workingPath, {}}); }

void FilingQueue::PutAsideLeftovers() { Add({JobKind::Leftovers, {}, {}}); }

void FilingQueue::FileWaitingImages() {
    {
        // The last look found none waiting, and nothing has been handed over since.
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->jobs.empty() && !shared_->running && !shared_->retryAt) return;
    }
    Add({JobKind::Waiting, {}, {}});
}

void FilingQueue::Told(const std::wstring& source) {
    if (source.empty()) return;
    if (!Add({JobKind::Told, source, {}}))
        NoteUnrecorded(L"The host was told of the image filed from " + source +
                       L", but the close ended before that could be recorded; the next run for this patient folder "
                       L"announces it again");
}

void FilingQueue::NotTold(const std::wstring& source) {
    if (source.empty()) return;
    if (!Add({JobKind::NotTold, source, {}}))
        NoteUnrecorded(L"The host could not be told of the image filed from " + source +
                       L"; the next run for this patient folder tells the host");
}

// A line the window's thread takes at once, though the worker has been left behind.
void FilingQueue::NoteUnrecorded(std::wstring line) {
    FilingEvent event;
    event.kind = FilingEvent::Kind::Log;
    event.text = std::move(line);
    const std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->events.push_back(std::move(event));
}

bool FilingQueue::Add(Job job) {
    if (!threaded_) {
        {
            const std::lock_guard<std::mutex> guard(shared_->mutex);
            if (shared_->finishing && !TakenWhileFinishing(job.kind)) return false;
        }
        shared_->RunJob(job);
        return true;
    }
    bool startWorker = false;
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->stopping || (shared_->finishing && !TakenWhileFinishing(job.kind))) return false;
        if (job.kind == JobKind::Waiting)
            for (const Job& waiting : shared_->jobs)
                if (waiting.kind == JobKind::Waiting || waiting.kind == JobKind::Image) return true;  // it files them too
        shared_->jobs.push_back(std::move(job));
        startWorker = !std::exchange(shared_->workerStarted, true);
    }
    if (!startWorker) {
        shared_->jobsChanged.notify_one();
        return true;
    }
    try {
        startThread_([shared = shared_] { WorkerLoop(shared); });
    } catch (...) {
        // Nothing was handed over: what the job was about stays where it is on the disc.
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        shared_->workerStarted = false;
        shared_->jobs.clear();
        throw;
    }
    return true;
}

void FilingQueue::Run(Shared& shared, const Job& job) {
    const auto mayGoOn = [&shared] { return shared.MayGoOn(); };
    try {
        switch (job.kind) {
            case JobKind::Check:
                shared.work.SetDestination(job.destination);
                shared.work.CheckDestination();
                break;
            case JobKind::Image: shared.work.FileImage(job.path, mayGoOn); break;
            case JobKind::ExportFailed: shared.work.ExportFailed(job.path); break;
            case JobKind::Leftovers: shared.work.PutAsideLeftovers(); break;
            case JobKind::Waiting: shared.work.FileWaitingImages(mayGoOn); break;
            case JobKind::Told: shared.work.Told(job.path); break;
            case JobKind::NotTold: shared.work.NotTold(job.path); break;
            case JobKind::Finish: shared.work.Finish(); break;
        }
    } catch (const std::exception& error) {
        // The image stays where it is, under its patient, for the next try.
        FilingEvent failed;
        failed.kind = FilingEvent::Kind::Log;
        failed.text = L"Filing stopped: " + ErrorMessage(error);
        shared.Emit(std::move(failed));
    }
}

void FilingQueue::WorkerLoop(std::shared_ptr<Shared> shared) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    const auto retryDue = [&] {
        return shared->retryAt && !shared->finishing && Shared::Clock::now() >= *shared->retryAt;
    };
    const auto somethingToDo = [&] { return shared->stopping || !shared->jobs.empty() || retryDue(); };
    for (;;) {
        if (shared->retryAt && !shared->finishing) {
            shared->jobsChanged.wait_until(lock, *shared->retryAt, somethingToDo);
        } else {
            shared->jobsChanged.wait(lock, somethingToDo);
        }
        if (shared->stopping) break;
        Job job{JobKind::Waiting, {}, {}};
        if (!shared->jobs.empty()) {
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        } else if (retryDue()) {
            shared->retryAt.reset();
        } else {
            continue;  // the retry was moved on meanwhile
        }
        shared->running = true;
        lock.unlock();
        shared->RunJob(job);
        lock.lock();
        shared->running = false;
        shared->changed.notify_all();
    }
    shared->running = false;
    shared->workerEnded = true;
    shared->changed.notify_all();
}

std::vector<FilingEvent> FilingQueue::TakeEvents() {
    const std::lock_guard<std::mutex> guard(shared_->mutex);
    return std::exchange(shared_->events, {});
}

bool FilingQueue::WaitForEvents(std::uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [&] { return !shared_->events.empty(); });
}

bool FilingQueue::Finish(std::uint32_t milliseconds) {
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        if (threaded_ && !shared_->workerStarted) {
            shared_->finishing = true;  // nothing was ever handed over
            return true;
        }
    }
    Add({JobKind::Finish, {}, {}});
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        shared_->finishing = true;
        shared_->retryAt.reset();
    }
    if (!threaded_) return true;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    const bool done = shared_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                [&] { return shared_->jobs.empty() && !shared_->running; });
    if (!done) {
        // The rest stays in the unfiled folder; the job in hand ends by itself.
        shared_->stopping = true;
        shared_->jobs.clear();
    }
    lock.unlock();
    shared_->jobsChanged.notify_all();
    return done;
}

std::size_t FilingQueue::JobsInHand() {
    const std::lock_guard<std::mutex> guard(shared_->mutex);
    return shared_->jobs.size() + (shared_->running ? 1 : 0);
}

bool FilingQueue::RetryWaitingImages() {
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->finishing || !shared_->retryAt) return false;
        if (threaded_) shared_->retryAt = Shared::Clock::now();
    }
    if (threaded_) {
        shared_->jobsChanged.notify_one();
    } else {
        shared_->RunJob({JobKind::Waiting, {}, {}});
    }
    return true;
}

}  // namespace marvessa
