#pragma once

#include "rfb/PixelFormat.h"
#include "rfb/PixelValues.h"

#include <cstddef>
#include <cstdint>

namespace RemoteFramebufferServer {

// Writes pixels of a viewer's format into memory that the caller has already
// sized: the very bytes that PixelFormat::append gives, for the encoders'
// inner loops, which must not grow a vector pixel by pixel.
//
// A plain value, made once per rectangle; any thread may use its own.
class PixelWriter {
  public:
    explicit PixelWriter(const PixelFormat& format);

    // Bytes of one pixel on the wire: bitsPerPixel / 8.
    std::size_t pixelSize() const { return size_; }

    // The pixel value of a frame pixel, from its first three bytes.
    std::uint32_t value(const std::uint8_t* rgba) const { return values_.value(rgba[0], rgba[1], rgba[2]); }

    // The value of a 0x00RRGGBB colour.
    std::uint32_t valueOfColour(std::uint32_t colour) const {
        return values_.value(static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                             static_cast<std::uint8_t>(colour));
    }

    // Writes pixelSize() bytes of `value` at `at` and returns the end.
    std::uint8_t* write(std::uint32_t value, std::uint8_t* at) const {
        switch (size_) {
        case 0:
            return at;
        case 1:
            at[0] = static_cast<std::uint8_t>(value);
            return at + 1;
        case 2:
            at[bigEndian_ ? 1 : 0] = static_cast<std::uint8_t>(value);
            at[bigEndian_ ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
            return at + 2;
        case 4:
            at[bigEndian_ ? 3 : 0] = static_cast<std::uint8_t>(value);
            at[bigEndian_ ? 2 : 1] = static_cast<std::uint8_t>(value >> 8);
            at[bigEndian_ ? 1 : 2] = static_cast<std::uint8_t>(value >> 16);
            at[bigEndian_ ? 0 : 3] = static_cast<std::uint8_t>(value >> 24);
            return at + 4;
        default:
            return writeOther(value, at);
        }
    }

  private:
    // The sizes no viewer may ask for but PixelFormat::append still defines.
    std::uint8_t* writeOther(std::uint32_t value, std::uint8_t* at) const;

    PixelValues values_;
    std::size_t size_;
    bool bigEndian_;
};

} // namespace RemoteFramebufferServer
