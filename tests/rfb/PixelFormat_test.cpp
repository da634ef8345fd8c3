/*
 * Pins down the 16-byte wire form of a pixel format and the arithmetic that turns an 8-bit RGB
 * colour into pixel bytes. Parsing accepts whatever values the fields hold, and a separate query
 * says why a format cannot be served. The value is therefore tested for extreme maxima, shifts and
 * sizes as well: each channel is scaled to its maximum and shifted into a 32-bit value, which is
 * then written in the format's byte order.
 */
#include "TestFormats.h"
#include "rfb/PixelFormat.h"

#include <gtest/gtest.h>

#include <array>

using namespace quenmire::rfb;

using quenmire::rfb::PixelFormat;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A true-colour format whose depth follows its size: 24 for 32-bit pixels.
PixelFormat trueColour(std::uint8_t bpp, bool bigEndian, std::uint16_t rMax, std::uint16_t gMax,
                       std::uint16_t bMax, std::uint8_t rShift, std::uint8_t gShift, std::uint8_t bShift) {
    return TestFormats::trueColour(bpp, bpp == 32 ? std::uint8_t{24} : bpp, bigEndian, rMax, gMax, bMax,
                                   rShift, gShift, bShift);
}

using TestFormats::bgr233;
using TestFormats::rgb565BE;
using TestFormats::rgb565LE;

} // namespace

// The bytes are 32 bits per pixel, depth 24, little-endian, true colour, three big-endian 16-bit
// maxima of 255, the shifts 16, 8 and 0, and three bytes of padding.
TEST(PixelFormat, StandardWireForm) {
    EXPECT_EQ(PixelFormat::standard.serialized(), (Bytes{0x20, 0x18, 0x00, 0x01, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                                         0xFF, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00}));
}

TEST(PixelFormat, WireFormRoundTrips) {
    // Shifts of 255 and 32, a maximum of 0 and a palette format all have to survive, since parsing
    // keeps such values instead of rejecting or correcting them.
    const PixelFormat formats[] = {
        PixelFormat::standard,
        rgb565BE,
        bgr233,
        trueColour(32, true, 65535, 0, 1, 255, 32, 7),
        PixelFormat{.bitsPerPixel = 8, .depth = 8, .bigEndian = false, .trueColor = false},
    };
    for (const auto& format : formats) {
        auto wire = format.serialized();
        ASSERT_EQ(wire.size(), 16u);
        EXPECT_EQ(PixelFormat::parsing(wire), format);
    }
}

TEST(PixelFormat, ParsingNeedsExactly16BytesAndIgnoresPadding) {
    Bytes wire = rgb565BE.serialized();
    // One byte short, one byte long and empty all fail; a caller with a longer message must cut
    // out the 16 bytes itself, as the last step does.
    EXPECT_FALSE(PixelFormat::parsing(std::span(wire).first(15)));
    Bytes longer = wire;
    longer.push_back(0);
    EXPECT_FALSE(PixelFormat::parsing(longer));
    EXPECT_FALSE(PixelFormat::parsing({}));

    // A run inside a larger message, with odd flag bytes and padding.
    Bytes message = {0x00, 0xAA, 0xBB, 0xCC};
    // Both flag bytes are 0x80 and must read as true, not only the value 1. The result compares
    // equal to rgb565BE, so neither the odd flags nor the padding DE AD FF are kept.
    Bytes body = {0x10, 0x10, 0x80, 0x80, 0x00, 0x1F, 0x00, 0x3F,
                  0x00, 0x1F, 0x0B, 0x05, 0x00, 0xDE, 0xAD, 0xFF};
    message.insert(message.end(), body.begin(), body.end());
    EXPECT_EQ(PixelFormat::parsing(std::span(message).subspan(4)), rgb565BE);
}

