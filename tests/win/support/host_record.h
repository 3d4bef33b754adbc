#pragma once
// Reading the record that host-sim writes: one JSON object per line, e.g.
//   {"t_ms":12.345,"name":"XRAY_NEW_IMAGE","wParam":5,"lParam":49153,"text":"C:\\Xray\\5\\Rtg5_1.dcm"}
//   {"t_ms":60000.125,"name":"TIMEOUT"}
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace marvessa::test {

struct HostRecordEntry {
    double tMs = 0;
    std::string name;                  // "XRAY_NEW_IMAGE", "XRAY_STATUS_CHANGED", "XRAY_TRANSFERRED", "TIMEOUT"
    std::uint64_t wParam = 0;          // 0 for TIMEOUT
    std::int64_t lParam = 0;           // 0 for TIMEOUT
    std::optional<std::wstring> text;  // the atom's text; none when lParam was 0, and for TIMEOUT

    bool operator==(const HostRecordEntry&) const = default;
};

// One line, without its line break. Throws std::runtime_error for anything but the format above:
// t_ms and name always; wParam, lParam and text together or not at all; no other keys.
HostRecordEntry ParseHostRecordLine(std::string_view line);

// A whole record (lines ending in "\n"); a line that fails to parse throws, naming its number.
std::vector<HostRecordEntry> ParseHostRecord(std::string_view utf8Text);

// The record file at path; an absent file is an empty record.
std::vector<HostRecordEntry> ReadHostRecord(const std::wstring& path);

// The entries' names in order, e.g. for EXPECT_THAT(Names(record), ElementsAre(...)).
std::vector<std::string> Names(const std::vector<HostRecordEntry>& record);

// Readable form in test failure messages.
void PrintTo(const HostRecordEntry& entry, std::ostream* out);

}  // namespace marvessa::test
