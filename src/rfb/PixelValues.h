#pragma once

#include "rfb/PixelFormat.h"

#include <array>
#include <cstdint>

namespace quenmire::rfb {

// A viewer format's pixel value for every 8-bit channel value, so that
// turning a colour into a pixel value costs three table reads instead of
// three divisions: value(r, g, b) equals PixelFormat::value(r, g, b).
//
// A plain value, built once per rectangle or per format change; any thread
// may read its own copy.
struct PixelValues {
    explicit PixelValues(const PixelFormat& format);

    std::uint32_t value(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
        return red[r] | green[g] | blue[b];
    }

    // red[v] is PixelFormat::value(v, 0, 0), and likewise for green and blue.
    std::array<std::uint32_t, 256> red{};
    std::array<std::uint32_t, 256> green{};
    std::array<std::uint32_t, 256> blue{};

    bool operator==(const PixelValues&) const = default;
};

} // namespace quenmire::rfb
