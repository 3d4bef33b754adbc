#pragma once
// Runs the simulated copies of the program side by side, deterministically: each run (an actor)
// has a thread of its own, but only one thread goes on at any time (the one holding the baton).
// At each file call an actor passes the baton on or keeps it, as the seeded generator says; so
// the same seed gives the same interleaving of calls, however the system schedules the threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace marvessa::sim {

class Interleaver {
public:
    // switchOneIn: at each point where another actor could go on, it takes over once in that
    // many times (0: only where a schedule says so, SwitchTo).
    Interleaver(std::uint64_t seed, unsigned switchOneIn);
    ~Interleaver();
    Interleaver(const Interleaver&) = delete;
    Interleaver& operator=(const Interleaver&) = delete;

    int AddActor();
    // The driver (the thread that made the interleaver) hands work to an actor. Work never throws.
    void Post(int actor, std::function<void()> work);
    // The driver lets the actors go on until none has work left; first, when it has work, goes first.
    void Run(int first = -1);
    // An actor at a file call: another may go on now (a negative actor is none: nothing happens).
    void Point(int actor);
    // An actor lets other go on until other's work is done (a schedule's chosen interleaving).
    void SwitchTo(int actor, int other);
    // How often an actor gave the baton to another in the middle of its work.
    int Interleavings() const { return interleavings_; }

private:
    static constexpr int kDriver = -1;
    struct Actor {
        std::deque<std::function<void()>> work;
        bool busy = false;  // has work, or is in the middle of it
        std::thread thread;
    };
    void Loop(int me);
    int PickNext();  // called with the lock held
    void GiveTo(std::unique_lock<std::mutex>& lock, int next, int me);

    std::mutex mutex_;
    std::condition_variable changed_;
    int current_ = kDriver;
    int focus_ = -1;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Actor>> actors_;
    std::mt19937_64 random_;
    unsigned switchOneIn_;
    int interleavings_ = 0;
};

}  // namespace marvessa::sim
