#include "InMemoryViewer.h"

#include "rfb/SyntheticFramebufferSource.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;
using namespace InMemoryViewer;
namespace Encoding = TestSupport::Encoding;
using TestSupport::RectHeader;

// Whole sessions against the synthetic sources, whose time is the session's
// fake clock and whose look loops run on its manual queue: the viewer's
// picture follows the source's frames, update by update.

namespace {

constexpr double lookInterval = 1.0 / 30.0;

using Picture = SyntheticFramebufferSource::Picture;

std::unique_ptr<Viewer> watchSynthetic(std::shared_ptr<SyntheticFramebufferSource>& source, int width,
                                       int height, Picture picture) {
    return std::make_unique<Viewer>(Viewer::Serving::alongside, [&](SessionScripts::Session& session) {
        source = std::make_shared<SyntheticFramebufferSource>(
            width, height, "Test Desktop",
            SyntheticFramebufferSource::Options{session.clock.function(), session.waits, picture});
        return source;
    });
}

// Asks for the next incremental update once the session waits for a change,
// lets time pass until the look loop sees the picture change, and decodes
// the update that the change brings. (A look one interval after the last
// capture may still find the cached frame, the clock's sums being rounded:
// then the next look brings the change.)
std::vector<RectHeader> nextFrame(Viewer& viewer, const FramebufferSource& source) {
    viewer.mark();
    viewer.send(Messages::request(true));
    // The session's idle wait, or the first tick of its look loop.
    EXPECT_TRUE(viewer.awaitQueued(1));
    const std::uint64_t before = source.frameGeneration()->current();
    for (int look = 0; look < 3 && source.frameGeneration()->current() == before; ++look)
        viewer.session.waits->advance(lookInterval);
    EXPECT_NE(source.frameGeneration()->current(), before) << "the look loop saw no change";
    return viewer.update();
}

std::int64_t areaOf(const std::vector<RectHeader>& headers) {
    std::int64_t sum = 0;
    for (const RectHeader& header : headers)
        sum += std::int64_t{header.width} * header.height;
    return sum;
}

TEST(SyntheticSessionsConcurrency, TheSweepingBandArrivesAsItsDirtyTiles) {
    std::shared_ptr<SyntheticFramebufferSource> source;
    auto viewer = watchSynthetic(source, 320, 48, Picture::sweepingBars);
    // Past the white bar, where the white band cannot be seen.
    viewer->session.clock.advance(0.5);
    viewer->send(Messages::request(true));
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 320, 48, Encoding::raw}}));
    EXPECT_EQ(viewer->model->differenceFrom(source->latestFrame()), "");

    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<RectHeader> headers = nextFrame(*viewer, *source);
        ASSERT_FALSE(headers.empty());
        // The band is 8 columns wide and moves about 4 a frame: one or two tiles.
        EXPECT_LE(areaOf(headers), 128 * 48);
        EXPECT_EQ(viewer->model->differenceFrom(source->latestFrame()), "");
    }
}

TEST(SyntheticSessionsConcurrency, TheScrollingWindowArrivesAsCopyRectBeforeItsNewRows) {
    std::shared_ptr<SyntheticFramebufferSource> source;
    auto viewer = watchSynthetic(source, 320, 240, Picture::scrollingWindow);
    viewer->send(SessionScripts::cat(
        {Messages::setEncodings({Encoding::copyRect, Encoding::hextile}), Messages::request(false)}));
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 320, 240, Encoding::hextile}}));

    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<RectHeader> headers = nextFrame(*viewer, *source);
        ASSERT_FALSE(headers.empty());
        // 1/30 s scrolls the window up by about 4 rows.
        EXPECT_EQ(headers[0].encoding, Encoding::copyRect);
        EXPECT_EQ(headers[0].x, 80);
        EXPECT_EQ(headers[0].y, 0);
        EXPECT_EQ(headers[0].width, 160);
        EXPECT_GE(headers[0].height, 240 - 8);
        for (std::size_t i = 1; i < headers.size(); ++i)
            EXPECT_EQ(headers[i].encoding, Encoding::hextile);
        EXPECT_EQ(viewer->model->differenceFrom(source->latestFrame()), "");
    }
}

} // namespace
