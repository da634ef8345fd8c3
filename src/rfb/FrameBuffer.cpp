#include "rfb/FrameBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quenmire::rfb {

namespace {

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

std::size_t FrameBuffer::byteCount(int width, int height) {
    if (width < 0 || height < 0) {
        throw FrameBufferError("a frame cannot be " + sizeText(width, height) + " pixels");
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (w != 0 && h > std::numeric_limits<std::size_t>::max() / 4 / w) {
        throw FrameBufferError("a frame of " + sizeText(width, height) + " pixels is too large");
    }
    return w * h * 4;
}

FrameBuffer::FrameBuffer() : width_(0), height_(0), rgba_(std::make_shared<const Bytes>()) {}

FrameBuffer::FrameBuffer(int width, int height, Bytes rgba)
    : FrameBuffer(width, height, std::make_shared<const Bytes>(std::move(rgba))) {}

FrameBuffer::FrameBuffer(int width, int height, Storage rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {
    const std::size_t needed = byteCount(width, height);
    const std::size_t given = rgba_ ? rgba_->size() : 0;
    if (given != needed) {
        throw FrameBufferError("a frame of " + sizeText(width, height) + " pixels needs " +
                               std::to_string(needed) + " bytes, not " + std::to_string(given));
    }
    if (!rgba_) rgba_ = std::make_shared<const Bytes>();
}

bool FrameBuffer::operator==(const FrameBuffer& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    return sharesStorage(other) || *rgba_ == *other.rgba_;
}

FrameBuffer FrameBuffer::fitted(int width, int height) const {
    if (width == width_ && height == height_) return *this;
    Bytes out(byteCount(width, height), 0);
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(width, width_)) * 4;
    const int rows = std::min(height, height_);
    if (rowBytes > 0) {
        for (int y = 0; y < rows; ++y) {
            std::memcpy(out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                        rgba_->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4,
                        rowBytes);
        }
    }
    return FrameBuffer(width, height, std::move(out));
}

} // namespace quenmire::rfb
