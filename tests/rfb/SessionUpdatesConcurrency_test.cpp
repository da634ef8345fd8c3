#include "InMemoryViewer.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

using namespace RemoteFramebufferServer;
using namespace InMemoryViewer;
using TestSupport::CountingFrameSource;
namespace Encoding = TestSupport::Encoding;
using TestSupport::patternFrame;
using TestSupport::RectHeader;
using TestSupport::withPixel;

// Whole sessions against a scripted source, the test as the viewer, in both
// serving modes: what each update carries, and that the viewer's picture
// equals the source's frame after every update.

namespace {

class SessionUpdates : public ::testing::TestWithParam<Viewer::Serving> {
  protected:
    // A viewer of a session over `source`.
    std::unique_ptr<Viewer> watch(const std::shared_ptr<FramebufferSource>& source) {
        return std::make_unique<Viewer>(GetParam(), [source](SessionScripts::Session&) { return source; });
    }
};

std::string servingName(const ::testing::TestParamInfo<Viewer::Serving>& info) {
    return info.param == Viewer::Serving::alongside ? "Alongside" : "InTurn";
}

INSTANTIATE_TEST_SUITE_P(Serving, SessionUpdates,
                         ::testing::Values(Viewer::Serving::alongside, Viewer::Serving::inTurn), servingName);

TEST_P(SessionUpdates, TheFirstRequestAndEveryFullOneGetTheWholeFrame) {
    auto source = std::make_shared<CountingFrameSource>(patternFrame(70, 40));
    auto viewer = watch(source);
    const std::vector<RectHeader> whole{{0, 0, 70, 40, Encoding::raw}};

    viewer->send(Messages::request(true));
    EXPECT_EQ(viewer->update(), whole);
    EXPECT_EQ(viewer->model->differenceFrom(patternFrame(70, 40)), "");

    viewer->send(Messages::request(false));
    EXPECT_EQ(viewer->update(), whole);

    source->show(patternFrame(70, 40, 9));
    viewer->send(Messages::request(false));
    EXPECT_EQ(viewer->update(), whole);
    EXPECT_EQ(viewer->model->differenceFrom(patternFrame(70, 40, 9)), "");
}

TEST_P(SessionUpdates, AnIncrementalRequestGetsExactlyTheChangedTiles) {
    struct Case {
        int width;
        int height;
        std::vector<std::pair<int, int>> changed;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {1920, 1080, {{100, 100}}, {{64, 64, 64, 64}}},
        {1920, 1080, {{0, 0}, {64, 63}, {200, 10}}, {{0, 0, 128, 64}, {192, 0, 64, 64}}},
        {1000, 200, {{999, 199}, {5, 70}}, {{0, 64, 64, 64}, {960, 192, 40, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.changed.size() << " pixels");
        FrameBuffer frame = patternFrame(c.width, c.height);
        auto source = std::make_shared<CountingFrameSource>(frame);
        auto viewer = watch(source);
        viewer->send(Messages::request(true));
        viewer->update();

        for (auto [x, y] : c.changed) frame = withPixel(frame, x, y, {1, 2, 3, 4});
        source->show(frame);
        viewer->send(Messages::request(true));
        std::vector<RectHeader> expected;
        for (const Rect& r : c.expected) expected.push_back({r.x, r.y, r.width, r.height, Encoding::raw});
        EXPECT_EQ(viewer->update(), expected);
        EXPECT_EQ(viewer->model->differenceFrom(frame), "");
    }
}

} // namespace
