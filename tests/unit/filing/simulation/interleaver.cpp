/*
 * Hands one baton, current_, round the actors' threads and the driver, who all wait on the same
 * condition variable. Run gives it to a busy actor and sleeps; the actor works without the lock,
 * may give the baton away in Point or SwitchTo, and passes it on when its queue is empty. The
 * driver gets it back once no actor is busy. Until the destructor stops the actors, random draws
 * are made by the baton's holder, so their order depends on the seed.
 */
#include "filing/simulation/interleaver.h"

#include <utility>

namespace marvessa::sim {

Interleaver::Interleaver(std::uint64_t seed, unsigned switchOneIn) : random_(seed), switchOneIn_(switchOneIn) {}

Interleaver::~Interleaver() {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& actor : actors_)
        if (actor->thread.joinable()) actor->thread.join();
}

int Interleaver::AddActor() {
    const std::lock_guard<std::mutex> guard(mutex_);
    const int id = static_cast<int>(actors_.size());
    actors_.push_back(std::make_unique<Actor>());
    actors_.back()->thread = std::thread([this, id] { Loop(id); });
    return id;
}

void Interleaver::Post(int actor, std::function<void()> work) {
    const std::lock_guard<std::mutex> guard(mutex_);
    actors_[actor]->work.push_back(std::move(work));
    actors_[actor]->busy = true;
}

int Interleaver::PickNext() {
    // A focused actor goes before the draw and uses up no random number; the focus ends once its
    // work is done.
    if (focus_ >= 0 && actors_[focus_]->busy) return focus_;
    focus_ = -1;
    std::vector<int> busy;
    for (int i = 0; i < static_cast<int>(actors_.size()); ++i)
        if (actors_[i]->busy) busy.push_back(i);
    if (busy.empty()) return kDriver;
    return busy[random_() % busy.size()];
}

void Interleaver::GiveTo(std::unique_lock<std::mutex>& lock, int next, int me) {
    current_ = next;
    changed_.notify_all();
    changed_.wait(lock, [&] { return current_ == me || stopping_; });
}

void Interleaver::Run(int first) {
    std::unique_lock<std::mutex> lock(mutex_);
    int next = first >= 0 && actors_[first]->busy ? first : PickNext();
    if (next == kDriver) return;
    GiveTo(lock, next, kDriver);
}

void Interleaver::Point(int actor) {
    if (actor < 0) return;  // a look at the disc from outside every run
    std::unique_lock<std::mutex> lock(mutex_);
    if (focus_ >= 0 && focus_ != actor && actors_[focus_]->busy) {
        GiveTo(lock, focus_, actor);
        return;
    }
    if (switchOneIn_ == 0 || random_() % switchOneIn_ != 0) return;
    const int next = PickNext();
    // The draw can fall on the actor itself, which is still busy: with two busy actors and
    // switchOneIn_ 4, about one point in eight really switches.
    if (next == actor || next == kDriver) return;
    ++interleavings_;
    GiveTo(lock, next, actor);
}

void Interleaver::SwitchTo(int actor, int other) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (other < 0 || other == actor || !actors_[other]->busy) return;
    focus_ = other;
    GiveTo(lock, other, actor);
}

void Interleaver::Loop(int me) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || current_ == me; });
        if (stopping_) return;
        Actor& actor = *actors_[me];
        if (!actor.work.empty()) {
            std::function<void()> work = std::move(actor.work.front());
            actor.work.pop_front();
            // Work may come back into Point, which locks this same mutex; holding it here would
            // block the thread on itself.
            lock.unlock();
            try {
                work();
            } catch (...) {
                // Work reports its own failures; nothing may end the thread.
            }
            lock.lock();
            if (!actor.work.empty()) continue;  // the baton stays
        }
        // Cleared before the pick, so that PickNext cannot choose an actor with nothing left to
        // do.
        actor.busy = false;
        current_ = PickNext();
        changed_.notify_all();
    }
}

}  // namespace marvessa::sim
