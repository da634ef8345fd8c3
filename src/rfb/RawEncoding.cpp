/*
 * Writes a rectangle of frame pixels to the end of `out` in the viewer's format. After the bounds
 * check the buffer grows once, and a single write pointer moves through the new part, row by row,
 * by copying or by converting each pixel.
 */
#include "rfb/RawEncoding.h"

#include "rfb/FramePixel.h"
#include "rfb/PixelWriter.h"
#include "rfb/RFBError.h"
#include "rfb/RectBounds.h"

namespace quenmire::rfb {

void appendRawRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                   const PixelFormat& format, std::vector<std::uint8_t>& out) {
    if (!rectInsideFrame(rect, frameWidth, pixels.size())) {
        throw RFBError::malformed("a Raw rectangle outside its frame's pixels");
    }
    const PixelWriter writer(format);
    const auto width = static_cast<std::size_t>(rect.width);
    const auto stride = static_cast<std::size_t>(frameWidth) * FramePixel::size;
    const std::size_t start = out.size();
    out.resize(start + width * static_cast<std::size_t>(rect.height) * writer.pixelSize());
    // Taken after the resize, which may move the storage.
    std::uint8_t* at = out.data() + start;
    const bool copies = FramePixel::bytesMatch(format);
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        // With four bytes per pixel, x = 2 and y = 1 in a frame 10 pixels wide start at byte 1 *
        // 40 + 2 * 4 = 48.
        const std::uint8_t* pixel = pixels.data() + static_cast<std::size_t>(y) * stride +
                                    static_cast<std::size_t>(rect.x) * FramePixel::size;
        if (copies) {
            FramePixel::copyColours(pixel, width, at);
            at += width * FramePixel::size;
            continue;
        }
        for (std::size_t i = 0; i < width; ++i, pixel += FramePixel::size)
            at = writer.write(writer.value(FramePixel::read(pixel)), at);
    }
}

} // namespace quenmire::rfb
