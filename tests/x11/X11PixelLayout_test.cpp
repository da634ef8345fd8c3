/*
 * Checks how raw screen pixels become 32-bit frame pixels, which hold red, green and blue as
 * 0xRRGGBB. make turns a visual class, a pixel size, a byte order and three channel masks into a
 * layout or throws an X11Error, and convert then applies that layout row by row. The tests cover
 * single pixels, refused layouts, rows with strides wider than their pixels, and the way back from
 * a widened pixel to the screen's own value.
 */
#include "x11/X11Error.h"
#include "x11/X11PixelLayout.h"

#include "rfb/FramePixel.h"
#include "rfb/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace {

using namespace quenmire::x11;
namespace FramePixel = quenmire::rfb::FramePixel;

constexpr int trueColor = 4;
constexpr int pseudoColor = 3;

// The frame pixel of one screen pixel.
std::uint32_t converted(const X11PixelLayout& layout, std::vector<std::uint8_t> pixel) {
    std::array<std::uint8_t, 4> out{};
    // One row of one pixel, so the source stride is simply the pixel's own length: 2, 3 or 4 bytes
    // depending on the case.
    layout.convert(pixel.data(), pixel.size(), 1, 1, out.data(), 4);
    return FramePixel::read(out.data());
}

// Frame pixels as the bytes a frame holds them in.
std::vector<std::uint8_t> frameBytes(const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> bytes(pixels.size() * FramePixel::size);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        FramePixel::write(pixels[i], bytes.data() + i * FramePixel::size);
    return bytes;
}

TEST(X11PixelLayout, ReadsEachChannelThroughItsMask) {
    struct Case {
        const char* what;
        int bits;
        bool mostSignificantFirst;
        std::array<std::uint32_t, 3> masks;
        std::vector<std::uint8_t> pixel;
        std::uint32_t framePixel;
    };
    // Narrow channels are widened to the full 8 bits. The half scale bytes 10 84 form 0x8410, with
    // red 16 of 31, green 32 of 63 and blue 16 of 31, which become 0x84, 0x82 and 0x84. Wide
    // channels lose their low bits: ff 03 00 20 forms 0x200003ff, whose red 0x200 of 0x3ff becomes
    // 0x80 and whose blue 0x3ff becomes 0xff.
    const std::vector<Case> cases{
        {"32-bit, least significant byte first",
         32,
         false,
         {0xff0000, 0xff00, 0xff},
         {0x30, 0x20, 0x10, 0x00},
         0x102030},
        {"32-bit, least significant byte first, padding set",
         32,
         false,
         {0xff0000, 0xff00, 0xff},
         {0x30, 0x20, 0x10, 0xff},
         0x102030},
        {"32-bit, most significant byte first",
         32,
         true,
         {0xff0000, 0xff00, 0xff},
         {0x00, 0x10, 0x20, 0x30},
         0x102030},
        {"32-bit, most significant byte first, padding set",
         32,
         true,
         {0xff0000, 0xff00, 0xff},
         {0xff, 0x10, 0x20, 0x30},
         0x102030},
        {"32-bit, blue high", 32, false, {0xff, 0xff00, 0xff0000}, {0x10, 0x20, 0x30, 0x00}, 0x102030},
        {"24-bit packed", 24, false, {0xff0000, 0xff00, 0xff}, {0x03, 0x02, 0x01}, 0x010203},
        {"16-bit 565, full scale", 16, false, {0xf800, 0x07e0, 0x001f}, {0xff, 0xff}, 0xffffff},
        {"16-bit 565, half scale", 16, false, {0xf800, 0x07e0, 0x001f}, {0x10, 0x84}, 0x848284},
        {"16-bit 555, red only", 16, true, {0x7c00, 0x03e0, 0x001f}, {0x7c, 0x00}, 0xff0000},
        {"30-bit channels keep their top bits",
         32,
         false,
         {0x3ff00000, 0xffc00, 0x3ff},
         {0xff, 0x03, 0x00, 0x20},
         0x8000ff},
    };
    for (const Case& c : cases) {
        const auto layout = X11PixelLayout::make(trueColor, c.bits, c.mostSignificantFirst, c.masks[0],
                                                 c.masks[1], c.masks[2]);
        EXPECT_EQ(converted(layout, c.pixel), c.framePixel) << c.what;
    }
}

TEST(X11PixelLayout, RefusesScreensItCannotReadWithTheReason) {
    struct Case {
        int visualClass;
        int bits;
        std::array<std::uint32_t, 3> masks;
        const char* says;
    };
    // Masks reaching past bit 15 cannot belong to a 16-bit pixel, and 0xf0f000 has a gap between
    // its set bits. That mask also shares bits with green, yet the reason given is the bad fit,
    // not the overlap.
    const std::vector<Case> cases{
        {pseudoColor, 8, {0, 0, 0}, "not TrueColor"},
        {trueColor, 8, {0xe0, 0x1c, 0x03}, "8 bits per pixel"},
        {trueColor, 16, {0xff0000, 0xff00, 0xff}, "do not fit"},
        {trueColor, 32, {0xf0f000, 0xff00, 0xff}, "do not fit"},
        {trueColor, 32, {0xff0000, 0xff0000, 0xff}, "overlap"},
    };
    for (const Case& c : cases) {
        try {
            X11PixelLayout::make(c.visualClass, c.bits, false, c.masks[0], c.masks[1], c.masks[2]);
            ADD_FAILURE() << c.says << ": accepted";
        } catch (const X11Error& error) {
            EXPECT_NE(error.description().find(c.says), std::string::npos) << error.description();
        }
    }
}

