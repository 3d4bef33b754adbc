// Fuzz target: the names the image store reads and makes. The bytes become one folder entry's
// name (or a source path); the number of the entry, the extension carried over and the patient
// folder text are checked against readings written here from the rules alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "store/image_names.h"

namespace marvessa::fuzz {
namespace {

// Position counted from 1 of the first c in text, 0 when there is none.
long long FirstPosition(std::wstring_view text, wchar_t c) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c) return static_cast<long long>(i) + 1;
    }
    return 0;
}

// u: first "_", d: first "."; the number text is the d - u - 1 characters right after
// position u, empty when that count is not positive; read leniently.
std::int32_t ReferenceEntryNumber(std::wstring_view name) {
    const long long u = FirstPosition(name, L'_');
    const long long d = FirstPosition(name, L'.');
    const long long count = d - u - 1;
    const std::wstring_view numberText = count > 0 ? name.substr(static_cast<std::size_t>(u), static_cast<std::size_t>(count))
                                                   : std::wstring_view{};
    return ReferenceLenientInt32(numberText);
}

// From the last "." to the end, unless a "\" or ":" stands anywhere after that dot.
std::wstring ReferenceExtension(std::wstring_view path) {
    std::size_t lastDot = path.size();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == L'.') lastDot = i;
    }
    if (lastDot == path.size()) return {};
    for (std::size_t i = lastDot + 1; i < path.size(); ++i) {
        if (path[i] == L'\\' || path[i] == L':') return {};
    }
    return std::wstring(path.substr(lastDot));
}

}  // namespace
}  // namespace marvessa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marvessa;
    using namespace marvessa::fuzz;
    const std::wstring name = DecodeInput(data, size);

    FUZZ_CHECK(EntryNumber(name) == ReferenceEntryNumber(name), name);
    FUZZ_CHECK(FileExtension(name) == ReferenceExtension(name), name);

    // The same text as an output directory: the patient number is joined to it directly.
    const std::int32_t patientNr = ReferenceEntryNumber(name);
    const std::wstring digits = std::to_wstring(static_cast<long long>(patientNr));
    FUZZ_CHECK(PatientFolderText(name, patientNr) == name + digits + L"\\", name);
    return 0;
}
