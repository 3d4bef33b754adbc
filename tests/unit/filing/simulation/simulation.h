#pragma once
// Runs a schedule against the program's filing and checks what it left. Each run of the
// program is its filing queue (without a worker) over its own view of the shared disc, and a
// window that takes the queue's events, tells the host of each filed image and reports that
// back. After the schedule every run still open closes, the faults end, the clock goes on by a
// day and one clean run per destination lets things settle; then:
//   - every image taken and exported whole lies in its own patient folder exactly once, with
//     the same bytes, under a number that follows the order the images were taken (two images
//     of one run; and an image of a run that ended before another run took its image comes
//     first), and the host was told of it at least once (more often only when the run that
//     told it was killed before its telling was recorded, or logged that it was not, and then
//     only by a later run); or it lies kept for a person where the workstation check lists it
//     (kept without a destination), never in the temporary directory, never also filed, and
//     never set aside as not whole;
//   - nothing else has appeared in any patient folder (no part of an image, no copy nobody was
//     told of), and every telling names an image of the run's own patient folder, in order;
//   - a working name is never given twice, nor while any state of it lies on the disc; each
//     run of a patient with images an earlier version kept without a destination says once how
//     many wait (for the schedules that ask for it).
#include <cstdint>
#include <string>
#include <vector>

#include "filing/simulation/schedule.h"

namespace marvessa::sim {

struct Failure {
    std::string kind;  // e.g. "filed twice"
    std::wstring text;
};

struct Outcome {
    std::vector<Failure> failures;
    std::wstring report;  // the schedule, what happened, the disc at the end, the failures
    // How often the schedule's faults took effect.
    int kills = 0;
    int unknownOutcomes = 0;
    int heldRefusals = 0;
    int networkErrors = 0;
    int switches = 0;       // chosen by the schedule
    int interleavings = 0;  // chosen by the seed: a run went on in the middle of another's step
    int imagesExported = 0;
    int tellings = 0;
    bool Failed() const { return !failures.empty(); }
    bool Has(const std::string& kind) const;
    // The failure that matters most (an image lost before a name given twice); failures not empty.
    const Failure& Worst() const;
    // Each kind of failure once, the worst first.
    std::vector<std::string> Kinds() const;
};

Outcome Simulate(const Schedule& schedule);

// How to run the schedule again: "./dev simulate --seed N" or "--scenario NAME".
std::string ReplayCommand(const Schedule& schedule);

}  // namespace marvessa::sim
