/*
 * Checks the comparison of two frames in its two forms: the dirty rectangles, built from square
 * tiles, and the range of changed columns. Most tests take a pattern frame, flip single bits in a
 * copy through a helper, and compare the result with rectangles or columns worked out by hand. The
 * rest cover equal frames, frames of different or empty size, and a tile size of zero.
 */
#include "TestFrames.h"

#include "rfb/ChangeDetection.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quenmire::rfb;

using quenmire::rfb::changedColumnRange;
using quenmire::rfb::ColumnRange;
using quenmire::rfb::dirtyRectangles;
using quenmire::rfb::FrameBuffer;
using quenmire::rfb::Rect;
using TestSupport::patternFrame;

namespace {

struct Point {
    int x, y;
};

// A copy of `frame` in new storage with the pixels at `points` changed: the
// blue byte, or only the fourth byte when `fourthOnly`.
FrameBuffer changed(const FrameBuffer& frame, std::initializer_list<Point> points, bool fourthOnly = false) {
    // The bytes are copied first, so `frame` stays as it was and can serve as the old side of the
    // comparison.
    FrameBuffer::Bytes bytes = frame.bytes();
    for (const Point& p : points) {
        // Rows follow each other without padding, four bytes per pixel: (99, 99) in a frame 100
        // wide starts at byte (9900 + 99) * 4 = 39996. The points are not checked, so they must
        // lie inside the frame.
        const std::size_t at = (static_cast<std::size_t>(p.y) * static_cast<std::size_t>(frame.width()) +
                                static_cast<std::size_t>(p.x)) *
                               4;
        // Flipping a bit changes the byte whatever its value was, which setting a fixed colour
        // would not ensure. Listing a point twice would flip it back.
        bytes[at + (fourthOnly ? 3 : 2)] ^= 0x01;
    }
    return FrameBuffer(frame.width(), frame.height(), std::move(bytes));
}

} // namespace

TEST(ChangeDetection, EqualFramesInSeparateStorageShowNoChange) {
    const FrameBuffer a = patternFrame(1000, 600);
    const FrameBuffer b = patternFrame(1000, 600);
    // Frames that shared storage could be found equal without looking at a pixel, so the checks
    // below would prove less.
    ASSERT_FALSE(a.sharesStorage(b));
    EXPECT_TRUE(dirtyRectangles(a, b, 64).empty());
    EXPECT_EQ(changedColumnRange(a, b), std::nullopt);
}

