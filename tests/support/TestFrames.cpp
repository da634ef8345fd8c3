#include "TestFrames.h"

#include <stdexcept>

namespace TestSupport {

using quenmire::rfb::FrameBuffer;

namespace {

std::size_t offsetOf(const FrameBuffer& frame, int x, int y) {
    if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the frame");
    }
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width()) +
            static_cast<std::size_t>(x)) *
           4;
}

} // namespace

FrameBuffer colourFrame(int width, int height, const std::vector<std::uint32_t>& colours) {
    FrameBuffer::Bytes rgba;
    rgba.reserve(colours.size() * 4);
    for (std::uint32_t c : colours) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c), 0xFF});
    }
    return FrameBuffer(width, height, std::move(rgba));
}

FrameBuffer solidFrame(int width, int height, Pixel pixel) {
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i + k] = pixel[k];
    }
    return FrameBuffer(width, height, std::move(bytes));
}

FrameBuffer patternFrame(int width, int height, std::uint8_t seed) {
    FrameBuffer::Bytes bytes;
    bytes.reserve(FrameBuffer::byteCount(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes.push_back(static_cast<std::uint8_t>(x));
            bytes.push_back(static_cast<std::uint8_t>(y));
            bytes.push_back(static_cast<std::uint8_t>(x + y + seed));
            bytes.push_back(255);
        }
    }
    return FrameBuffer(width, height, std::move(bytes));
}

FrameBuffer withPixel(const FrameBuffer& frame, int x, int y, Pixel pixel) {
    FrameBuffer::Bytes bytes = frame.rgba();
    const std::size_t at = offsetOf(frame, x, y);
    for (std::size_t k = 0; k < 4; ++k)
        bytes[at + k] = pixel[k];
    return FrameBuffer(frame.width(), frame.height(), std::move(bytes));
}

Pixel pixelAt(const FrameBuffer& frame, int x, int y) {
    const std::size_t at = offsetOf(frame, x, y);
    const auto& bytes = frame.rgba();
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

} // namespace TestSupport