TEST(PixelFormat, UnsupportedReasons) {
    struct Case {
        std::uint8_t bitsPerPixel;
        bool trueColor;
        std::optional<std::string> reason;
    };
    const std::string palette = "colour-map (palette) pixel formats are not supported";
    // Size is judged before colour type: 24 bits without true colour reports the size, not the
    // palette.
    const Case cases[] = {
        {24, true, "unsupported bits-per-pixel 24 (RFB allows 8, 16 or 32)"},
        {24, false, "unsupported bits-per-pixel 24 (RFB allows 8, 16 or 32)"},
        {0, true, "unsupported bits-per-pixel 0 (RFB allows 8, 16 or 32)"},
        {64, true, "unsupported bits-per-pixel 64 (RFB allows 8, 16 or 32)"},
        {8, false, palette},
        {32, false, palette},
        {8, true, std::nullopt},
        {16, true, std::nullopt},
        {32, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The depth of 3 matches none of the sizes, which shows that depth alone never makes these
        // formats unsupported.
        PixelFormat format{.bitsPerPixel = c.bitsPerPixel,
                           .depth = 3,
                           .trueColor = c.trueColor,
                           .redMax = 1,
                           .greenMax = 1,
                           .blueMax = 1};
        // The cast makes the size print as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(format.unsupportedReason(), c.reason) << int(c.bitsPerPixel) << " " << c.trueColor;
    }
}

TEST(PixelFormat, PixelValuesAndBytes) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::array<std::uint8_t, 3> rgb;
        std::uint32_t value;
        Bytes bytes;
    };
    // Scaling divides by 255 and drops the fraction. For 565 and {200, 100, 50}, red is 200 * 31 /
    // 255 = 24, green is 100 * 63 / 255 = 24 (24.7 cut down) and blue is 6, so the value is 24 <<
    // 11 | 24 << 5 | 6 = 0xC306. Sizes under 8 bits have a value but write no bytes. Sizes over 32
    // bits pad with zeros on the high side: in front for big-endian, behind for little-endian.
    const Case cases[] = {
        {"standard", PixelFormat::standard, {0x12, 0x34, 0x56}, 0x00123456, {0x56, 0x34, 0x12, 0x00}},
        {"standard big-endian",
         trueColour(32, true, 255, 255, 255, 16, 8, 0),
         {0x12, 0x34, 0x56},
         0x00123456,
         {0x00, 0x12, 0x34, 0x56}},
        {"565 big-endian", rgb565BE, {200, 100, 50}, 0xC306, {0xC3, 0x06}},
        {"565 little-endian", rgb565LE, {200, 100, 50}, 0xC306, {0x06, 0xC3}},
        {"565 white", rgb565BE, {255, 255, 255}, 0xFFFF, {0xFF, 0xFF}},
        {"332 white", bgr233, {255, 255, 255}, 0xFF, {0xFF}},
        {"332 white big-endian", trueColour(8, true, 7, 7, 3, 0, 3, 6), {255, 255, 255}, 0xFF, {0xFF}},
        {"332 black", bgr233, {0, 0, 0}, 0x00, {0x00}},
        // A shift of 32 or more drops that channel, whatever else is asked.
        {"shift 32",
         trueColour(32, false, 255, 255, 255, 32, 8, 0),
         {0xFF, 0x34, 0x56},
         0x3456,
         {0x56, 0x34, 0x00, 0x00}},
        {"shift 255",
         trueColour(32, false, 255, 255, 255, 255, 255, 255),
         {0xFF, 0xFF, 0xFF},
         0,
         {0, 0, 0, 0}},
        {"shift 31",
         trueColour(32, true, 1, 0, 0, 31, 0, 0),
         {0xFF, 0xFF, 0xFF},
         0x80000000,
         {0x80, 0x00, 0x00, 0x00}},
        {"maximum 0",
         trueColour(32, false, 0, 255, 0, 16, 8, 0),
         {0xFF, 0x80, 0xFF},
         0x8000,
         {0x00, 0x80, 0x00, 0x00}},
        {"maximum 65535",
         trueColour(32, false, 65535, 0, 0, 0, 0, 0),
         {0xFF, 0, 0},
         0xFFFF,
         {0xFF, 0xFF, 0x00, 0x00}},
        {"below 8 bits", trueColour(4, false, 1, 1, 1, 0, 1, 2), {255, 255, 255}, 0x7, {}},
        {"24 bits big-endian", trueColour(24, true, 255, 255, 255, 16, 8, 0), {1, 2, 3}, 0x010203, {1, 2, 3}},
        {"24 bits little-endian",
         trueColour(24, false, 255, 255, 255, 16, 8, 0),
         {1, 2, 3},
         0x010203,
         {3, 2, 1}},
        {"48 bits big-endian",
         trueColour(48, true, 255, 255, 255, 16, 8, 0),
         {1, 2, 3},
         0x010203,
         {0, 0, 0x00, 0x01, 0x02, 0x03}},
        {"48 bits little-endian",
         trueColour(48, false, 255, 255, 255, 16, 8, 0),
         {1, 2, 3},
         0x010203,
         {0x03, 0x02, 0x01, 0x00, 0, 0}},
    };
    for (const auto& c : cases) {
        auto [r, g, b] = c.rgb;
        EXPECT_EQ(c.format.value(r, g, b), c.value) << c.name;
        // The leading 0xEE shows that append adds after what the buffer already holds.
        Bytes out = {0xEE};
        c.format.append(r, g, b, out);
        Bytes expected = {0xEE};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST(PixelFormat, UsedBits) {
    struct Case {
        PixelFormat format;
        std::uint32_t bits;
    };
    // The result is each maximum moved to its shift, joined together. In the fourth case red gives
    // 65535 << 16 = 0xFFFF0000, green has a maximum of 0, and blue's shift of 32 drops it. In the
    // last, only green's shift of 24 stays below 32.
    const Case cases[] = {
        {PixelFormat::standard, 0x00FFFFFF},
        {rgb565BE, 0xFFFF},
        {bgr233, 0xFF},
        {trueColour(32, false, 65535, 0, 1, 16, 0, 32), 0xFFFF0000},
        {trueColour(32, false, 255, 255, 255, 40, 24, 200), 0xFF000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format.usedBits(), c.bits);
}
