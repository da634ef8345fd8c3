/*
 * Tests the search for a block of rows that moved up or down between two frames. Each test builds
 * a frame, derives a second one by shifting rows, and compares the detector's distance, top row
 * and height with what is expected. For random frames the expected value comes from
 * referenceScroll, a slow search that compares bytes; for the others it is written out or computed
 * from the shift. Changes to the voting or tie rules must be made in both the detector and that
 * reference.
 */
#include "TestPictures.h"

#include "rfb/ChangeDetection.h"
#include "rfb/VerticalScroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace quenmire::rfb;

using quenmire::rfb::changedColumnRange;
using quenmire::rfb::ColumnRange;
using quenmire::rfb::detectVerticalScroll;
using quenmire::rfb::FrameBuffer;
using quenmire::rfb::VerticalScroll;
using TestSupport::TestPictures::scrolled;
using TestSupport::TestPictures::textLike;
using TestSupport::TestPictures::textMargin;

namespace {

// Rows top ..< top + height of the new frame show the old rows dy above
// them (below, for a negative dy); every other row is unchanged.
struct Band {
    int top, height, dy;
};

FrameBuffer withBands(const FrameBuffer& frame, std::initializer_list<Band> bands) {
    FrameBuffer::Bytes bytes = frame.bytes();
    const auto row = static_cast<std::size_t>(frame.width()) * 4;
    for (const Band& band : bands) {
        // Copies from the original frame, not from the result, so one band never feeds another.
        // Rows y - dy must lie within the frame: {10, 7, -2} fills rows 10 to 16 from old rows 12
        // to 18.
        for (int y = band.top; y < band.top + band.height; ++y) {
            const auto from = frame.bytes().begin() +
                              static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - band.dy) * row);
            std::copy(from, from + static_cast<std::ptrdiff_t>(row),
                      bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row));
        }
    }
    return FrameBuffer(frame.width(), frame.height(), std::move(bytes));
}

std::optional<VerticalScroll> scrollBetween(const FrameBuffer& from, const FrameBuffer& to) {
    const auto columns = changedColumnRange(from, to);
    // No changed columns means that there is nothing to search, and the answer is the same as for
    // no scroll.
    if (!columns) return std::nullopt;
    return detectVerticalScroll(from, to, *columns);
}

// The rule written the plain way, matching rows by their bytes: the
// yardstick for the detector, which matches them by hashes first.
std::optional<VerticalScroll> referenceScroll(const FrameBuffer& from, const FrameBuffer& to,
                                              ColumnRange columns) {
    const int width = to.width(), height = to.height();
    if (from.width() != width || from.height() != height || width <= 0 || height < 16) return std::nullopt;
    if (columns.lowerBound < 0 || columns.upperBound > width || columns.upperBound <= columns.lowerBound) {
        return std::nullopt;
    }
    // Compares rows inside the given columns only, at four bytes a pixel; differences outside them
    // do not count.
    auto same = [&](int newRow, int oldRow) {
        const auto row = [&](const FrameBuffer& frame, int y) {
            return frame.bytes().begin() + (static_cast<std::ptrdiff_t>(y) * width + columns.lowerBound) * 4;
        };
        return std::equal(row(to, newRow), row(to, newRow) + columns.width() * 4, row(from, oldRow));
    };
    // Used twice, for the votes and for the longest run: 24 rows need 8, 400 rows need 100.
    const int threshold = height < 32 ? 8 : height / 4;
    std::vector<int> order;
    std::map<int, int> votes;
    // Each new row votes for its distance to the topmost old row that equals it. A row without a
    // match, or whose topmost match is at its own height, casts no vote. `order` remembers the
    // distances by their first vote.
    for (int y = 0; y < height; ++y) {
        int lowest = 0;
        while (lowest < height && !same(y, lowest))
            ++lowest;
        if (lowest == height || lowest == y) continue;
        // The map starts a new distance at zero, so the old count is zero just once and the
        // distance enters `order` a single time.
        if (votes[y - lowest]++ == 0) order.push_back(y - lowest);
    }
    if (order.empty()) return std::nullopt;
    int dy = order.front();
    for (int d : order) {
        // Strictly more votes are needed to take over, so a tie stays with the distance that was
        // voted for first.
        if (votes[d] > votes[dy]) dy = d;
    }
    if (votes[dy] < threshold) return std::nullopt;
    VerticalScroll best;
    for (int y = 0; y < height;) {
        int end = y;
        // A run takes in every row that matches at dy, even one that voted for another distance.
        // The bounds are tested first, so that same() never reads outside the old frame.
        while (end < height && end - dy >= 0 && end - dy < height && same(end, end - dy))
            ++end;
        // Strictly longer, so the topmost of equally long runs is kept.
        if (end - y > best.height) best = {dy, y, end - y};
        // If row y did not match, end is still y, and the step of one keeps the loop moving.
        y = std::max(end, y + 1);
    }
    // Enough votes may still be scattered: 100 votes in two runs of 50 reach the threshold of 100
    // above but fail here.
    return best.height >= threshold ? std::optional(best) : std::nullopt;
}

} // namespace

