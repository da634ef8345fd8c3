/*
 * Checks how a CursorShape is made: which sizes and byte counts are accepted, where the hot spot
 * ends up, and how premultiplied ARGB words turn into plain RGBA bytes. Both factories can return
 * no value, so the tests that read a shape's pixels assert that it exists first. A short test of
 * Rect equality closes the file.
 */
#include "rfb/CursorShape.h"
#include "rfb/Rect.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

using quenmire::rfb::CursorShape;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes opaque(int width, int height) {
    return Bytes(static_cast<std::size_t>(width * height * 4), 0xFF);
}

} // namespace

TEST(CursorShape, SizesAndHotSpots) {
    struct Case {
        int width, height, hotspotX, hotspotY;
        std::size_t bytes;
        bool made;
        int storedX, storedY;
    };
    // The hot spot is held to 0 up to the side less one: in a 16 × 16 image, -5 becomes 0 and 100
    // becomes 15. The byte count must be exactly width × height × 4, so 4 × 4 takes 64 bytes and
    // both 60 and 68 are refused. For refused shapes the stored values are not looked at.
    const Case cases[] = {
        {16, 16, -5, 100, 16 * 16 * 4, true, 0, 15},     {16, 16, 3, 4, 16 * 16 * 4, true, 3, 4},
        {16, 8, 99, -1, 16 * 8 * 4, true, 15, 0},        {1, 1, 0, 0, 4, true, 0, 0},
        {65535, 1, 70000, 0, 65535 * 4, true, 65534, 0}, {0, 5, 0, 0, 0, false, 0, 0},
        {65536, 1, 0, 0, 65536 * 4, false, 0, 0},        {-1, 1, 0, 0, 0, false, 0, 0},
        {4, 4, 0, 0, 4 * 4 * 4 - 4, false, 0, 0},        {4, 4, 0, 0, 4 * 4 * 4 + 4, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto shape = CursorShape::make(c.width, c.height, c.hotspotX, c.hotspotY, Bytes(c.bytes, 0x7F));
        ASSERT_EQ(shape.has_value(), c.made) << c.width << "x" << c.height;
        if (!shape) continue;
        EXPECT_EQ(shape->width(), c.width);
        EXPECT_EQ(shape->height(), c.height);
        EXPECT_EQ(shape->hotspotX(), c.storedX);
        EXPECT_EQ(shape->hotspotY(), c.storedY);
        EXPECT_EQ(shape->rgba().size(), c.bytes);
    }
}

TEST(CursorShape, InvisibleIsOneTransparentPixel) {
    auto invisible = CursorShape::invisible();
    EXPECT_EQ(invisible, CursorShape::make(1, 1, 0, 0, Bytes(4, 0)));
    // Differs from the invisible shape in alpha alone, and the pair below in the hot spot alone,
    // so equality has to cover both.
    EXPECT_NE(invisible, CursorShape::make(1, 1, 0, 0, Bytes{0, 0, 0, 1}));
    EXPECT_NE(CursorShape::make(2, 2, 0, 0, opaque(2, 2)), CursorShape::make(2, 2, 1, 0, opaque(2, 2)));
}

TEST(CursorShape, UndoesPremultipliedAlpha) {
    struct Case {
        const char* name;
        std::uint32_t argb;
        Bytes rgba;
    };
    // Each colour is multiplied by 255, divided by alpha, rounded and capped at 255. Red 64 at
    // alpha 128 gives 127.5, stored as 128; red 200 would give 398 and stops at 255. Alpha 0
    // cannot be divided by, so the colour becomes 0.
    const Case cases[] = {
        {"alpha 128, red 64", 0x80400000, {128, 0, 0, 128}},
        {"alpha 128, red 200 clamps", 0x80C80000, {255, 0, 0, 128}},
        {"alpha 127", 0x7F404040, {129, 129, 129, 127}},
        {"alpha 0 drops the colour", 0x00FFFFFF, {0, 0, 0, 0}},
        {"opaque", 0xFF102030, {0x10, 0x20, 0x30, 0xFF}},
        {"alpha 1", 0x01010000, {255, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const std::uint32_t pixel[] = {c.argb};
        auto shape = CursorShape::fromPremultipliedARGB(pixel, 1, 1, 0, 0);
        ASSERT_TRUE(shape) << c.name;
        EXPECT_EQ(shape->rgba(), c.rgba) << c.name;
    }
}

// A pointer image of any size arrives whole, however large: 300 × 300
// pixels, each one's blue byte its column and its green byte its row, low
// bytes.
TEST(CursorShape, PremultipliedKeepsTheWholeImageAndRefusesWhatCannotBeOne) {
    // The side is above 256, so the low bytes start over within a row: column 257 has blue 1 and
    // column 299 has blue 43.
    constexpr int side = 300;
    std::vector<std::uint32_t> large;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            large.push_back(0xFF000000u | static_cast<std::uint32_t>((y & 0xFF) << 8 | (x & 0xFF)));
    const auto whole = CursorShape::fromPremultipliedARGB(large, side, side, 299, 150);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width(), side);
    EXPECT_EQ(whole->height(), side);
    EXPECT_EQ(whole->hotspotX(), 299);
    EXPECT_EQ(whole->hotspotY(), 150);
    // Returns one pixel as red, green, blue, alpha, so the row is found in the second byte and the
    // column in the third.
    const auto at = [&](int x, int y) {
        const auto* pixel = whole->rgba().data() + (static_cast<std::size_t>(y) * side + x) * 4;
        return Bytes(pixel, pixel + 4);
    };
    EXPECT_EQ(at(299, 299), (Bytes{0, 299 & 0xFF, 299 & 0xFF, 255}));
    EXPECT_EQ(at(257, 3), (Bytes{0, 3, 257 & 0xFF, 255}));

    // Six pixels fill 3 × 2 but not 4 × 2, which needs eight.
    const std::uint32_t pixels[] = {0xFF000000, 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005};
    EXPECT_EQ(CursorShape::fromPremultipliedARGB(pixels, 3, 2, 5, 5)->hotspotX(), 2) << "held to the image";
    EXPECT_EQ(CursorShape::fromPremultipliedARGB(pixels, 0, 2, 0, 0), CursorShape::invisible());
    EXPECT_EQ(CursorShape::fromPremultipliedARGB({}, 4, 0, 0, 0), CursorShape::invisible());
    EXPECT_FALSE(CursorShape::fromPremultipliedARGB(pixels, 4, 2, 0, 0)) << "too few pixels";
    EXPECT_FALSE(CursorShape::fromPremultipliedARGB(pixels, -1, 2, 0, 0));
    // The other side is 0 here, which alone would give the invisible shape; a side over the limit
    // is refused all the same.
    EXPECT_FALSE(CursorShape::fromPremultipliedARGB({}, CursorShape::largestSide + 1, 0, 0, 0));
}

TEST(Rect, IsAValue) {
    using quenmire::rfb::Rect;
    EXPECT_EQ((Rect{1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
    EXPECT_NE((Rect{1, 2, 3, 4}), (Rect{1, 2, 4, 3}));
}