TEST(X11PixelLayout, ConvertsRowsWithTheirOwnStrides) {
    const auto layout = X11PixelLayout::make(trueColor, 16, false, 0xf800, 0x07e0, 0x001f);
    // Two rows of two pixels, each source row padded to 8 bytes.
    const std::vector<std::uint8_t> source{0x00, 0xf8, 0xe0, 0x07, 9, 9, 9, 9,
                                           0x1f, 0x00, 0x00, 0x00, 9, 9, 9, 9};
    // Each target row has 12 bytes for 8 bytes of pixels. The last four must keep their 7s, which
    // is why 0x07070707 ends each expected row; a 9 in the result would mean that source padding
    // was read.
    std::vector<std::uint8_t> target(2 * 12, 7);
    layout.convert(source.data(), 8, 2, 2, target.data(), 12);
    const std::vector<std::uint8_t> expected =
        frameBytes({0xff0000, 0x00ff00, 0x07070707, 0x0000ff, 0x000000, 0x07070707});
    EXPECT_EQ(target, expected);
}

TEST(X11PixelLayout, CopiesRowsOfTheUsualScreenWithThePaddingCleared) {
    // The screen's own byte order: rows copy. 37 pixels: whole groups and a
    // few left over; the padding byte as drawing left it.
    const bool bigEndian = std::endian::native == std::endian::big;
    const auto layout = X11PixelLayout::make(trueColor, 32, bigEndian, 0xff0000, 0xff00, 0xff);
    std::vector<std::uint32_t> screen, frame;
    for (std::uint32_t i = 0; i < 2 * 37; ++i) {
        const std::uint32_t colour = (i * 0x01030507u) & 0xffffff;
        // The top byte cycles through 0xff, 0x5a and 0, and none of them may reach the frame: for
        // i = 1 the screen holds 0x5a030507 and the frame 0x030507.
        screen.push_back(colour | (i % 3 == 0 ? 0xff000000u : i % 3 == 1 ? 0x5a000000u : 0));
        frame.push_back(colour);
    }
    // Source rows 40 pixels apart, target rows 38.
    std::vector<std::uint32_t> source(2 * 40, 0xdeadbeef);
    // The second row starts at index 40, so pixels 37 to 39 of each source row stay 0xdeadbeef and
    // would show up in the target if the stride were mistaken for the width.
    std::copy(screen.begin(), screen.begin() + 37, source.begin());
    std::copy(screen.begin() + 37, screen.end(), source.begin() + 40);
    std::vector<std::uint8_t> target(2 * 38 * 4, 7);
    // The temporary bytes live until the call returns, so the pointer into them stays valid
    // throughout.
    layout.convert(frameBytes(source).data(), 40 * 4, 37, 2, target.data(), 38 * 4);
    std::vector<std::uint32_t> expected(frame.begin(), frame.begin() + 37);
    expected.push_back(0x07070707);
    expected.insert(expected.end(), frame.begin() + 37, frame.end());
    expected.push_back(0x07070707);
    EXPECT_EQ(target, frameBytes(expected));
}

// A viewer that asks for the screen's own format reads each pixel as the
// screen holds it: every channel value that the capture widens to 8 bits
// is narrowed back to itself, whatever the other channels hold.
TEST(X11PixelLayout, NarrowScreensComeBackWholeInTheirOwnFormat) {
    struct Case {
        const char* what;
        bool mostSignificantFirst;
        std::array<std::uint32_t, 3> masks;
        // The same layout as the masks, put as maxima and shifts: green's 0x07e0 is 63 shifted
        // left by 5.
        quenmire::rfb::PixelFormat own;
    };
    const std::vector<Case> cases{
        {"16-bit 565", false, {0xf800, 0x07e0, 0x001f}, {16, 16, false, true, 31, 63, 31, 11, 5, 0}},
        {"16-bit 565, most significant byte first",
         true,
         {0xf800, 0x07e0, 0x001f},
         {16, 16, true, true, 31, 63, 31, 11, 5, 0}},
        {"15-bit 555", false, {0x7c00, 0x03e0, 0x001f}, {16, 15, false, true, 31, 31, 31, 10, 5, 0}},
        {"15-bit 555, blue high",
         false,
         {0x001f, 0x03e0, 0x7c00},
         {16, 15, false, true, 31, 31, 31, 0, 5, 10}},
    };
    for (const Case& c : cases) {
        const auto layout =
            X11PixelLayout::make(trueColor, 16, c.mostSignificantFirst, c.masks[0], c.masks[1], c.masks[2]);
        const std::uint32_t used = c.masks[0] | c.masks[1] | c.masks[2];
        int wrong = 0;
        for (std::uint32_t pixel = 0; pixel < 65536; ++pixel) {
            // The 555 layouts leave bit 15 unused, so they are tried with 32768 values, the 565
            // ones with all 65536.
            if ((pixel & ~used) != 0) continue;
            const auto high = static_cast<std::uint8_t>(pixel >> 8), low = static_cast<std::uint8_t>(pixel);
            const std::uint32_t frame =
                converted(layout, c.mostSignificantFirst ? std::vector{high, low} : std::vector{low, high});
            // Compared as a number, not as bytes: in 565, 0x8410 widens to 0x848284 and has to
            // narrow back to 0x8410.
            const std::uint32_t back =
                c.own.value(FramePixel::red(frame), FramePixel::green(frame), FramePixel::blue(frame));
            // The count goes up on each mismatch, but only the first five are printed, so a broken
            // layout does not flood the output.
            if (back != pixel && wrong++ < 5)
                ADD_FAILURE() << c.what << std::hex << ": 0x" << pixel << " reads as 0x" << back;
        }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

} // namespace