TEST(VerticalScroll, FindsWhatThePlainFormOfTheRuleFinds) {
    // Frames whose rows are unique or one of a few kinds, so that many rows
    // have twins, moved in bands by random distances, with bytes redrawn
    // here and there; odd widths leave part of a hashed word.
    std::mt19937 random(21);
    int found = 0;
    const int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        const int width = 1 + static_cast<int>(random() % 41);
        // Heights run from 14 to 113, so some frames fall under the minimum of 16 rows and must be
        // refused. The six extra noise rows below are enough for the largest number of kinds.
        const int height = 14 + static_cast<int>(random() % 100);
        const int kinds = 1 + static_cast<int>(random() % 6);
        const FrameBuffer rows =
            TestSupport::TestPictures::noise(width, height + 6, static_cast<std::uint32_t>(round));
        const auto rowBytes = static_cast<std::ptrdiff_t>(width) * 4;
        FrameBuffer::Bytes before;
        for (int y = 0; y < height; ++y) {
            // Row y of the noise is unique; rows height ..< height + kinds repeat.
            const int kind =
                random() % 2 ? y : height + static_cast<int>(random() % static_cast<unsigned>(kinds));
            const auto row = rows.bytes().begin() + kind * rowBytes;
            before.insert(before.end(), row, row + rowBytes);
        }
        FrameBuffer::Bytes after = before;
        for (int band = 0, bands = 1 + static_cast<int>(random() % 3); band < bands; ++band) {
            const int dy = static_cast<int>(random() % 21) - 10;
            // The limits keep the source row y - dy inside the frame: with 50 rows and dy = -10,
            // bottom is at most 40, and row 39 reads row 49. If bottom ends up at or above top,
            // the band is empty.
            const int top = std::max(0, dy) + static_cast<int>(random() % static_cast<unsigned>(height));
            const int bottom = std::min(height + std::min(0, dy),
                                        top + static_cast<int>(random() % static_cast<unsigned>(height)));
            for (int y = top; y < bottom; ++y)
                std::copy_n(before.begin() + (y - dy) * rowBytes, rowBytes, after.begin() + y * rowBytes);
        }
        for (int redrawn = static_cast<int>(random() % 4); redrawn > 0; --redrawn)
            after[random() % after.size()] ^= 0x55;
        const FrameBuffer from(width, height, std::move(before)), to(width, height, std::move(after));
        // lower is at most width - 1 and upper lies between lower + 1 and width, so the range is
        // never empty and never leaves the frame.
        const int lower = static_cast<int>(random() % static_cast<unsigned>(width));
        const int upper = lower + 1 + static_cast<int>(random() % static_cast<unsigned>(width - lower));
        for (const ColumnRange columns : {ColumnRange{0, width}, ColumnRange{lower, upper}}) {
            const auto expected = referenceScroll(from, to, columns);
            EXPECT_EQ(detectVerticalScroll(from, to, columns), expected)
                << "round " << round << ", " << width << "x" << height;
            found += expected ? 1 : 0;
        }
    }
    // Both answers are common, so that the comparison means something.
    EXPECT_GT(found, rounds / 4);
    // Two column ranges a round make 600 answers, so between 76 and 524 of them must be scrolls.
    EXPECT_LT(found, 2 * rounds - rounds / 4);
}

