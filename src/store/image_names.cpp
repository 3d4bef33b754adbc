/*
 * Builds and takes apart the path texts of the image store by looking at characters alone, without
 * touching the disc. The functions keep no state and don't call each other; text that doesn't fit
 * gives an empty string, 0 or a plain prefix of the input.
 */
#include "store/image_names.h"

#include <cwctype>

#include "common/int_reading.h"

namespace marvessa {

std::wstring PatientFolderText(std::wstring_view outDir, std::int32_t patientNr) {
    std::wstring folder(outDir);
    folder += std::to_wstring(patientNr);
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

std::wstring FileExtension(std::wstring_view path) {
    // The last of the three characters decides: in "C:\a.b\file" it is a backslash, so the
    // folder's dot is not taken for an extension.
    const std::size_t last = path.find_last_of(L".\\:");
    if (last == std::wstring_view::npos || path[last] != L'.') return {};
    return std::wstring(path.substr(last));
}

std::wstring DiscName(std::wstring_view path) {
    const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const auto startsWith = [&](std::wstring_view prefix) {
        if (path.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const wchar_t c = path[i];
            const wchar_t p = prefix[i];
            if (p == L'\\' ? !isSeparator(c) : std::towupper(c) != std::towupper(p)) return false;
        }
        return true;
    };
    std::size_t server = std::wstring_view::npos;  // where "server\share" starts
    // The UNC forms are tested first, because "\\?\UNC\" also starts with "\\?\" and would yield
    // "UN" as its drive.
    if (startsWith(L"\\\\?\\UNC\\") || startsWith(L"\\\\.\\UNC\\")) {
        server = 8;
    } else if (startsWith(L"\\\\?\\") || startsWith(L"\\\\.\\")) {
        return std::wstring(path.substr(4, 2));
    } else if (startsWith(L"\\\\")) {
        server = 2;
    }
    if (server == std::wstring_view::npos) return std::wstring(path.substr(0, 2));
    std::size_t end = server;
    // For "\\srv\share\a" the first pass stops at index 5, the second steps over that separator
    // and stops at 11.
    for (int part = 0; part < 2 && end < path.size(); ++part) {
        if (part == 1) ++end;  // past the separator after the server
        while (end < path.size() && !isSeparator(path[end])) ++end;
    }
    std::wstring share = L"\\\\" + std::wstring(path.substr(server, end - server));
    for (wchar_t& c : share)
        if (c == L'/') c = L'\\';
    return share;
}

std::int32_t EntryNumber(std::wstring_view name) {
    const std::size_t underscore = name.find(L'_');
    const std::size_t dot = name.find(L'.');
    if (dot == std::wstring_view::npos) return 0;
    const std::size_t start = underscore == std::wstring_view::npos ? 0 : underscore + 1;
    // "Rtg12_7.dcm" has its dot at 7 and start at 6, giving "7"; in "Rtg12_.dcm" both are 6, so
    // nothing is left to read.
    if (dot <= start) return 0;
    return LenientInt32(name.substr(start, dot - start));
}

}  // namespace marvessa
