/*
 * Builds cursor shapes from straight RGBA bytes or from premultiplied ARGB pixels, the second path
 * converting its pixels and then passing through the first. Input of the wrong size gives no
 * shape, while a hot spot outside the image is moved to its nearest edge.
 */
#include "rfb/CursorShape.h"

#include <algorithm>
#include <cstddef>

namespace quenmire::rfb {

std::optional<CursorShape> CursorShape::make(int width, int height, int hotspotX, int hotspotY,
                                             std::vector<std::uint8_t> rgba) {
    // Must come before the clamps below, which need width - 1 and height - 1 to be at least 0.
    if (width < 1 || width > largestSide || height < 1 || height > largestSide) return std::nullopt;
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return std::nullopt;
    }
    return CursorShape(width, height, std::clamp(hotspotX, 0, width - 1), std::clamp(hotspotY, 0, height - 1),
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)));
}

std::optional<CursorShape> CursorShape::fromPremultipliedARGB(std::span<const std::uint32_t> pixels,
                                                              int width, int height, int hotspotX,
                                                              int hotspotY) {
    // Zero passes here, unlike in make: an empty image becomes the invisible cursor.
    if (width < 0 || height < 0 || width > largestSide || height > largestSide) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Pixels beyond count are ignored.
    if (pixels.size() < count) return std::nullopt;
    if (count == 0) return invisible();

    std::vector<std::uint8_t> rgba;
    rgba.reserve(count * 4);
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint32_t pixel = pixels[index];
        const std::uint32_t a = pixel >> 24;
        // Also keeps the division below from dividing by zero.
        if (a == 0) {
            rgba.insert(rgba.end(), 4, 0);
            continue;
        }
        // Undo the premultiplication, rounding to the nearest value.
        for (int shift : {16, 8, 0}) {
            const std::uint32_t c = (pixel >> shift) & 0xFF;
            // With a = 128, c = 64 gives (16,320 + 64) / 128 = 128. A colour greater than its
            // alpha would pass 255, hence the cap.
            rgba.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)));
        }
        rgba.push_back(static_cast<std::uint8_t>(a));
    }
    return make(width, height, hotspotX, hotspotY, std::move(rgba));
}

// One fully transparent pixel, since a shape has no zero size.
CursorShape CursorShape::invisible() {
    return CursorShape(1, 1, 0, 0, std::make_shared<const std::vector<std::uint8_t>>(4, 0));
}

} // namespace quenmire::rfb
