#include "rfb/PixelWriter.h"

namespace RemoteFramebufferServer {

PixelWriter::PixelWriter(const PixelFormat& format)
    : values_(format), size_(format.bitsPerPixel / 8u), bigEndian_(format.bigEndian) {}

std::uint8_t* PixelWriter::writeOther(std::uint32_t value, std::uint8_t* at) const {
    // Significance of byte i counted from the least significant; bytes past
    // the value's four are zero.
    const auto byte = [value](std::size_t significance) {
        return significance >= 4 ? std::uint8_t{0} : static_cast<std::uint8_t>(value >> (8 * significance));
    };
    for (std::size_t i = 0; i < size_; ++i)
        at[i] = byte(bigEndian_ ? size_ - 1 - i : i);
    return at + size_;
}

} // namespace RemoteFramebufferServer
