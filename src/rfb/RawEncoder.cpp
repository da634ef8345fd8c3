/*
 * Hands each rectangle straight to appendRawRect and works out its size beforehand from the area
 * and the format's bytes per pixel.
 */
#include "rfb/RawEncoder.h"

#include "rfb/FramebufferUpdate.h"
#include "rfb/RawEncoding.h"

namespace quenmire::rfb {

std::int32_t RawEncoder::number() const {
    return FramebufferUpdate::rawEncoding;
}

void RawEncoder::appendRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                            const PixelFormat& format, std::vector<std::uint8_t>& out) {
    appendRawRect(pixels, frameWidth, rect, format, out);
}

std::size_t RawEncoder::rectBound(const Rect& rect, const PixelFormat& format) const {
    // Widened before multiplying, so the area is not formed in int; 1920 × 1080 at 32 bits gives
    // 8294400.
    return static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) *
           (format.bitsPerPixel / 8u);
}

} // namespace quenmire::rfb
