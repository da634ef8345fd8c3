#pragma once

#include "rfb/FramePixel.h"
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

    // The pixel value of a frame pixel (FramePixel), from its colour bits.
    std::uint32_t value(std::uint32_t pixel) const {
        return values_.value(FramePixel::red(pixel), FramePixel::green(pixel), FramePixel::blue(pixel));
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
