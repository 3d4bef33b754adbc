#pragma once
// host-sim's own command line.
#include <optional>
#include <string>
#include <vector>

namespace marvessa::host_sim {

struct HostOptions {
    std::wstring recordPath;
    double timeoutSeconds = 60.0;
    std::optional<unsigned> closeAfterImages;
    std::optional<unsigned> closeAfterMs;
    bool destroyWindowBeforeClose = false;
    unsigned replyDelayMs = 0;
    unsigned newImageDelayMs = 0;  // in each XRAY_NEW_IMAGE handler, without pumping (a host importing)
    std::wstring program;
    std::vector<std::wstring> programArguments;
};

// Thrown for a command line that host-sim cannot use; the message says what is wrong.
struct UsageError {
    std::wstring message;
};

// Reads the arguments that follow host-sim's own name.
HostOptions ParseHostOptions(const std::vector<std::wstring>& arguments);

std::wstring UsageText();

}  // namespace marvessa::host_sim