TEST(ChangeDetection, DirtyTilesMergeIntoRunsPerTileRow) {
    const FrameBuffer wide = patternFrame(1920, 1080);
    const FrameBuffer square = patternFrame(1000, 1000);
    const FrameBuffer small = patternFrame(100, 100);
    struct Case {
        const char* name;
        // A reference, so the old frame has to outlive the table; the new one is held by value
        // because it is built in place.
        const FrameBuffer& from;
        FrameBuffer to;
        int tile;
        std::vector<Rect> rects;
    };
    // A pixel's tile starts at its coordinate rounded down to a multiple of the tile size, and
    // tiles at the right and bottom edges are clipped. For (1900, 1079), x gives 29 * 64 = 1856
    // and y gives 16 * 64 = 1024, leaving a height of 1080 - 1024 = 56. Neighbouring dirty tiles
    // in a row join, while a clean one, such as tile 2 in the second case, splits the run.
    const Case cases[] = {
        {"one pixel", wide, changed(wide, {{100, 100}}), 64, {{64, 64, 64, 64}}},
        {"tiles 0, 1 and 3 of the top row",
         wide,
         changed(wide, {{10, 10}, {70, 5}, {200, 63}}),
         64,
         {{0, 0, 128, 64}, {192, 0, 64, 64}}},
        {"the narrow last tile column", square, changed(square, {{990, 500}}), 64, {{960, 448, 40, 64}}},
        {"the short last tile row", small, changed(small, {{99, 99}}), 64, {{64, 64, 36, 36}}},
        {"two tile rows, top first",
         wide,
         changed(wide, {{5, 70}, {1900, 1079}, {5, 5}}),
         64,
         {{0, 0, 64, 64}, {0, 64, 64, 64}, {1856, 1024, 64, 56}}},
        {"the fourth byte alone", wide, changed(wide, {{300, 300}}, true), 64, {{256, 256, 64, 64}}},
        {"smaller tiles", small, changed(small, {{17, 0}, {40, 99}}), 16, {{16, 0, 16, 16}, {32, 96, 16, 4}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dirtyRectangles(c.from, c.to, c.tile), c.rects) << c.name;
}

TEST(ChangeDetection, HalfTheFrameOrMoreIsSentWhole) {
    // 256 × 128 in 64-pixel tiles: eight tiles.
    const FrameBuffer frame = patternFrame(256, 128);
    const Rect whole{0, 0, 256, 128};
    // Four dirty tiles of eight reach the half and give the whole frame; the three in the next
    // check stay separate rectangles.
    EXPECT_EQ(dirtyRectangles(frame, changed(frame, {{0, 0}, {64, 0}, {200, 0}, {0, 100}}), 64),
              std::vector<Rect>{whole});
    EXPECT_EQ(dirtyRectangles(frame, changed(frame, {{0, 0}, {64, 0}, {0, 100}}), 64),
              (std::vector<Rect>{{0, 0, 128, 64}, {0, 64, 64, 64}}));
    EXPECT_EQ(dirtyRectangles(frame, patternFrame(256, 128, 1), 64), std::vector<Rect>{whole});
}

TEST(ChangeDetection, FramesOfAnotherSize) {
    const FrameBuffer frame = patternFrame(10, 10);
    // With no common size to compare, the whole new frame is dirty; if the new frame has no area,
    // the list is empty.
    EXPECT_EQ(dirtyRectangles(frame, patternFrame(20, 10), 64), (std::vector<Rect>{{0, 0, 20, 10}}));
    EXPECT_EQ(dirtyRectangles(FrameBuffer(), frame, 64), (std::vector<Rect>{{0, 0, 10, 10}}));
    EXPECT_TRUE(dirtyRectangles(frame, patternFrame(0, 10), 64).empty());
    EXPECT_TRUE(dirtyRectangles(frame, patternFrame(10, 0), 64).empty());
    EXPECT_TRUE(dirtyRectangles(FrameBuffer(), FrameBuffer(), 64).empty());
    // No range is given for frames of different size, so an empty result here does not mean that
    // the pictures are equal.
    EXPECT_EQ(changedColumnRange(frame, patternFrame(20, 10)), std::nullopt);
    EXPECT_EQ(changedColumnRange(FrameBuffer(), FrameBuffer()), std::nullopt);
    EXPECT_THROW(dirtyRectangles(frame, frame, 0), std::invalid_argument);
}

TEST(ChangeDetection, ChangedColumns) {
    const FrameBuffer frame = patternFrame(100, 50);
    struct Case {
        const char* name;
        FrameBuffer to;
        ColumnRange columns;
    };
    // The end column is exclusive: a change at 37 alone gives 37 to 38. The range spans all rows,
    // so in the fourth case the columns 50, 40, 60, 45 and 41 give 40 to 61, and the last two rows
    // must not narrow it.
    const Case cases[] = {
        {"one pixel", changed(frame, {{37, 5}}), {37, 38}},
        {"rows apart", changed(frame, {{80, 2}, {10, 40}}), {10, 81}},
        {"both edges", changed(frame, {{0, 0}, {99, 49}}), {0, 100}},
        {"later rows widen both sides",
         changed(frame, {{50, 0}, {40, 1}, {60, 2}, {45, 3}, {41, 4}}),
         {40, 61}},
        {"two pixels side by side in one row", changed(frame, {{20, 7}, {21, 7}}), {20, 22}},
        {"the fourth byte alone", changed(frame, {{50, 10}}, true), {50, 51}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changedColumnRange(frame, c.to), c.columns) << c.name;
}
