#pragma once
// One line of the record: a JSON object in UTF-8, without the line break.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvessa::host_sim {

// {"t_ms":12.345,"name":"XRAY_NEW_IMAGE","wParam":5,"lParam":49153,"text":"C:\\Xray\\5\\Rtg5_1.dcm"}
// text is null when there is none.
std::string MessageRecordLine(double tMs, std::string_view name, std::uint64_t wParam, std::int64_t lParam,
                              const std::optional<std::wstring>& text);

// {"t_ms":60000.125,"name":"TIMEOUT"}
std::string EventRecordLine(double tMs, std::string_view name);

// The text as a JSON string in UTF-8, quotes included: \" and \\ escaped, control characters
// and lone surrogates as \uXXXX, so every UTF-16 text comes back exactly.
std::string JsonString(std::wstring_view text);

}  // namespace marvessa::host_sim
