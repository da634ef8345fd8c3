/*
 * Builds small frames for tests and reads single pixels back. Colours pass through one 32-bit
 * frame value: framePixel packs a Pixel into it, FramePixel::write stores it, and pixelAt unpacks
 * it again. The builders fill a byte buffer and move it into a new FrameBuffer, and offsetOf
 * guards the functions that take a position.
 */
#include "TestFrames.h"

#include "rfb/FramePixel.h"

#include <stdexcept>

namespace TestSupport {

using quenmire::rfb::FrameBuffer;
namespace FramePixel = quenmire::rfb::FramePixel;

namespace {

// Pixel (3, 2) of a frame 10 wide is number 2 * 10 + 3 = 23, times the pixel size. The check comes
// first because a negative coordinate cast to an unsigned type would become a huge offset.
std::size_t offsetOf(const FrameBuffer& frame, int x, int y) {
    if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the frame");
    }
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width()) +
            static_cast<std::size_t>(x)) *
           FramePixel::size;
}

} // namespace

std::uint32_t framePixel(Pixel pixel) {
    // The fourth byte is widened before the shift, as 0x80 or more shifted by 24 would not fit a
    // signed int. A value of 0x44 adds 0x44000000.
    return FramePixel::of(pixel[0], pixel[1], pixel[2]) | std::uint32_t{pixel[3]} << 24;
}

FrameBuffer colourFrame(int width, int height, const std::vector<std::uint32_t>& colours) {
    // The list alone sets the buffer's size, so it must hold width * height colours to match the
    // frame.
    FrameBuffer::Bytes bytes(colours.size() * FramePixel::size);
    for (std::size_t i = 0; i < colours.size(); ++i)
        FramePixel::write(colours[i], bytes.data() + i * FramePixel::size);
    return FrameBuffer(width, height, std::move(bytes));
}

FrameBuffer solidFrame(int width, int height, Pixel pixel) {
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    const std::uint32_t value = framePixel(pixel);
    for (std::size_t i = 0; i < bytes.size(); i += FramePixel::size)
        FramePixel::write(value, bytes.data() + i);
    return FrameBuffer(width, height, std::move(bytes));
}

// With seed 5, pixel (3, 2) is red 3, green 2, blue 10. The bytes wrap at 256, so the pattern
// repeats every 256 columns and rows.
FrameBuffer patternFrame(int width, int height, std::uint8_t seed) {
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    std::uint8_t* at = bytes.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, at += FramePixel::size) {
            FramePixel::write(FramePixel::of(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                             static_cast<std::uint8_t>(x + y + seed)),
                              at);
        }
    }
    return FrameBuffer(width, height, std::move(bytes));
}

FrameBuffer withPixel(const FrameBuffer& frame, int x, int y, Pixel pixel) {
    FrameBuffer::Bytes bytes = frame.bytes();
    // offsetOf throws before anything is written when the position is outside the frame.
    FramePixel::write(framePixel(pixel), bytes.data() + offsetOf(frame, x, y));
    return FrameBuffer(frame.width(), frame.height(), std::move(bytes));
}

Pixel pixelAt(const FrameBuffer& frame, int x, int y) {
    const std::uint32_t value = FramePixel::read(frame.bytes().data() + offsetOf(frame, x, y));
    return {FramePixel::red(value), FramePixel::green(value), FramePixel::blue(value),
            static_cast<std::uint8_t>(value >> 24)};
}

} // namespace TestSupport
