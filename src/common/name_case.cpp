/*
 * Folds names one UTF-16 unit at a time through a sorted table of runs, so a folded text keeps its
 * length and two names can be compared without building folded copies.
 */
#include "common/name_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace marvessa {

namespace {

// Covers the units from first to last that lie a whole number of steps from first; step divides,
// so it must not be 0.
struct CaseRun {
    std::uint16_t first;
    std::uint16_t last;
    std::uint16_t step;
    std::int32_t offset;
};

// Must stay sorted by first and free of overlaps, since the lookup tests one run only.
constexpr CaseRun kCaseRuns[] = {
#include "common/name_case_table.inc"
};

}  // namespace

wchar_t UpperCaseForNames(wchar_t unit) {
    const auto value = static_cast<std::uint32_t>(unit);
    if (value > 0xFFFF) return unit;  // wchar_t of 32 bits outside Windows: no unit of UTF-16
    if (value < 0x80) return (value >= L'a' && value <= L'z') ? static_cast<wchar_t>(value - 32) : unit;
    const auto* run = std::upper_bound(std::begin(kCaseRuns), std::end(kCaseRuns), value,
                                       [](std::uint32_t v, const CaseRun& r) { return v < r.first; });
    if (run == std::begin(kCaseRuns)) return unit;
    // The search stops at the first run starting above value, so the one before it is the only
    // candidate.
    --run;
    // With first 0x101, last 0x105 and step 2, 0x103 is folded but 0x102 is returned unchanged.
    if (value > run->last || (value - run->first) % run->step != 0) return unit;
    return static_cast<wchar_t>(static_cast<std::int32_t>(value) + run->offset);
}

std::wstring FoldedForNames(std::wstring_view text) {
    std::wstring folded(text);
    for (wchar_t& unit : folded) unit = UpperCaseForNames(unit);
    return folded;
}

bool SameNameIgnoringCase(std::wstring_view first, std::wstring_view second) {
    // The size check must come first: std::equal takes no end for second and would read past a
    // shorter one.
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(),
                      [](wchar_t a, wchar_t b) { return a == b || UpperCaseForNames(a) == UpperCaseForNames(b); });
}

}  // namespace marvessa
