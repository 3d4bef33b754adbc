// Fuzz target: telling a whole DICOM file from one cut short. The bytes are the file. Besides
// never reading outside them, a whole file must stop being whole once its last byte is cut off
// or a byte is added, and two pieces of it one byte apart are never both whole (whatever ends
// whole ends with a complete element, which the shorter piece cuts into).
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

}  // namespace
}  // namespace marvessa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marvessa;
    using namespace marvessa::fuzz;
    const std::span<const std::uint8_t> bytes(data, size);
    const bool whole = IsWholeDicomFile(bytes);
    FUZZ_CHECK(whole == !WhyNotWholeDicom(bytes).has_value(), AsText(bytes));
    if (!whole) return 0;

    FUZZ_CHECK(!IsWholePiece(bytes, size - 1), AsText(bytes));
    std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    FUZZ_CHECK(!IsWholeDicomFile(longer), AsText(bytes));

    const std::size_t step = size <= kAllPiecesUpTo ? 1 : std::max<std::size_t>(1, size / kSpreadPieces);
    for (std::size_t pieceSize = size - 1; pieceSize > 0; pieceSize = pieceSize > step ? pieceSize - step : 0) {
        if (IsWholePiece(bytes, pieceSize)) FUZZ_CHECK(!IsWholePiece(bytes, pieceSize - 1), AsText(bytes));
    }
    return 0;
}
