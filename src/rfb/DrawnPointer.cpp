/*
 * Blends a pointer image into a frame in software. The shape's rectangle is first clipped to the
 * picture, then a new frame of just that clipped size is filled pixel by pixel, so the picture's
 * shared bytes stay untouched. A separate function cuts one rectangle out of a list, leaving
 * pieces that do not reach into it.
 */
#include "rfb/DrawnPointer.h"

#include "rfb/FramePixel.h"
#include "rfb/RectBounds.h"

#include <cstddef>
#include <cstdint>

namespace quenmire::rfb {

Rect DrawnPointer::area(int width, int height) const {
    // With the place at (2, 3), the hot spot at (5, 5) and a 16 × 16 shape, this starts at (-3,
    // -2), and the clipped area is 13 × 14 at (0, 0).
    const Rect covered{place.x - shape.hotspotX(), place.y - shape.hotspotY(), shape.width(), shape.height()};
    return overlap(covered, Rect{0, 0, width, height});
}

FrameBuffer DrawnPointer::over(const FrameBuffer& picture) const {
    const Rect drawn = area(picture.width(), picture.height());
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(drawn.width, drawn.height));
    const std::uint8_t* from = picture.bytes().data();
    const std::uint8_t* image = shape.rgba().data();
    // The shape's corner before clipping, possibly negative. Subtracting it from x and y finds the
    // shape's own pixel: with `left` at -3, picture column 0 takes shape column 3.
    const int left = place.x - shape.hotspotX();
    const int top = place.y - shape.hotspotY();
    std::uint8_t* to = bytes.data();
    const auto blend = [](std::uint8_t pen, std::uint8_t under, unsigned alpha) {
        // Adding 127 rounds to the nearest value; alpha 0 gives exactly `under` and 255 exactly
        // `pen`. Pen 200 over 100 at alpha 128 gives 38427 / 255 = 150.
        return static_cast<std::uint8_t>((pen * alpha + under * (255 - alpha) + 127) / 255);
    };
    for (int row = 0; row < drawn.height; ++row) {
        const int y = drawn.y + row;
        for (int column = 0; column < drawn.width; ++column) {
            const int x = drawn.x + column;
            const std::uint32_t under = FramePixel::read(
                from + (static_cast<std::size_t>(y) * picture.width() + x) * FramePixel::size);
            // The shape's own pixels are red, green, blue and alpha bytes.
            const std::uint8_t* pen =
                image + (static_cast<std::size_t>(y - top) * shape.width() + (x - left)) * 4;
            const unsigned alpha = pen[3];
            const std::uint32_t colour = FramePixel::of(blend(pen[0], FramePixel::red(under), alpha),
                                                        blend(pen[1], FramePixel::green(under), alpha),
                                                        blend(pen[2], FramePixel::blue(under), alpha));
            // The top byte is the picture's: only change detection reads it.
            FramePixel::write(colour | (under & ~FramePixel::colourBits), to);
            to += FramePixel::size;
        }
    }
    return FrameBuffer(drawn.width, drawn.height, std::move(bytes));
}

std::vector<Rect> outside(const std::vector<Rect>& rects, const Rect& hole) {
    std::vector<Rect> left;
    left.reserve(rects.size());
    for (const Rect& rect : rects) {
        const Rect cut = overlap(rect, hole);
        if (cut.width <= 0 || cut.height <= 0) {
            left.push_back(rect);
            continue;
        }
        const int right = rect.x + rect.width, bottom = rect.y + rect.height;
        const int cutRight = cut.x + cut.width, cutBottom = cut.y + cut.height;
        // The bands above and below take the full width, those beside only the cut's height, so
        // none overlap. A 10 × 10 rectangle at (0, 0) with a 2 × 2 hole at (4, 4) leaves 40 + 8 +
        // 8 + 40 = 96 pixels.
        if (cut.y > rect.y) left.push_back({rect.x, rect.y, rect.width, cut.y - rect.y});
        if (cut.x > rect.x) left.push_back({rect.x, cut.y, cut.x - rect.x, cut.height});
        if (cutRight < right) left.push_back({cutRight, cut.y, right - cutRight, cut.height});
        if (cutBottom < bottom) left.push_back({rect.x, cutBottom, rect.width, bottom - cutBottom});
    }
    return left;
}

} // namespace quenmire::rfb
