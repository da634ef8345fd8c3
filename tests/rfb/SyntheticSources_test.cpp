/*
 * Checks the synthetic picture sources at three levels: the functions that draw a picture for an
 * elapsed time, the source that draws from its clock, and the frame counter with the loop that
 * looks for new pictures. Elapsed time is folded into a period before drawing, which is why odd
 * clock readings still give a frame. Clock and queue are driven by hand through Clocked, so a test
 * decides when time passes and when a look runs.
 */
#include "rfb/SyntheticFramebufferSource.h"
#include "rfb/SyntheticTime.h"

#include "FakeClock.h"
#include "ManualQueue.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace quenmire::rfb;
using TestSupport::FakeClock;
using TestSupport::ManualQueue;
using TestSupport::Pixel;
using TestSupport::pixelAt;
using Picture = SyntheticFramebufferSource::Picture;

namespace {

constexpr Pixel white{255, 255, 255};
constexpr Pixel cyan{0, 255, 255};
constexpr Pixel green{0, 255, 0};
constexpr Pixel magenta{255, 0, 255};
constexpr Pixel nearBlack{20, 20, 20};

// A source on a fake clock whose look loop runs on a manual queue.
struct Clocked {
    FakeClock clock;
    // Built from clock, which must therefore be declared before it. Advancing the queue also moves
    // the clock, so a source sees time pass while its looks run.
    std::shared_ptr<ManualQueue> looks = std::make_shared<ManualQueue>(clock);
    SyntheticFramebufferSource::Options options(Picture picture = Picture::sweepingBars) {
        return {clock.function(), looks, picture};
    }
};

TEST(SyntheticFramebufferSource, DrawsEightBarsWithTheBandOnTop) {
    struct Case {
        int width;
        double elapsed;
        int x;
        Pixel expected;
    };
    // A bar is an eighth of the width rounded down, and the last one takes the rest: at 100
    // columns bars are 12 wide, so 83 is in the seventh and 84 to 99 belong to the eighth. At 320
    // columns and 1.5 seconds, half the 3-second period, the band covers 160 to 167, over the
    // start of the fifth bar.
    const Case cases[] = {
        {16, 0, 0, white},        {16, 0, 3, white},      {16, 0, 4, cyan},          {16, 0, 5, cyan},
        {16, 0, 14, nearBlack},   {16, 0, 15, nearBlack}, {100, 0, 83, {0, 0, 255}}, {100, 0, 84, nearBlack},
        {100, 0, 99, nearBlack},  {320, 1.5, 159, green}, {320, 1.5, 160, white},    {320, 1.5, 167, white},
        {320, 1.5, 168, magenta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide at " << c.elapsed << " s, column " << c.x);
        FrameBuffer frame = SyntheticFramebufferSource::pattern(c.width, 2, c.elapsed);
        EXPECT_EQ(pixelAt(frame, c.x, 0), c.expected);
        EXPECT_EQ(pixelAt(frame, c.x, 1), c.expected);
    }
}

TEST(SyntheticFramebufferSource, SnapshotsDrawTheTimeSinceCreation) {
    Clocked clocked;
    SyntheticFramebufferSource source(320, 4, "Bars", clocked.options());
    clocked.clock.advance(1.5);
    FrameBuffer frame = source.snapshot();
    EXPECT_EQ(pixelAt(frame, 159, 3), green);
    EXPECT_EQ(pixelAt(frame, 160, 3), white);
    EXPECT_EQ(source.width(), 320);
    EXPECT_EQ(source.name(), "Bars");
}

TEST(SyntheticFramebufferSource, ScrollsTheWindowBetweenStillMargins) {
    Clocked clocked;
    SyntheticFramebufferSource source(320, 4, "Scroll", clocked.options(Picture::scrollingWindow));
    // The window is the middle half of the width, with its right edge exclusive: 239 is still in
    // it, 240 is margin.
    EXPECT_EQ(source.windowX0(), 80);
    EXPECT_EQ(source.windowX1(), 240);

    FrameBuffer start = source.snapshot();
    EXPECT_EQ(pixelAt(start, 80, 0), (Pixel{0, 0, 0}));
    EXPECT_EQ(pixelAt(start, 239, 1), (Pixel{1, 0, 0}));
    EXPECT_EQ(pixelAt(start, 240, 1), (Pixel{0xAA, 10, 0}));
    EXPECT_EQ(pixelAt(start, 79, 1), (Pixel{0xAA, 10, 0}));

    clocked.clock.advance(1);
    FrameBuffer later = source.snapshot();
    // The top row now shows the number 120, so the window moves 120 rows a second; the margin is
    // as before.
    EXPECT_EQ(pixelAt(later, 80, 0), (Pixel{120, 0, 0}));
    EXPECT_EQ(pixelAt(later, 0, 1), (Pixel{0xAA, 10, 0}));
}

// Clock readings that a monotonic clock, a clock set back or a broken one
// can give: every one draws a proper picture, in phase with its value
// modulo the period.
TEST(SyntheticSources, AnyElapsedTimeDrawsAPictureInPhase) {
    EXPECT_EQ(SyntheticFramebufferSource::pattern(320, 1, -1.5),
              SyntheticFramebufferSource::pattern(320, 1, 1.5));
    EXPECT_EQ(SyntheticFramebufferSource::pattern(320, 1, -3),
              SyntheticFramebufferSource::pattern(320, 1, 0));
    EXPECT_EQ(SyntheticFramebufferSource::pattern(320, 1, 3e9 + 1.5),
              SyntheticFramebufferSource::pattern(320, 1, 1.5));
    // One row up, 1/120 s before the start: the last value, all ones.
    EXPECT_EQ(pixelAt(SyntheticFramebufferSource::scrollingPattern(320, 1, -1.0 / 120), 100, 0),
              (Pixel{255, 255, 255}));

    // Converting NaN, an infinity or a huge double to an integer is undefined in C++, so these
    // must be folded into range before a column or row is computed.
    const double odd[] = {-1e300,
                          1e300,
                          4.6e15,
                          -0.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double elapsed : odd) {
        SCOPED_TRACE(elapsed);
        FrameBuffer bars = SyntheticFramebufferSource::pattern(64, 2, elapsed);
        EXPECT_EQ(bars.bytes().size(), 64u * 2 * 4);
        FrameBuffer scrolling = SyntheticFramebufferSource::scrollingPattern(64, 2, elapsed);
        EXPECT_EQ(scrolling.bytes().size(), 64u * 2 * 4);
    }
    EXPECT_EQ(SyntheticFramebufferSource::pattern(64, 2, std::nan("")),
              SyntheticFramebufferSource::pattern(64, 2, 0));
}

TEST(SyntheticSources, NonNegativeModuloStaysInItsRange) {
    // The result lies in [0, 3). For -1e-17, adding 3 to the remainder rounds to exactly 3, which
    // is outside the range, so 0 is expected; NaN also gives 0.
    const std::pair<double, double> cases[] = {{0, 0},      {1.5, 1.5}, {3, 0},      {4.5, 1.5},
                                               {-1.5, 1.5}, {-3, 0},    {-1e-17, 0}, {std::nan(""), 0}};
    for (auto [value, expected] : cases)
        EXPECT_EQ(nonNegativeModulo(value, 3), expected) << value;
}

TEST(SyntheticSources, TheCounterMovesOnlyWhenALookSeesANewPicture) {
    Clocked clocked;
    SyntheticFramebufferSource source(64, 16, "Scroll", clocked.options(Picture::scrollingWindow));
    const auto generation = source.frameGeneration();

    FrameBuffer first = source.latestFrame();
    clocked.clock.advance(0.02);
    EXPECT_TRUE(source.latestFrame().sharesStorage(first)); // cached for 1/30 s
    source.snapshot();
    EXPECT_EQ(generation->current(), 0u);

    // 0.04 seconds since the capture, past the 1/30 second for which a frame is cached. The scroll
    // has moved on by then, so the counter steps.
    clocked.clock.advance(0.02);
    source.latestFrame();
    EXPECT_EQ(generation->current(), 1u);

    // A waiting session's watcher starts the look loop on the source's queue.
    // (A look exactly one interval after a capture may, by the rounding of
    // the clock's sums, still find the cached frame.)
    std::uint64_t rings = 0;
    auto token = generation->addWatcher([&] { ++rings; });
    // 0.2 seconds hold about six looks, of which some may find the cached frame, so the test asks
    // for just three new pictures. The watcher came when the counter stood at 1 and is rung once
    // for each step after that.
    clocked.looks->advance(0.2);
    EXPECT_GE(generation->current(), 4u);
    EXPECT_EQ(rings, generation->current() - 1);

    // Without a watcher the loop ends at its next tick, and nothing is drawn.
    generation->removeWatcher(token);
    const std::uint64_t seen = generation->current();
    clocked.looks->advance(1);
    EXPECT_EQ(generation->current(), seen);
    EXPECT_EQ(clocked.looks->pending(), 0u);
}

TEST(SyntheticSources, RefuseSidesOutsideTheProtocolsRange) {
    Clocked clocked;
    EXPECT_THROW(SyntheticFramebufferSource(-1, 10, "x", clocked.options()), std::invalid_argument);
    EXPECT_THROW(SyntheticFramebufferSource(10, 65536, "x", clocked.options(Picture::scrollingWindow)),
                 std::invalid_argument);
    // A side of 0 is allowed and gives an empty frame; -1 and 65536 lie just outside what the
    // protocol's 16-bit sides can hold.
    SyntheticFramebufferSource empty(0, 0, "x", clocked.options());
    EXPECT_EQ(empty.snapshot(), FrameBuffer());
}

} // namespace
