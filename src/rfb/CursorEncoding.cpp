/*
 * Appends cursor shape and pointer position rectangles to the end of an update's bytes, leaving
 * what is already there in place. A shape goes out as header, pixels, then mask, and the mask is
 * what carries its transparency.
 */
#include "rfb/CursorEncoding.h"

#include "rfb/BigEndian.h"
#include "rfb/Encodings.h"
#include "rfb/FramebufferUpdate.h"
#include "rfb/PixelWriter.h"

#include <algorithm>

namespace quenmire::rfb {

void appendCursorRect(const CursorShape& shape, const PixelFormat& format, std::vector<std::uint8_t>& out) {
    const PixelWriter writer(format);
    const auto width = static_cast<std::size_t>(shape.width());
    const auto height = static_cast<std::size_t>(shape.height());
    // Rounds up to whole bytes: a row 9 pixels wide takes 2.
    const std::size_t maskRow = (width + 7) / 8;
    out.reserve(out.size() + 12 + width * height * writer.pixelSize() + height * maskRow);

    BigEndian::append<std::uint16_t>(out, static_cast<std::uint16_t>(shape.hotspotX()));
    BigEndian::append<std::uint16_t>(out, static_cast<std::uint16_t>(shape.hotspotY()));
    BigEndian::append<std::uint16_t>(out, static_cast<std::uint16_t>(shape.width()));
    BigEndian::append<std::uint16_t>(out, static_cast<std::uint16_t>(shape.height()));
    // -239 as a big-endian 32-bit two's complement number.
    out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0x11});

    const std::uint8_t* rgba = shape.rgba().data();
    std::size_t at = out.size();
    out.resize(at + width * height * writer.pixelSize());
    // Taken only after the resize, which may move the buffer.
    std::uint8_t* pixel = out.data() + at;
    for (std::size_t i = 0; i < width * height; ++i)
        pixel = writer.write(writer.values().value(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]), pixel);

    at = out.size();
    out.resize(at + height * maskRow, 0);
    std::uint8_t* mask = out.data() + at;
    for (std::size_t y = 0; y < height; ++y, mask += maskRow) {
        for (std::size_t x = 0; x < width; ++x) {
            // Leftmost pixel in the highest bit: x = 10 sets 0x20 in the row's second byte.
            if (rgba[(y * width + x) * 4 + 3] >= 128)
                mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
}

void appendPointerPositionRect(PointerPlace place, std::vector<std::uint8_t>& out) {
    // Without the clamp a 16-bit field would wrap: 70,000 would arrive as 4,464.
    const Rect at{std::clamp(place.x, 0, 65535), std::clamp(place.y, 0, 65535), 0, 0};
    FramebufferUpdate::appendRectHeader(at, Encodings::pointerPositionNumber, out);
}

} // namespace quenmire::rfb
