#include "filing/filing_queue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/general_error.h"
#include "common/text.h"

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
            events.push_back(std::move(event));
            wakeNow = wake;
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
      startThread_(std::move(startThread)) {}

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

void FilingQueue::Begin(const FilingDestination& destination) { Add({JobKind::Check, {}, destination}); }

void FilingQueue::FileImage(const std::wstring& workingPath) { Add({JobKind::Image, workingPath, {}}); }

void FilingQueue::PutAsideLeftovers() { Add({JobKind::Leftovers, {}, {}}); }

void FilingQueue::FileWaitingImages() {
    {
        // The last look found none waiting, and nothing has been handed over since.
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->jobs.empty() && !shared_->running && !shared_->retryAt) return;
    }
    Add({JobKind::Waiting, {}, {}});
}

void FilingQueue::Announced(const std::wstring& source) {
    if (source.empty() || RecordAnnouncedImage(shared_->files, source, false)) return;
    Add({JobKind::Record, source, {}});  // held for a moment, say: the worker waits it out
}

void FilingQueue::Add(Job job) {
    if (!threaded_) {
        {
            const std::lock_guard<std::mutex> guard(shared_->mutex);
            if (shared_->finishing && job.kind != JobKind::Finish) return;
        }
        shared_->RunJob(job);
        return;
    }
    bool startWorker = false;
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->finishing && job.kind != JobKind::Finish) return;
        if (job.kind == JobKind::Waiting)
            for (const Job& waiting : shared_->jobs)
                if (waiting.kind == JobKind::Waiting || waiting.kind == JobKind::Image) return;  // it files them too
        shared_->jobs.push_back(std::move(job));
        startWorker = !std::exchange(shared_->workerStarted, true);
    }
    if (!startWorker) {
        shared_->jobsChanged.notify_one();
        return;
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
            case JobKind::Leftovers: shared.work.PutAsideLeftovers(); break;
            case JobKind::Waiting: shared.work.FileWaitingImages(mayGoOn); break;
            case JobKind::Record: shared.work.RecordAnnounced(job.path); break;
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
