#include "store/image_names.h"

#include "common/int_reading.h"

namespace marvessa {

std::wstring PatientFolderText(std::wstring_view outDir, std::int32_t patientNr) {
    std::wstring folder(outDir);
    folder += std::to_wstring(patientNr);
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

std::wstring FileExtension(std::wstring_view path) {
    const std::size_t last = path.find_last_of(L".\\:");
    if (last == std::wstring_view::npos || path[last] != L'.') return {};
    return std::wstring(path.substr(last));
}

std::int32_t EntryNumber(std::wstring_view name) {
    const std::size_t underscore = name.find(L'_');
    const std::size_t dot = name.find(L'.');
    if (dot == std::wstring_view::npos) return 0;
    const std::size_t start = underscore == std::wstring_view::npos ? 0 : underscore + 1;
    if (dot <= start) return 0;
    return LenientInt32(name.substr(start, dot - start));
}

}  // namespace marvessa
