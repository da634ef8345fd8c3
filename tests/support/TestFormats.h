#pragma once

// Pixel formats that tests ask a session or an encoder for, named once here
// so that every test means the same format by the same name.

#include "rfb/PixelFormat.h"

#include <cstdint>

namespace TestFormats {

inline quenmire::rfb::PixelFormat trueColour(std::uint8_t bpp, std::uint8_t depth, bool bigEndian,
                                             std::uint16_t rMax, std::uint16_t gMax, std::uint16_t bMax,
                                             std::uint8_t rShift, std::uint8_t gShift, std::uint8_t bShift) {
    return {.bitsPerPixel = bpp,
            .depth = depth,
            .bigEndian = bigEndian,
            .trueColor = true,
            .redMax = rMax,
            .greenMax = gMax,
            .blueMax = bMax,
            .redShift = rShift,
            .greenShift = gShift,
            .blueShift = bShift};
}

inline const quenmire::rfb::PixelFormat rgb565BE = trueColour(16, 16, true, 31, 63, 31, 11, 5, 0);
inline const quenmire::rfb::PixelFormat rgb565LE = trueColour(16, 16, false, 31, 63, 31, 11, 5, 0);
inline const quenmire::rfb::PixelFormat bgr233 = trueColour(8, 8, false, 7, 7, 3, 0, 3, 6);
// Colours in the top three bytes: ZRLE sends them shifted down by 8.
inline const quenmire::rfb::PixelFormat rgbTopBigEndian = trueColour(32, 24, true, 255, 255, 255, 24, 16, 8);
// Depth 32: ZRLE sends all four bytes.
inline const quenmire::rfb::PixelFormat depth32BigEndian = trueColour(32, 32, true, 255, 255, 255, 16, 8, 0);
// The server's byte order with red and blue swapped: written with shifts
// like the standard format, but other ones.
inline const quenmire::rfb::PixelFormat bgr888 = trueColour(32, 24, false, 255, 255, 255, 0, 8, 16);

} // namespace TestFormats
