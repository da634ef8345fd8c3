#pragma once

#include "rfb/PixelBytes.h"
#include "rfb/PixelFormat.h"
#include "rfb/PixelValues.h"

#include <cstddef>
#include <cstdint>

namespace quenmire::rfb {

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

    const PixelValues& values() const { return values_; }
    bool bigEndian() const { return bigEndian_; }

    // Writes pixelSize() bytes of `value` at `at` and returns the end.
    std::uint8_t* write(std::uint32_t value, std::uint8_t* at) const {
        return PixelBytes::write(value, size_, bigEndian_, at);
    }

  private:
    PixelValues values_;
    std::size_t size_;
    bool bigEndian_;
};

} // namespace quenmire::rfb
