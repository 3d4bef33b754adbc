// Fuzz target: telling a whole DICOM file from one cut short. The bytes are the file. Besides
// never reading outside them, the three answers agree; a whole file stays whole with a zero
// byte added (padding) and stops being whole with any other byte added (it begins an element
// that is then cut short); and a whole file whose last byte is not zero stops being whole once
// that byte is cut off, so two pieces one byte apart are both whole only where the byte between
// them is a zero (whatever ends whole ends with a complete element, or with zeros after one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filing/whole_dicom.h"
#include "fuzz_support.h"

namespace marvessa::fuzz {
namespace {

// Pieces up to this size are all tried; of longer files, this many spread over their length.
constexpr std::size_t kAllPiecesUpTo = 2048;
constexpr std::size_t kSpreadPieces = 64;

// The bytes, one character each, for the report of a failed check.
std::wstring AsText(std::span<const std::uint8_t> bytes) { return std::wstring(bytes.begin(), bytes.end()); }

bool IsWholePiece(std::span<const std::uint8_t> bytes, std::size_t size) {
    return IsWholeDicomFile(bytes.first(size));
}

bool IsWholeWith(std::span<const std::uint8_t> bytes, std::uint8_t more) {
    std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(more);
    return IsWholeDicomFile(longer);
}

}  // namespace
}  // namespace marvessa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marvessa;
    using namespace marvessa::fuzz;
    const std::span<const std::uint8_t> bytes(data, size);
    const WholeDicomCheck check = CheckWholeDicom(bytes);
    const bool whole = check.wholeness == DicomWholeness::Whole;
    FUZZ_CHECK(whole == IsWholeDicomFile(bytes), AsText(bytes));
    FUZZ_CHECK((check.wholeness == DicomWholeness::NotWhole) == WhyNotWholeDicom(bytes).has_value(), AsText(bytes));
    FUZZ_CHECK(check.reason.empty() == whole, AsText(bytes));
    if (!whole) return 0;

    FUZZ_CHECK(IsWholeWith(bytes, 0), AsText(bytes));
    FUZZ_CHECK(!IsWholeWith(bytes, 1), AsText(bytes));
    FUZZ_CHECK(!IsWholeWith(bytes, 0xFF), AsText(bytes));
    if (bytes[size - 1] != 0) FUZZ_CHECK(!IsWholePiece(bytes, size - 1), AsText(bytes));

    const std::size_t step = size <= kAllPiecesUpTo ? 1 : std::max<std::size_t>(1, size / kSpreadPieces);
    for (std::size_t pieceSize = size - 1; pieceSize > 0; pieceSize = pieceSize > step ? pieceSize - step : 0) {
        if (IsWholePiece(bytes, pieceSize) && IsWholePiece(bytes, pieceSize - 1)) {
            FUZZ_CHECK(bytes[pieceSize - 1] == 0, AsText(bytes));
        }
    }
    return 0;
}
