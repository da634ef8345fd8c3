#include "rfb/ChangedAreas.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

using namespace RemoteFramebufferServer;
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
        SCOPED_TRACE(testing::Message() << "tile " << c.tile << (c.copyRect ? " with" : " without") << " CopyRect");
        EXPECT_EQ(changedAreas(page.held, page.next, c.tile, c.copyRect), c.expected);
    }
}

TEST(ChangedAreas, AfterTheScrollTheViewerHoldsTheMovedRows) {
    const ShortScroll page;
    const FrameBuffer moved = afterScroll(page.held, ColumnRange{0, 96}, VerticalScroll{-2, 0, 19});
    for (int y = 0; y < 24; ++y) {
        const int from = y < 19 ? y + 2 : y;
        EXPECT_TRUE(std::equal(moved.rgba().begin() + y * 96 * 4, moved.rgba().begin() + (y + 1) * 96 * 4,
                               page.held.rgba().begin() + from * 96 * 4))
            << "row " << y;
    }
    EXPECT_TRUE(std::equal(moved.rgba().begin(), moved.rgba().begin() + 19 * 96 * 4, page.next.rgba().begin()));
}

} // namespace
