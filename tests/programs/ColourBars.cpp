/*
 * Recognises the colour-bar picture from its pixels alone. It first requires each row to equal the
 * top one, then tries every column as the band's left edge and compares that row exactly with the
 * bars as they would look there.
 */
#include "ColourBars.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ProgramTests::ColourBars {

namespace {

using RGB = std::array<std::uint8_t, 3>;

constexpr RGB white{255, 255, 255};
constexpr std::array<RGB, 8> bars{{
    {255, 255, 255},
    {255, 255, 0},
    {0, 255, 255},
    {0, 255, 0},
    {255, 0, 255},
    {255, 0, 0},
    {0, 0, 255},
    {20, 20, 20},
}};

RGB at(const Picture& picture, int x, int y) {
    std::size_t i = (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 3;
    return {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]};
}

} // namespace

std::vector<int> bandStarts(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return {};
    for (int y = 1; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (at(picture, x, y) != at(picture, x, 0)) return {};

    int band = picture.width < 160 ? 4 : picture.width / 40;
    // Keeps the division below from being by zero. At width 325 a bar is 40 columns, so column 324
    // gives 8 and is held to the last bar, 7.
    int barWidth = picture.width < 8 ? 1 : picture.width / 8;
    std::vector<RGB> row(std::size_t(picture.width));
    std::vector<RGB> plain(std::size_t(picture.width));
    for (int x = 0; x < picture.width; ++x) {
        row[std::size_t(x)] = at(picture, x, 0);
        plain[std::size_t(x)] = bars[std::size_t(std::min(x / barWidth, 7))];
    }
    std::vector<int> starts;
    for (int sweep = 0; sweep < picture.width; ++sweep) {
        bool matches = true;
        for (int x = 0; x < picture.width && matches; ++x) {
            // A band near the right edge is cut off, not wrapped: at width 320, sweep 316 whitens
            // only columns 316 to 319.
            bool inBand = x >= sweep && x < sweep + band;
            matches = row[std::size_t(x)] == (inBand ? white : plain[std::size_t(x)]);
        }
        if (matches) starts.push_back(sweep);
    }
    return starts;
}

} // namespace ProgramTests::ColourBars
