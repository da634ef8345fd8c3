#include "x11/X11Error.h"
#include "x11/X11PixelLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace quenmire::x11;

constexpr int trueColor = 4;
constexpr int pseudoColor = 3;

std::array<std::uint8_t, 4> converted(const X11PixelLayout& layout, std::vector<std::uint8_t> pixel) {
    std::array<std::uint8_t, 4> out{};
    layout.convert(pixel.data(), pixel.size(), 1, 1, out.data(), 4);
    return out;
}

TEST(X11PixelLayout, ReadsEachChannelThroughItsMask) {
    struct Case {
        const char* what;
        int bits;
        bool mostSignificantFirst;
        std::array<std::uint32_t, 3> masks;
        std::vector<std::uint8_t> pixel;
        std::array<std::uint8_t, 4> rgba;
    };
    const std::vector<Case> cases{
        {"32-bit, the usual order",
         32,
         false,
         {0xff0000, 0xff00, 0xff},
         {0x30, 0x20, 0x10, 0x00},
         {0x10, 0x20, 0x30, 255}},
        {"32-bit, most significant byte first",
         32,
         true,
         {0xff0000, 0xff00, 0xff},
         {0x00, 0x10, 0x20, 0x30},
         {0x10, 0x20, 0x30, 255}},
        {"32-bit, blue high",
         32,
         false,
         {0xff, 0xff00, 0xff0000},
         {0x10, 0x20, 0x30, 0x00},
         {0x10, 0x20, 0x30, 255}},
        {"24-bit packed", 24, false, {0xff0000, 0xff00, 0xff}, {0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 255}},
        {"16-bit 565, full scale", 16, false, {0xf800, 0x07e0, 0x001f}, {0xff, 0xff}, {255, 255, 255, 255}},
        {"16-bit 565, half scale",
         16,
         false,
         {0xf800, 0x07e0, 0x001f},
         {0x10, 0x84},
         {0x84, 0x82, 0x84, 255}},
        {"16-bit 555, red only", 16, true, {0x7c00, 0x03e0, 0x001f}, {0x7c, 0x00}, {255, 0, 0, 255}},
        {"30-bit channels keep their top bits",
         32,
         false,
         {0x3ff00000, 0xffc00, 0x3ff},
         {0xff, 0x03, 0x00, 0x20},
         {0x80, 0x00, 0xff, 255}},
    };
    for (const Case& c : cases) {
        const auto layout = X11PixelLayout::make(trueColor, c.bits, c.mostSignificantFirst, c.masks[0],
                                                 c.masks[1], c.masks[2]);
        EXPECT_EQ(converted(layout, c.pixel), c.rgba) << c.what;
    }
}

TEST(X11PixelLayout, RefusesScreensItCannotReadWithTheReason) {
    struct Case {
        int visualClass;
        int bits;
        std::array<std::uint32_t, 3> masks;
        const char* says;
    };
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
    std::vector<std::uint8_t> target(2 * 12, 7);
    layout.convert(source.data(), 8, 2, 2, target.data(), 12);
    const std::vector<std::uint8_t> expected{255, 0, 0,   255, 0, 255, 0, 255, 7, 7, 7, 7,
                                             0,   0, 255, 255, 0, 0,   0, 255, 7, 7, 7, 7};
    EXPECT_EQ(target, expected);
}

} // namespace
