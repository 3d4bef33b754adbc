/*
 * Draws a grey-scale picture of two or three teeth, row by row. Tooth shapes are chosen first,
 * then each pixel takes the brightness of its layer plus noise. All randomness comes from one
 * generator in a fixed order, so equal arguments give equal images, and an added or moved Next
 * call changes what a seed produces.
 */
#include "synthetic_image.h"

#include <algorithm>

namespace marvessa::sensorsim {
namespace {

// xorshift64*: small, fast and good enough for noise.
class Noise {
public:
    // A state of 0 would stay 0 through every shift and xor, so a seed of 0 is replaced.
    explicit Noise(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    std::uint32_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    }

private:
    std::uint64_t state_;
};

struct Tooth {
    int centre;  // column of the tooth's axis
    int halfWidth;
    int crownTop;
    int rootEnd;
};

// How far inside a tooth (row, column) lies: 0 outside, 1 enamel, 2 pulp.
int ToothLayer(const Tooth& tooth, int row, int column) {
    if (row < tooth.crownTop || row > tooth.rootEnd) return 0;
    // The root narrows towards its end.
    const int length = tooth.rootEnd - tooth.crownTop;
    // Shrinks to half at the root end: a half width of 100 is 75 midway and 50 at the end. Needs
    // rootEnd greater than crownTop, or it divides by zero.
    const int width = tooth.halfWidth - tooth.halfWidth * (row - tooth.crownTop) / (2 * length);
    const int offset = column > tooth.centre ? column - tooth.centre : tooth.centre - column;
    if (offset > width) return 0;
    return offset < width / 4 && row > tooth.crownTop + length / 5 ? 2 : 1;
}

}  // namespace

std::vector<std::uint16_t> SynthesizeImage(std::uint16_t rows, std::uint16_t columns, std::uint64_t seed) {
    Noise noise(seed);
    const int teeth = 2 + static_cast<int>(noise.Next() % 2);
    std::vector<Tooth> shapes;
    for (int i = 0; i < teeth; ++i) {
        Tooth tooth;
        tooth.halfWidth = columns / (2 * teeth + 2) + static_cast<int>(noise.Next() % 20);
        tooth.centre = columns * (2 * i + 1) / (2 * teeth) + static_cast<int>(noise.Next() % 41) - 20;
        // rows must be at least 10, or the modulus is 0. With 1400 rows the crown starts at 140 to
        // 279 and the root ends at 1121 to 1260.
        tooth.crownTop = rows / 10 + static_cast<int>(noise.Next() % (rows / 10));
        tooth.rootEnd = rows - rows / 10 - static_cast<int>(noise.Next() % (rows / 10));
        shapes.push_back(tooth);
    }

    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(rows) * columns);
    for (int row = 0; row < rows; ++row) {
        const int background = 250 + 400 * row / rows;  // the exposure falls off across the sensor
        for (int column = 0; column < columns; ++column) {
            int layer = 0;
            // Where teeth overlap the higher layer wins, so pulp shows over enamel.
            for (const Tooth& tooth : shapes) layer = std::max(layer, ToothLayer(tooth, row, column));
            int value = layer == 1 ? 3000 : layer == 2 ? 1900 : background;
            value += static_cast<int>(noise.Next() % 161) - 80;
            pixels[static_cast<std::size_t>(row) * columns + column] =
                static_cast<std::uint16_t>(std::clamp(value, 0, static_cast<int>(kMaxPixelValue)));
        }
    }
    return pixels;
}

}  // namespace marvessa::sensorsim
