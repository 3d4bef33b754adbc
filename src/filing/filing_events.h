#pragma once
// What the filing queue tells the window's thread, one event at a time, in the order it happened.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace marvessa {

struct FilingEvent {
    enum class Kind {
        // The destination was looked at (at start-up): presence says what was found.
        DestinationChecked,
        // An image lies in the patient folder: path. The host is to be told; copiedLine: the
        // operator's "Image copied to" line follows (a new image; a waiting one has its own line).
        // source: the copy it was filed from, which waits until the telling is recorded
        // (IFilingQueue::Announced); empty when none is left.
        Filed,
        // An image stays in the unfiled folder (or where it could be kept): path. text is the
        // operator's warning, empty when none is due; serverAway: the destination could not be
        // reached, and the image is filed by itself once it can.
        KeptBack,
        // A line for the diagnostics view and the support log: text.
        Log,
        // How many images of this patient wait for the patient folder now: count.
        Waiting,
    };
    Kind kind = Kind::Log;
    std::wstring path;
    std::wstring source;
    std::wstring text;
    bool copiedLine = false;
    bool serverAway = false;
    bool patientFolderNotMade = false;  // DestinationChecked: it was there, the patient folder not made
    std::uint32_t error = 0;            // DestinationChecked: the system's error of that creation
    Presence presence = Presence::There;
    std::size_t count = 0;
    std::optional<std::uint64_t> size;  // Filed, KeptBack: the image's size, read by the queue
};

}  // namespace marvessa
