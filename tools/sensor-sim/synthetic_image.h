#pragma once
// A synthetic intra-oral radiograph: dark background, a few bright teeth with darker pulp, a
// soft exposure gradient and noise. The seed moves the teeth and the noise, so two images with
// different seeds differ.
#include <cstdint>
#include <vector>

namespace marvessa::sensorsim {

// About a size-2 intra-oral sensor: 1000 x 1400 pixels of 26 micrometres.
inline constexpr std::uint16_t kImageColumns = 1000;
inline constexpr std::uint16_t kImageRows = 1400;
inline constexpr std::uint16_t kMaxPixelValue = 4095;  // 12 bits stored

std::vector<std::uint16_t> SynthesizeImage(std::uint16_t rows, std::uint16_t columns, std::uint64_t seed);

}  // namespace marvessa::sensorsim
