#pragma once

#include "rfb/PixelFormat.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quenmire::rfb {

// One pixel of a frame: a 32-bit word in this machine's byte order whose low
// three bytes are the colour, 0x00RRGGBB. It is what the usual X screen
// (depth 24 in 32-bit pixels) hands over, so that its capture copies rows,
// and it is the pixel value of the server's own format
// (PixelFormat::standard), so that the encoders send frame pixels to most
// viewers without converting them; other screens and other viewer formats
// convert once, at the capture or at the encoder.
//
// The top byte is no colour. The capture and the built-in pictures leave it
// zero, so that equal pictures have equal bytes for change detection, which
// compares whole words; the encoders never read it.
//
// Pure functions; any thread.
namespace FramePixel {

inline constexpr std::size_t size = 4;
inline constexpr std::uint32_t colourBits = 0x00FFFFFF;

constexpr std::uint32_t of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | std::uint32_t{blue};
}

constexpr std::uint8_t red(std::uint32_t pixel) {
    return static_cast<std::uint8_t>(pixel >> 16);
}
constexpr std::uint8_t green(std::uint32_t pixel) {
    return static_cast<std::uint8_t>(pixel >> 8);
}
constexpr std::uint8_t blue(std::uint32_t pixel) {
    return static_cast<std::uint8_t>(pixel);
}

// The pixel whose bytes start at `at` (any alignment).
inline std::uint32_t read(const std::uint8_t* at) {
    std::uint32_t pixel;
    std::memcpy(&pixel, at, size);
    return pixel;
}

inline void write(std::uint32_t pixel, std::uint8_t* at) {
    std::memcpy(at, &pixel, size);
}

// Whether `format` gives every colour the value of its frame pixel, so that
// an encoder may take a pixel's colour bits as its value.
constexpr bool valuesMatch(const PixelFormat& format) {
    return format.redMax == 255 && format.greenMax == 255 && format.blueMax == 255 && format.redShift == 16 &&
           format.greenShift == 8 && format.blueShift == 0;
}

// Whether `format`'s bytes on the wire are also the frame's bytes of each
// pixel, the top byte cleared, so that a row of pixels goes out as a copy.
constexpr bool bytesMatch(const PixelFormat& format) {
    return valuesMatch(format) && format.bitsPerPixel == 32 &&
           format.bigEndian == (std::endian::native == std::endian::big);
}

// Copies `count` pixels from `from` to `to` with their top byte cleared:
// their colours alone, which are also their bytes in any format that
// bytesMatch. The areas must not overlap.
void copyColours(const std::uint8_t* from, std::size_t count, std::uint8_t* to);

} // namespace FramePixel

} // namespace quenmire::rfb
