#pragma once
// The seeded explorer: a schedule made from a seed alone, so the same seed gives the same
// schedule. Sessions of one or two copies of the program, one after another; in each, images
// taken, retries, the window taking its events late, waits, closes; and faults among them:
// servers away for a moment or for long (network errors 64, 53, 59, 121), renames and copies
// done on the server and reported failed, scanners holding new files, a full local disc (the
// image then exported into the temporary directory, perhaps on another volume), kills at any
// call (before it, in the middle of it, after it), process ids given again, two OUTDIR texts for
// one folder (letter case, "Ö" and "ö") and two folders for one text but its trailing "\".
#include <cstdint>

#include "filing/simulation/schedule.h"

namespace marvessa::sim {

Schedule Explore(std::uint64_t seed);

}  // namespace marvessa::sim
