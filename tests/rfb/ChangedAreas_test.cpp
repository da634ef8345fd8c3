#include "rfb/ChangedAreas.h"

#include "TestFrames.h"
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace quenmire::rfb;
using namespace TestSupport::TestPictures;

namespace {

// A page 24 rows high whose rows 0 to 20 scroll up by 2: 18 rows move, and
// the 2 rows shown anew are rows 19 and 20.
struct ShortScroll {
    FrameBuffer held = textLike(96, 24, 11);
    FrameBuffer next = scrolled(held, -2, 0, 21, 12);
};

TEST(ChangedAreas, CopyRectIsTakenOnlyWhereItShrinksTheAreaToSend) {
    const ShortScroll page;
    // The columns the scroll changed: the CopyRect's width.
    const ColumnRange columns = changedColumnRange(page.held, page.next).value();
    const CopyMove moved{{columns.lowerBound, 0, columns.width(), 19}, columns.lowerBound, 2};
    struct Case {
        int tile;
        bool copyRect;
        ChangedAreas expected;
    };
    const Case cases[] = {
        // One row of tiles: the CopyRect would save nothing.
        {64, true, {std::nullopt, {{0, 0, 96, 24}}}},
        // Tiles of 8 rows: only the tile row of the new rows remains.
        {8, true, {moved, {{0, 16, 96, 8}}}},
        {8, false, {std::nullopt, {{0, 0, 96, 24}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "tile " << c.tile << (c.copyRect ? " with" : " without") << " CopyRect");
        EXPECT_EQ(ChangeFinder().find(page.held, page.next, c.tile, c.copyRect), c.expected);
    }
}

TEST(ChangedAreas, AfterTheScrollTheViewerHoldsTheMovedRows) {
    const ShortScroll page;
    const FrameBuffer moved = afterScroll(page.held, ColumnRange{0, 96}, VerticalScroll{-2, 0, 19});
    for (int y = 0; y < 24; ++y) {
        const int from = y < 19 ? y + 2 : y;
        EXPECT_TRUE(std::equal(moved.bytes().begin() + y * 96 * 4, moved.bytes().begin() + (y + 1) * 96 * 4,
                               page.held.bytes().begin() + from * 96 * 4))
            << "row " << y;
    }
    EXPECT_TRUE(
        std::equal(moved.bytes().begin(), moved.bytes().begin() + 19 * 96 * 4, page.next.bytes().begin()));
}

// Comparing the moved rows where they come from answers as comparing the
// picture built by moving them, whichever move and damage.
TEST(ChangedAreas, ComparingAfterAMoveAnswersAsThePictureAfterIt) {
    const FrameBuffer page = textLike(320, 200, 5);
    const FrameBuffer up = scrolled(page, -16, 8, 168, 6);
    const FrameBuffer down = scrolled(page, 10, 30, 140, 7);
    struct Case {
        std::string name;
        FrameBuffer next;
        RowMove move;
        std::vector<Rect> damage;
    };
    const Case cases[] = {
        {"the scroll, whole width", up, {{0, 320}, 8, 144, -16}, {{0, 0, 320, 200}}},
        {"the scroll, some columns, damage cut inside them",
         up,
         {{100, 250}, 8, 144, -16},
         {{0, 8, 150, 160}, {150, 8, 110, 160}, {260, 0, 60, 200}}},
        {"down, damage in bands", down, {{0, 200}, 40, 100, 10}, {{0, 30, 320, 50}, {0, 80, 320, 60}}},
        {"a move that is not the change", down, {{37, 291}, 20, 60, -20}, {{0, 0, 320, 200}}},
        {"damage outside the frame", up, {{5, 315}, 8, 144, -16}, {{-40, -40, 400, 300}}},
        {"no damage", up, {{0, 320}, 8, 144, -16}, {}},
    };
    for (const Case& c : cases) {
        for (int tile : {16, 64}) {
            SCOPED_TRACE(c.name + ", tile " + std::to_string(tile));
            const FrameBuffer moved =
                afterScroll(page, c.move.columns, VerticalScroll{c.move.dy, c.move.top, c.move.height});
            EXPECT_EQ(dirtyRectanglesAfterMove(page, c.next, tile, c.damage, c.move),
                      dirtyRectangles(moved, c.next, tile, c.damage));
        }
    }
}

// `frame` in new storage, with `area` painted over by noise from `seed`.
FrameBuffer paintedOver(const FrameBuffer& frame, const Rect& area, std::uint32_t seed) {
    const FrameBuffer paint = noise(area.width, area.height, seed);
    FrameBuffer::Bytes bytes = frame.bytes();
    for (int row = 0; row < area.height; ++row) {
        std::memcpy(bytes.data() + (static_cast<std::size_t>(area.y + row) * frame.width() + area.x) * 4,
                    paint.bytes().data() + static_cast<std::size_t>(row) * area.width * 4,
                    static_cast<std::size_t>(area.width) * 4);
    }
    return FrameBuffer(frame.width(), frame.height(), std::move(bytes));
}

// What reaches the viewer must not depend on the damage a source reports, as
// long as the damage holds every change: the hinted answer is the one the
// whole frames give, CopyRect included.
TEST(ChangedAreas, DamageGivesTheAnswerOfTheWholeFrames) {
    const FrameBuffer page = textLike(320, 200, 5);
    const FrameBuffer scrolledPage = scrolled(page, -16, 8, 168, 6);
    const FrameBuffer scrolledWithBox = paintedOver(scrolledPage, Rect{260, 180, 20, 12}, 9);
    const FrameBuffer dotted = TestSupport::withPixel(page, 130, 70, {1, 2, 3, 4});
    struct Case {
        std::string name;
        FrameBuffer held;
        FrameBuffer next;
        std::optional<std::vector<Rect>> damage;
        int tile;
    };
    const Case cases[] = {
        {"no hint", page, dotted, std::nullopt, 64},
        {"one pixel, damage exactly on it", page, dotted, std::vector<Rect>{{130, 70, 1, 1}}, 64},
        {"one pixel, damage straddling tiles", page, dotted, std::vector<Rect>{{100, 40, 60, 60}}, 16},
        {"one pixel, damage the whole frame", page, dotted, std::vector<Rect>{{0, 0, 320, 200}}, 64},
        {"one pixel, damage reaching outside the frame", page, dotted,
         std::vector<Rect>{{-50, -50, 500, 500}}, 64},
        {"one pixel, overlapping areas", page, dotted,
         std::vector<Rect>{{120, 60, 20, 20}, {125, 65, 10, 10}, {0, 0, 8, 8}}, 16},
        {"nothing changed, damage reported", page, page, std::vector<Rect>{{0, 0, 320, 200}}, 64},
        {"two areas changed", page, paintedOver(paintedOver(page, {5, 5, 30, 3}, 1), {200, 150, 3, 40}, 2),
         std::vector<Rect>{{5, 5, 30, 3}, {200, 150, 3, 40}}, 16},
        {"scroll, damage its rows", page, scrolledPage, std::vector<Rect>{{0, 8, 320, 160}}, 16},
        {"scroll, damage the whole frame", page, scrolledPage, std::vector<Rect>{{0, 0, 320, 200}}, 16},
        {"scroll, damage in two halves side by side", page, scrolledPage,
         std::vector<Rect>{{0, 8, 150, 160}, {150, 8, 170, 160}}, 16},
        {"scroll and a box, damage in bands", page, scrolledWithBox,
         std::vector<Rect>{{0, 8, 320, 100}, {0, 108, 320, 60}, {250, 168, 40, 30}}, 16},
        {"scroll and a box elsewhere", page, scrolledWithBox,
         std::vector<Rect>{{0, 8, 320, 160}, {260, 180, 20, 12}}, 16},
        {"most of the frame", page, paintedOver(page, {0, 0, 320, 150}, 3),
         std::vector<Rect>{{0, 0, 320, 150}}, 64},
        {"new size", page, textLike(200, 100, 5), std::vector<Rect>{{0, 0, 10, 10}}, 64},
    };
    // One finder through every case, as a session uses it: what it keeps
    // from one call to the next never shows in an answer.
    ChangeFinder finder;
    for (const Case& c : cases) {
        for (bool copyRect : {false, true}) {
            SCOPED_TRACE(c.name + (copyRect ? ", with CopyRect" : ", without CopyRect"));
            const ChangedAreas whole = ChangeFinder().find(c.held, c.next, c.tile, copyRect);
            EXPECT_EQ(ChangeFinder().find(c.held, c.next, c.tile, copyRect, c.damage), whole);
            EXPECT_EQ(finder.find(c.held, c.next, c.tile, copyRect, c.damage), whole);
        }
    }
    // The scroll cases are found as scrolls, so the table compares CopyRects.
    EXPECT_TRUE(
        ChangeFinder()
            .find(page, scrolledWithBox, 16, true, std::vector<Rect>{{0, 8, 320, 160}, {260, 180, 20, 12}})
            .copy.has_value());
}

// The damage is trusted: a change outside it is not looked for, which is
// why a source must never report less than what changed.
TEST(ChangedAreas, LooksOnlyInsideTheDamage) {
    const FrameBuffer page = textLike(128, 64, 5);
    const FrameBuffer dotted = TestSupport::withPixel(page, 100, 50, {1, 2, 3, 4});
    EXPECT_EQ(ChangeFinder().find(page, dotted, 16, true, std::vector<Rect>{{0, 0, 64, 64}}), ChangedAreas{});
    EXPECT_EQ(ChangeFinder().find(page, dotted, 16, true, std::vector<Rect>{}), ChangedAreas{});
}

} // namespace