TEST(VerticalScroll, FindsScrollsUpAndDown) {
    // A page between a static title bar and status bar, scrolled within
    // rows 40 ..< 560; the rows it uncovers show new text.
    const FrameBuffer page = textLike(320, 600, 1);
    const int top = 40, bottom = 560;
    for (int dy : {1, 20, 200, -1, -20, -200}) {
        SCOPED_TRACE(dy);
        const FrameBuffer next = scrolled(page, dy, top, bottom, 2);
        // The band has 520 rows, of which |dy| are uncovered. For dy = 200 the other 320 land at
        // row 240; for dy = -200 they land at row 40.
        const int moved = bottom - top - std::abs(dy);
        const VerticalScroll expected{dy, dy > 0 ? top + dy : top, moved};
        EXPECT_EQ(scrollBetween(page, next), expected);

        // Without the margin that marks every row, the gaps between lines
        // are all alike: the distance is still found, and the run holds at
        // least the moved rows.
        const auto found = detectVerticalScroll(page, next, ColumnRange{textMargin, 320});
        ASSERT_TRUE(found);
        EXPECT_EQ(found->dy, dy);
        EXPECT_LE(found->top, expected.top);
        EXPECT_GE(found->top + found->height, expected.top + expected.height);
    }
}

TEST(VerticalScroll, RefusesNearMisses) {
    const FrameBuffer rows15 = textLike(100, 15, 3);
    const FrameBuffer rows16 = textLike(100, 16, 3);
    const FrameBuffer rows24 = textLike(100, 24, 4);
    const FrameBuffer rows400 = textLike(100, 400, 5);
    struct Case {
        const char* name;
        // A reference, so the frames declared above have to outlive the cases; the second frame is
        // a temporary and is therefore held by value.
        const FrameBuffer& from;
        FrameBuffer to;
        std::optional<VerticalScroll> scroll;
    };
    // The pairs sit on either side of each limit: 15 and 16 rows of height, 7 and 8 moved rows out
    // of 24, 99 and 100 out of 400.
    const Case cases[] = {
        {"15 rows high", rows15, scrolled(rows15, -1, 0, 15, 9), std::nullopt},
        {"16 rows high", rows16, scrolled(rows16, -1, 0, 16, 9), VerticalScroll{-1, 0, 15}},
        {"7 of 24 rows moved", rows24, withBands(rows24, {{10, 7, -2}}), std::nullopt},
        {"8 of 24 rows moved", rows24, withBands(rows24, {{10, 8, -2}}), VerticalScroll{-2, 10, 8}},
        {"99 of 400 rows moved", rows400, withBands(rows400, {{100, 99, -5}}), std::nullopt},
        {"100 of 400 rows moved", rows400, withBands(rows400, {{100, 100, 5}}), VerticalScroll{5, 100, 100}},
        {"100 votes, but in two runs of 50", rows400, withBands(rows400, {{100, 50, -5}, {200, 50, -5}}),
         std::nullopt},
        {"the longer of two runs", rows400, withBands(rows400, {{100, 60, -5}, {200, 110, -5}}),
         VerticalScroll{-5, 200, 110}},
        {"of equal votes, the distance voted for first from the top", rows400,
         withBands(rows400, {{50, 100, -5}, {250, 100, 7}}), VerticalScroll{-5, 50, 100}},
        {"of equal votes, the distance voted for first, the other way round", rows400,
         withBands(rows400, {{50, 100, 7}, {250, 100, -5}}), VerticalScroll{7, 50, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrollBetween(c.from, c.to), c.scroll) << c.name;
}

TEST(VerticalScroll, NeedsFramesOfOneSizeAndColumnsWithinThem) {
    const FrameBuffer page = textLike(100, 100, 6);
    const FrameBuffer next = scrolled(page, -10, 0, 100, 7);
    // Shows first that this pair does hold a scroll, so the refusals below come from the columns
    // or the sizes.
    ASSERT_TRUE(detectVerticalScroll(page, next, ColumnRange{0, 100}));
    // In turn: starts before the frame, ends beyond it, is empty, and runs backwards.
    const ColumnRange refused[] = {{-1, 100}, {0, 101}, {50, 50}, {60, 40}};
    for (const ColumnRange& columns : refused) {
        EXPECT_EQ(detectVerticalScroll(page, next, columns), std::nullopt)
            << columns.lowerBound << " ..< " << columns.upperBound;
    }
    // One row more here and one column fewer below; the columns fit both frames each time, so only
    // the difference in size can cause the refusal.
    EXPECT_EQ(detectVerticalScroll(page, textLike(100, 101, 6), ColumnRange{0, 100}), std::nullopt);
    EXPECT_EQ(detectVerticalScroll(page, textLike(99, 100, 6), ColumnRange{0, 99}), std::nullopt);
}
