/*
 * Builds frames whose byte count is checked against their size, compares them and resizes them.
 * The constructor from a vector delegates to the one from shared storage, so both pass the same
 * check. Resizing builds new storage unless the size is unchanged, and never writes to the old.
 */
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
    // Dividing instead of multiplying keeps the test itself from overflowing. With a 32-bit
    // size_t, 65536 × 16384 is refused, since 1073741823 / 65536 is 16383; the product would have
    // wrapped to 0.
    if (w != 0 && h > std::numeric_limits<std::size_t>::max() / 4 / w) {
        throw FrameBufferError("a frame of " + sizeText(width, height) + " pixels is too large");
    }
    return w * h * 4;
}

FrameBuffer::FrameBuffer() : width_(0), height_(0), bytes_(std::make_shared<const Bytes>()) {}

FrameBuffer::FrameBuffer(int width, int height, Bytes bytes)
    : FrameBuffer(width, height, std::make_shared<const Bytes>(std::move(bytes))) {}

FrameBuffer::FrameBuffer(int width, int height, Storage bytes)
    : width_(width), height_(height), bytes_(std::move(bytes)) {
    const std::size_t needed = byteCount(width, height);
    // Null storage counts as 0 bytes, so it passes only for a frame with a side of 0; it is then
    // replaced by an empty vector, because bytes() dereferences the pointer unchecked.
    const std::size_t given = bytes_ ? bytes_->size() : 0;
    if (given != needed) {
        throw FrameBufferError("a frame of " + sizeText(width, height) + " pixels needs " +
                               std::to_string(needed) + " bytes, not " + std::to_string(given));
    }
    if (!bytes_) bytes_ = std::make_shared<const Bytes>();
}

bool FrameBuffer::operator==(const FrameBuffer& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    return sharesStorage(other) || *bytes_ == *other.bytes_;
}

FrameBuffer FrameBuffer::fitted(int width, int height) const {
    if (width == width_ && height == height_) return *this;
    Bytes out(byteCount(width, height), 0);
    // A negative size has already thrown in byteCount, so this cast is sound. Fitting 4 × 2 to 3 ×
    // 5 copies 12 bytes from each of two rows and leaves three rows zero.
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(width, width_)) * 4;
    const int rows = std::min(height, height_);
    if (rowBytes > 0) {
        for (int y = 0; y < rows; ++y) {
            std::memcpy(out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                        bytes_->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4,
                        rowBytes);
        }
    }
    return FrameBuffer(width, height, std::move(out));
}

} // namespace quenmire::rfb
