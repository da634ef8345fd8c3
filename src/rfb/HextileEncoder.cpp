/*
 * Cuts a rectangle into tiles and passes them, left to right and top to bottom, through one
 * HextileTileEncoder, which picks each tile's form and appends its bytes. Space for the worst case
 * is reserved first. The subrectangle function exposes the same encoder's cover step on its own.
 */
#include "rfb/HextileEncoder.h"

#include "rfb/FramebufferUpdate.h"
#include "rfb/HextileTileEncoder.h"
#include "rfb/RFBError.h"
#include "rfb/RectBounds.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quenmire::rfb {

namespace {

constexpr int tileSide = HextileTileEncoder::tileSide;

} // namespace

std::vector<HextileSub> hextileSubrectangles(std::span<const std::uint32_t> colours, int width, int height,
                                             std::uint32_t background) {
    if (width < 0 || height < 0 || width > tileSide || height > tileSide) {
        throw std::invalid_argument("a Hextile tile is at most 16 x 16 pixels");
    }
    // The product is at most 256 here, as the sides were checked first.
    if (colours.size() < static_cast<std::size_t>(width * height)) {
        throw std::invalid_argument("a Hextile tile needs a colour for each of its pixels");
    }
    // Each subrectangle covers at least one pixel no other covers, so one entry per pixel is
    // enough; the list is then cut to the count returned.
    std::vector<HextileSub> subs(HextileTileEncoder::tilePixels);
    const auto encoder = std::make_unique<HextileTileEncoder>(PixelFormat::standard);
    subs.resize(static_cast<std::size_t>(
        encoder->subrectangles(colours.data(), width, height, background, subs.data())));
    return subs;
}

std::size_t hextileRectBound(const Rect& rect, const PixelFormat& format) {
    // Partial tiles count as whole: 40 x 20 pixels make 3 x 2 = 6 tiles, so at 32 bits the bound
    // is 6 + 3200 = 3206 bytes.
    const std::size_t tiles = static_cast<std::size_t>((rect.width + tileSide - 1) / tileSide) *
                              static_cast<std::size_t>((rect.height + tileSide - 1) / tileSide);
    return tiles + static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) *
                       (format.bitsPerPixel / 8u);
}

void appendHextileRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                       const PixelFormat& format, std::vector<std::uint8_t>& out) {
    // The pointer arithmetic below relies on this check.
    if (!rectInsideFrame(rect, frameWidth, pixels.size())) {
        throw RFBError::malformed("a Hextile rectangle outside its frame's pixels");
    }
    if (rect.width == 0 || rect.height == 0) return;

    // One encoder serves the whole rectangle, since a tile may reuse the colours an earlier one
    // sent; a new one starts with none remembered.
    const auto encoder = std::make_unique<HextileTileEncoder>(format);
    const auto stride = static_cast<std::size_t>(frameWidth) * 4;

    // Room for every tile sent raw, so that appending never reallocates.
    const std::size_t largest = hextileRectBound(rect, format);
    // At least doubling keeps a message of many small rectangles from being copied again for each
    // of them.
    if (out.capacity() - out.size() < largest)
        out.reserve(std::max(out.size() + largest, 2 * out.capacity()));

    for (int ty = 0; ty < rect.height; ty += tileSide) {
        const int th = std::min(tileSide, rect.height - ty);
        for (int tx = 0; tx < rect.width; tx += tileSide) {
            // Tiles at the right edge may be narrower: a width of 40 gives 16, 16 and 8.
            const int tw = std::min(tileSide, rect.width - tx);
            // The rows of the tile after next are fetched while these two
            // are encoded: a tile's 16 rows lie a frame row apart, too far
            // for the processor to see the pattern on its own in time.
            if (tx + 3 * tileSide <= rect.width) {
                // The condition keeps the fetched tile whole and inside the rectangle: at width
                // 64, only tx 0 and 16 fetch ahead.
                const std::uint8_t* ahead = pixels.data() + static_cast<std::size_t>(rect.y + ty) * stride +
                                            static_cast<std::size_t>(rect.x + tx + 2 * tileSide) * 4;
                for (int j = 0; j < th; ++j, ahead += stride) {
                    __builtin_prefetch(ahead);
                    // A row of 64 bytes may straddle two cache lines, so its last byte is fetched
                    // too.
                    __builtin_prefetch(ahead + 4 * tileSide - 1);
                }
            }
            // Rows are a whole frame row apart, so the stride comes from the frame's width, not
            // the rectangle's.
            encoder->load(pixels.data() + static_cast<std::size_t>(rect.y + ty) * stride +
                              static_cast<std::size_t>(rect.x + tx) * 4,
                          stride, tw, th);
            encoder->encode(out);
        }
    }
}

std::int32_t HextileEncoder::number() const {
    return FramebufferUpdate::hextileEncoding;
}

void HextileEncoder::appendRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                                const PixelFormat& format, std::vector<std::uint8_t>& out) {
    appendHextileRect(pixels, frameWidth, rect, format, out);
}

std::size_t HextileEncoder::rectBound(const Rect& rect, const PixelFormat& format) const {
    return hextileRectBound(rect, format);
}

} // namespace quenmire::rfb
