#pragma once
// The sensor's image status codes as the status panel and the host see them.
#include <cstdint>
#include <string_view>

#include "platform/main_view.h"

namespace marvessa {

constexpr std::int32_t kStatusNewImageAvailable = 5;
constexpr std::int32_t kStatusDownloadingImage = 10;

struct StatusRow {
    std::wstring_view text;  // empty for code 9
    Colour colour;
};

// The row for a code from 0 to 11; nullptr for any other value, which is ignored.
const StatusRow* StatusRowFor(std::int32_t imageStatus);

}  // namespace marvessa
