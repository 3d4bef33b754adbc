#include "filing/filing_queue.h"

#include <chrono>
#include <exception>
#include <utility>

#include "app/temp_directory.h"
#include "common/general_error.h"
#include "common/text.h"
#include "filing/unfiled_layout.h"

namespace marvessa {

// What the window's thread and the worker share. The worker keeps it alive while it runs, so a
// worker left behind at close never touches a freed queue.
struct FilingQueue::Shared {
    Shared(IFileSystem& files, IInstanceLock& lock)
        : files(files), work(files, lock, [this](FilingEvent event) { return Emit(std::move(event)); }) {}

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

    IFileSystem& files;
    FilingWork work;  // the worker's alone once it runs

    std::mutex mutex;  // guards what follows
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool running = false;  // the worker is at a job
    bool finishing = false;  // no more jobs are taken
    bool stopping = false;  // the worker ends after the job in hand
    std::vector<FilingEvent> events;
    std::function<void()> wake;
};

FilingQueue::FilingQueue(IFileSystem& files, IInstanceLock& lock, Threading threading)
    : shared_(std::make_shared<Shared>(files, lock)), files_(files) {
    if (threading == Threading::Worker) worker_ = std::thread(WorkerLoop, shared_);
}

FilingQueue::~FilingQueue() {
    if (!worker_.joinable()) return;
    bool idle = false;
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        shared_->stopping = true;
        shared_->finishing = true;
        shared_->jobs.clear();
        idle = !shared_->running;
    }
    shared_->changed.notify_all();
    if (idle) {
        worker_.join();
    } else {
        worker_.detach();  // it ends once the call in hand returns
    }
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

void FilingQueue::FileWaitingImages() { Add({JobKind::Waiting, {}, {}}); }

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
    if (!worker_.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(shared_->mutex);
            if (shared_->finishing && !TakenWhileFinishing(job.kind)) return false;
        }
        Run(*shared_, job);
        return true;
    }
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->stopping || (shared_->finishing && !TakenWhileFinishing(job.kind))) return false;
        if (job.kind == JobKind::Waiting)
            for (const Job& waiting : shared_->jobs)
                if (waiting.kind == JobKind::Waiting || waiting.kind == JobKind::Image) return true;  // it files them too
        shared_->jobs.push_back(std::move(job));
    }
    shared_->changed.notify_all();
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
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
        if (shared->stopping) break;
        Job job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        shared->running = true;
        lock.unlock();
        Run(*shared, job);
        lock.lock();
        shared->running = false;
        shared->changed.notify_all();
    }
    shared->running = false;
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
    Add({JobKind::Finish, {}, {}});
    {
        const std::lock_guard<std::mutex> guard(shared_->mutex);
        shared_->finishing = true;
    }
    if (!worker_.joinable()) return true;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    const bool done = shared_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                [&] { return shared_->jobs.empty() && !shared_->running; });
    if (!done) {
        // The rest stays in the unfiled folder; the job in hand ends by itself.
        shared_->stopping = true;
        shared_->jobs.clear();
    }
    lock.unlock();
    shared_->changed.notify_all();
    return done;
}

std::size_t FilingQueue::JobsInHand() {
    const std::lock_guard<std::mutex> guard(shared_->mutex);
    return shared_->jobs.size() + (shared_->running ? 1 : 0);
}

}  // namespace marvessa
