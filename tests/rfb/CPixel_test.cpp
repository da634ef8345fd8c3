/*
 * Checks how a pixel format is reduced to the bytes sent per pixel. The first test fixes the
 * derived byte count, shift and byte order for each format; the second writes one value through
 * those three settings and compares the exact bytes.
 */
#include "EncoderCases.h"

#include "rfb/CPixel.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

using quenmire::rfb::CPixel;
using quenmire::rfb::PixelFormat;
using Bytes = std::vector<std::uint8_t>;

TEST(CPixel, SizeAndShiftFollowTheFormat) {
    struct Case {
        const char* name;
        PixelFormat format;
        int byteCount;
        int shift;
    };
    // A 32-bit format shrinks to three bytes only when its colour bits all fit in the lower or the
    // upper three. Shifts 24, 8 and 0 touch both end bytes, so four stay; a shift of 40 lies
    // outside the value, and the other two channels fit in the low three.
    const Case cases[] = {
        {"standard", PixelFormat::standard, 3, 0},
        {"colours in the top bytes", TestFormats::rgbTopBigEndian, 3, 8},
        {"depth 32", TestFormats::depth32BigEndian, 4, 0},
        {"colours in the top and bottom bytes",
         TestFormats::trueColour(32, 24, false, 255, 255, 255, 24, 8, 0), 4, 0},
        {"a channel shifted past the value", TestFormats::trueColour(32, 24, false, 255, 255, 255, 40, 8, 0),
         3, 0},
        {"colour map", PixelFormat{.bitsPerPixel = 32, .depth = 24, .trueColor = false}, 4, 0},
        {"RGB565", TestFormats::rgb565BE, 2, 0},
        {"BGR233", TestFormats::bgr233, 1, 0},
    };
    for (const auto& c : cases) {
        const CPixel cpixel(c.format);
        EXPECT_EQ(cpixel.byteCount, c.byteCount) << c.name;
        EXPECT_EQ(cpixel.shift, c.shift) << c.name;
        EXPECT_EQ(cpixel.bigEndian, c.format.bigEndian) << c.name;
    }
}

TEST(CPixel, WritesInTheFormatsByteOrder) {
    struct Case {
        PixelFormat format;
        Bytes bytes;
    };
    // With shift 8, 0x00123456 becomes 0x1234 and is written as 00 12 34.
    const Case cases[] = {
        {PixelFormat::standard, {0x56, 0x34, 0x12}},
        {TestFormats::trueColour(32, 24, true, 255, 255, 255, 16, 8, 0), {0x12, 0x34, 0x56}},
        {TestFormats::rgbTopBigEndian, {0x00, 0x12, 0x34}},
        {TestFormats::depth32BigEndian, {0x00, 0x12, 0x34, 0x56}},
        {TestFormats::rgb565LE, {0x56, 0x34}},
        {TestFormats::bgr233, {0x56}},
    };
    for (const auto& c : cases) {
        const CPixel cpixel(c.format);
        Bytes written(static_cast<std::size_t>(cpixel.byteCount));
        cpixel.write(0x00123456, written.data());
        EXPECT_EQ(written, c.bytes);
    }
}
