/*
 * Builds the JSON text of record lines by plain concatenation; JsonString does the escaping, and
 * only a message's text goes through it.
 */
#include "record_line.h"

#include <cstdio>

#include "common/utf8.h"

namespace marvessa::host_sim {
namespace {

void AppendEscaped(std::string& out, unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", unit);
    out += escape;
}

std::string Milliseconds(double tMs) {
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", tMs);
    return number;
}

}  // namespace

std::string JsonString(std::wstring_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned unit = static_cast<unsigned>(text[i]) & 0xFFFF;
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit < 0x20) {
            AppendEscaped(out, unit);
        } else if (IsHighSurrogate(unit) && i + 1 < text.size() &&
                   IsLowSurrogate(static_cast<unsigned>(text[i + 1]) & 0xFFFF)) {
            // Both halves are used up here, hence the extra step of i: D83D and DE00 become the
            // one code point U+1F600.
            const unsigned low = static_cast<unsigned>(text[++i]) & 0xFFFF;
            AppendUtf8(out, CodePointOfPair(unit, low));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // UTF-8 has no valid form for half a pair, so it is kept as an escape.
            AppendEscaped(out, unit);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out + "\"";
}

std::string MessageRecordLine(double tMs, std::string_view name, std::uint64_t wParam, std::int64_t lParam,
                              const std::optional<std::wstring>& text) {
    // The name goes in unescaped, so it must hold no quote, backslash or control character. A
    // missing text gives null, an empty one a pair of quotes.
    return "{\"t_ms\":" + Milliseconds(tMs) + ",\"name\":\"" + std::string(name) +
           "\",\"wParam\":" + std::to_string(wParam) + ",\"lParam\":" + std::to_string(lParam) +
           ",\"text\":" + (text ? JsonString(*text) : std::string("null")) + "}";
}

std::string EventRecordLine(double tMs, std::string_view name) {
    return "{\"t_ms\":" + Milliseconds(tMs) + ",\"name\":\"" + std::string(name) + "\"}";
}

}  // namespace marvessa::host_sim
