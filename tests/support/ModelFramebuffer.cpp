/*
 * Applies a server's update messages to an in-memory picture, as a viewer would, and compares the
 * result with the frame the server was given. decodeUpdate reads the message header, then each
 * rectangle's header and data in turn; decodeRect picks the decoder by encoding number. Rectangles
 * change the model in order, so a later one builds on the pixels, size and cursor left by those
 * before it. The differenceFrom methods convert frame pixels to the viewer's format and report the
 * first mismatch as text, with an empty string for a match.
 */
#include "ModelFramebuffer.h"

#include "rfb/FramePixel.h"

#include <algorithm>
#include <sstream>

namespace TestSupport {

using quenmire::rfb::CursorShape;
using quenmire::rfb::FrameBuffer;
using quenmire::rfb::PixelFormat;
using quenmire::rfb::Rect;
namespace FramePixel = quenmire::rfb::FramePixel;

namespace {

// The bits a pixel of `format` carries on the wire.
std::uint32_t wireMask(const PixelFormat& format) {
    const unsigned bits = format.bitsPerPixel / 8u * 8u;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own; 16 bits
    // give 0xFFFF.
    return bits >= 32 ? 0xFFFFFFFF : (std::uint32_t{1} << bits) - 1;
}

std::string hex(std::uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

} // namespace

// Builds the cursor straight from the RGBA shape, without the wire, so that it can be compared
// with what decodeCursor stored.
ModelCursor ModelCursor::expected(const CursorShape& shape, const PixelFormat& format) {
    ModelCursor cursor{shape.hotspotX(), shape.hotspotY(), shape.width(), shape.height(), {}, {}};
    // Mask rows are padded to whole bytes: a width of 9 takes 2 bytes.
    const std::size_t maskRow = (static_cast<std::size_t>(shape.width()) + 7) / 8;
    cursor.mask.assign(maskRow * static_cast<std::size_t>(shape.height()), 0);
    const auto& rgba = shape.rgba();
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(shape.width()) +
                                   static_cast<std::size_t>(x)) *
                                  4;
            cursor.pixels.push_back(format.value(rgba[i], rgba[i + 1], rgba[i + 2]) & wireMask(format));
            // The mask has one bit per pixel, so alpha is cut at 128: 127 leaves the pixel
            // transparent, 128 makes it opaque.
            if (rgba[i + 3] >= 128) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in the row's
                // second byte.
                cursor.mask[static_cast<std::size_t>(y) * maskRow + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return cursor;
}

ModelFramebuffer::ModelFramebuffer(int width, int height, PixelFormat format)
    : width_(width), height_(height), format_(format),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

ModelFramebuffer::~ModelFramebuffer() = default;

std::uint32_t ModelFramebuffer::pixel(int x, int y) const {
    // The check matters because a negative or too large x could otherwise index a pixel of another
    // row.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw DecodeError("no pixel there");
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

// Does no bounds check, unlike pixel(); callers must have checked the rectangle first.
std::uint32_t& ModelFramebuffer::at(int x, int y) {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

void ModelFramebuffer::fill(int x, int y, int w, int h, std::uint32_t value) {
    for (int j = y; j < y + h; ++j)
        std::fill_n(&at(x, j), w, value);
}

void ModelFramebuffer::checkInside(const RectHeader& header) const {
    // Only the right and bottom edges need a test, since coordinates read from the wire are
    // unsigned 16-bit values. They are held as int, so the sums cannot overflow. A rectangle that
    // ends exactly at the edge is allowed.
    if (header.x + header.width > width_ || header.y + header.height > height_) {
        throw DecodeError("a rectangle at (" + std::to_string(header.x) + ", " + std::to_string(header.y) +
                          ") of " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                          " reaches outside the " + std::to_string(width_) + "x" + std::to_string(height_) +
                          " framebuffer");
    }
}

RectHeader ModelFramebuffer::readRectHeader(ByteReader& reader) {
    RectHeader header;
    header.x = reader.u16();
    header.y = reader.u16();
    header.width = reader.u16();
    header.height = reader.u16();
    // Read as signed, because the pseudo-encodings have negative numbers, such as -239 for the
    // cursor.
    header.encoding = reader.s32();
    return header;
}

std::vector<RectHeader> ModelFramebuffer::decodeUpdate(ByteReader& reader) {
    if (const auto type = reader.u8(); type != 0) {
        throw DecodeError("expected a FramebufferUpdate (type 0), got type " + std::to_string(type));
    }
    // The padding byte is skipped whatever its value.
    reader.u8();
    const int count = reader.u16();
    std::vector<RectHeader> headers;
    for (int i = 0; i < count; ++i) {
        headers.push_back(readRectHeader(reader));
        // The data must be used up exactly here, as the next rectangle's header follows with no
        // length or marker between them.
        decodeRect(headers.back(), reader);
    }
    return headers;
}

void ModelFramebuffer::decodeRect(const RectHeader& header, ByteReader& reader) {
    switch (header.encoding) {
    case Encoding::raw:
        return decodeRaw(header, reader);
    case Encoding::copyRect:
        return decodeCopyRect(header, reader);
    case Encoding::hextile:
        return decodeHextile(header, reader);
    case Encoding::zrle:
        return decodeZRLE(header, reader);
    case Encoding::cursor:
        return decodeCursor(header, reader);
    case Encoding::pointerPosition:
        // The place is in the header's x and y, which the caller gets from decodeUpdate, so there
        // is no data to read and nothing in the model changes.
        if (header.width != 0 || header.height != 0) throw DecodeError("a pointer position with a size");
        return;
    case Encoding::desktopSize:
        // The old picture is dropped and every pixel becomes 0. Later rectangles, even in the same
        // update, are checked against the new size.
        width_ = header.width;
        height_ = header.height;
        pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        return;
    default:
        throw DecodeError("unknown encoding " + std::to_string(header.encoding));
    }
}

void ModelFramebuffer::decodeRaw(const RectHeader& header, ByteReader& reader) {
    checkInside(header);
    for (int y = header.y; y < header.y + header.height; ++y) {
        for (int x = header.x; x < header.x + header.width; ++x)
            at(x, y) = reader.pixel(format_);
    }
}

void ModelFramebuffer::decodeCopyRect(const RectHeader& header, ByteReader& reader) {
    checkInside(header);
    const int sourceX = reader.u16();
    const int sourceY = reader.u16();
    // The source must lie inside the framebuffer too. It has the target's size, and the encoding
    // of this temporary header is not looked at.
    checkInside(RectHeader{sourceX, sourceY, header.width, header.height, 0});
    // Through a copy, since the areas may overlap.
    std::vector<std::uint32_t> moved;
    for (int j = 0; j < header.height; ++j) {
        for (int i = 0; i < header.width; ++i)
            moved.push_back(at(sourceX + i, sourceY + j));
    }
    // Written back in the same row order as it was gathered, so one iterator is enough.
    auto next = moved.begin();
    for (int j = 0; j < header.height; ++j) {
        for (int i = 0; i < header.width; ++i)
            at(header.x + i, header.y + j) = *next++;
    }
}

void ModelFramebuffer::decodeCursor(const RectHeader& header, ByteReader& reader) {
    // For a cursor the header's x and y are the hotspot, not a place on the screen, so checkInside
    // does not apply.
    ModelCursor cursor{header.x, header.y, header.width, header.height, {}, {}};
    const std::size_t count =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    for (std::size_t i = 0; i < count; ++i)
        cursor.pixels.push_back(reader.pixel(format_));
    const auto mask = reader.take((static_cast<std::size_t>(header.width) + 7) / 8 *
                                  static_cast<std::size_t>(header.height));
    cursor.mask.assign(mask.begin(), mask.end());
    // Stored only once pixels and mask have both been read, so an exception on the way leaves the
    // earlier cursor in place.
    cursor_ = std::move(cursor);
}

std::uint32_t ModelFramebuffer::expectedValue(std::uint32_t pixel) const {
    // Masked to the bits sent on the wire, as ModelCursor::expected does.
    return format_.value(FramePixel::red(pixel), FramePixel::green(pixel), FramePixel::blue(pixel)) &
           wireMask(format_);
}

std::string ModelFramebuffer::differenceFrom(const FrameBuffer& frame, const Rect& area) const {
    // The area must fit both pictures, since their sizes may differ in this overload. An empty
    // area within bounds counts as a match.
    if (area.x < 0 || area.y < 0 || area.x + area.width > std::min(width_, frame.width()) ||
        area.y + area.height > std::min(height_, frame.height())) {
        return "the area lies outside the model or the frame";
    }
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            // The row stride is the frame's width, not the model's; pixel() below uses the model's
            // own stride.
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width()) +
                                   static_cast<std::size_t>(x)) *
                                  FramePixel::size;
            const std::uint32_t expected = expectedValue(FramePixel::read(frame.bytes().data() + i));
            if (pixel(x, y) != expected) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + hex(pixel(x, y)) +
                       ", expected " + hex(expected);
            }
        }
    }
    return "";
}

std::string ModelFramebuffer::differenceFrom(const FrameBuffer& frame) const {
    // Sizes are compared first, so that a missed resize is reported as such and not as a pixel
    // mismatch.
    if (frame.width() != width_ || frame.height() != height_) {
        return "the model is " + std::to_string(width_) + "x" + std::to_string(height_) + ", the frame " +
               std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    }
    return differenceFrom(frame, Rect{0, 0, width_, height_});
}

} // namespace TestSupport
