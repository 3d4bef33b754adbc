#pragma once
#include <string>

namespace marvessa::host_sim {

// host-sim cannot do its job at all: the record file, the window or the program cannot be made.
struct SetupError {
    std::wstring message;
};

}  // namespace marvessa::host_sim
