#include "record_line.h"

#include <cstdio>

namespace marvessa::host_sim {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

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

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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
            const unsigned low = static_cast<unsigned>(text[++i]) & 0xFFFF;
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendEscaped(out, unit);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out + "\"";
}

std::string MessageRecordLine(double tMs, std::string_view name, std::uint64_t wParam, std::int64_t lParam,
                              const std::optional<std::wstring>& text) {
    return "{\"t_ms\":" + Milliseconds(tMs) + ",\"name\":\"" + std::string(name) +
           "\",\"wParam\":" + std::to_string(wParam) + ",\"lParam\":" + std::to_string(lParam) +
           ",\"text\":" + (text ? JsonString(*text) : std::string("null")) + "}";
}

std::string EventRecordLine(double tMs, std::string_view name) {
    return "{\"t_ms\":" + Milliseconds(tMs) + ",\"name\":\"" + std::string(name) + "\"}";
}

}  // namespace marvessa::host_sim
