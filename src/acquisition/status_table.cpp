/*
 * Turns an image status code into its text and colour by using the code directly as the index into
 * a constant table, after a range check.
 */
#include "acquisition/status_table.h"

#include <array>

namespace marvessa {

namespace {

constexpr Colour kOrange = 0x4080FF;

// A row's position is its code, so inserting or removing one shifts every row behind it. Code 9
// has a row with empty text, which keeps 10 and 11 in place.
constexpr std::array<StatusRow, 12> kStatusTable = {{
    {L"Not implemented", clMaroon},                                                            // 0
    {L"No Sensor attached", clMaroon},                                                         // 1
    {L"Firmware not loaded in USB Remote", clMaroon},                                          // 2
    {L"Sensor does not support Auto Acquire", clMaroon},                                       // 3
    {L"Firmware is corrupt or is an old version that does not support Auto Acquire", clMaroon},  // 4
    {L"New Image available", clYellow},                                                        // 5
    {L"Preparing, wait...", kOrange},                                                          // 6
    {L"Sensor is waiting for exposure", clGreen},                                              // 7
    {L"Settings changed", clNavy},                                                             // 8
    {L"", clGreen},                                                                            // 9
    {L"Downloading image", clLime},                                                            // 10
    {L"No calibration data found for the connected Sensor", clMaroon},                         // 11
}};

}  // namespace

const StatusRow* StatusRowFor(std::int32_t imageStatus) {
    // The sign is tested before the cast, which would turn -1 into a huge index; 12 is the first
    // code past the end.
    if (imageStatus < 0 || imageStatus >= static_cast<std::int32_t>(kStatusTable.size())) return nullptr;
    return &kStatusTable[static_cast<std::size_t>(imageStatus)];
}

}  // namespace marvessa
