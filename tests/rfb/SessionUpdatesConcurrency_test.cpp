/*
 * Each test puts a frame into a CountingFrameSource, sends client messages through a Viewer and
 * reads the reply with update(), which returns the rectangle headers in the order they arrived.
 * The viewer's model keeps the resulting picture and pointer shape, so a test can check both how a
 * change was sent and what it left on the screen. The calls alternate: show a frame, send a
 * request, read one update. The first exchange gives the session a picture to compare later frames
 * with, so tests of incremental behaviour make it even where they ignore its result.
 */
#include "InMemoryViewer.h"
#include "TestFormats.h"

#include "TestPictures.h"

#include "rfb/CursorShape.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;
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

// The parameter is the serving mode, so each TEST_P body must hold for both modes and may not rely
// on how the session is scheduled.
class SessionUpdatesConcurrency : public ::testing::TestWithParam<Viewer::Serving> {
  protected:
    // A viewer of a session over `source`.
    std::unique_ptr<Viewer> watch(const std::shared_ptr<FramebufferSource>& source) {
        // The callback only supplies the source and leaves the session's setup as it is. Tests
        // that need another setup, such as sendsZRLE or rectangleLimit, build their Viewer
        // themselves.
        return std::make_unique<Viewer>(GetParam(), [source](SessionScripts::Session&) { return source; });
    }
};

// The result becomes the suffix of the test's name, which googletest requires to be unique and
// alphanumeric. A third mode would also come out as "InTurn" and clash, so it needs a branch of
// its own.
std::string servingName(const ::testing::TestParamInfo<Viewer::Serving>& info) {
    return info.param == Viewer::Serving::alongside ? "Alongside" : "InTurn";
}

INSTANTIATE_TEST_SUITE_P(Serving, SessionUpdatesConcurrency,
                         ::testing::Values(Viewer::Serving::alongside, Viewer::Serving::inTurn), servingName);

TEST_P(SessionUpdatesConcurrency, TheFirstRequestAndEveryFullOneGetTheWholeFrame) {
    auto source = std::make_shared<CountingFrameSource>(patternFrame(70, 40));
    auto viewer = watch(source);
    // The frame is wider than one 64-pixel tile, yet a whole picture is expected as a single
    // rectangle. It is raw because this viewer never sends SetEncodings.
    const std::vector<RectHeader> whole{{0, 0, 70, 40, Encoding::raw}};

    // The argument says whether the request is incremental. This first one is, and still gets
    // everything, because the viewer holds no picture that a difference could build on.
    viewer->send(Messages::request(true));
    EXPECT_EQ(viewer->update(), whole);
    EXPECT_EQ(viewer->model->differenceFrom(patternFrame(70, 40)), "");

    // Nothing has changed in the source since the last update, so only the non-incremental flag
    // can bring these pixels.
    viewer->send(Messages::request(false));
    EXPECT_EQ(viewer->update(), whole);

    source->show(patternFrame(70, 40, 9));
    viewer->send(Messages::request(false));
    EXPECT_EQ(viewer->update(), whole);
    EXPECT_EQ(viewer->model->differenceFrom(patternFrame(70, 40, 9)), "");
}

// Changes are found in tiles of 64 × 64, cut off at the frame's edge, and neighbouring changed
// tiles in a row go out as one rectangle. The headers are compared as a list, so their order, top
// row first, is part of the expectation.
TEST_P(SessionUpdatesConcurrency, AnIncrementalRequestGetsExactlyTheChangedTiles) {
    struct Case {
        int width;
        int height;
        std::vector<std::pair<int, int>> changed;
        std::vector<Rect> expected;
    };
    // In the second case pixels (0, 0) and (64, 63) fall into tiles 0 and 1 of the top row, which
    // join to a width of 128, while x = 200 lies in tile 3 at 192, past the unchanged tile 2. In
    // the third, (999, 199) lies in the tile at (960, 192), of which 1000 - 960 = 40 columns and
    // 200 - 192 = 8 rows exist. Its other pixel is listed last but comes first in the update,
    // being in a higher row.
    const Case cases[] = {
        {1920, 1080, {{100, 100}}, {{64, 64, 64, 64}}},
        {1920, 1080, {{0, 0}, {64, 63}, {200, 10}}, {{0, 0, 128, 64}, {192, 0, 64, 64}}},
        {1000, 200, {{999, 199}, {5, 70}}, {{0, 64, 64, 64}, {960, 192, 40, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << ", " << c.changed.size() << " pixels");
        FrameBuffer frame = patternFrame(c.width, c.height);
        auto source = std::make_shared<CountingFrameSource>(frame);
        auto viewer = watch(source);
        viewer->send(Messages::request(true));
        viewer->update();

        // All pixels are set before show(), so the session meets one new frame holding every
        // change and not a series of frames.
        for (auto [x, y] : c.changed)
            frame = withPixel(frame, x, y, {1, 2, 3, 4});
        source->show(frame);
        viewer->send(Messages::request(true));
        std::vector<RectHeader> expected;
        for (const Rect& r : c.expected)
            expected.push_back({r.x, r.y, r.width, r.height, Encoding::raw});
        EXPECT_EQ(viewer->update(), expected);
        EXPECT_EQ(viewer->model->differenceFrom(frame), "");
    }
}

// The source's damage is asked about the frame the viewer's picture was
// made from and the new one, and only its areas are compared: a change it
// leaves out (which a source must never do) is not looked for.
TEST_P(SessionUpdatesConcurrency, TheSourcesDamageNamesWhereTheFramesAreCompared) {
    const FrameBuffer first = patternFrame(200, 100);
    auto source = std::make_shared<CountingFrameSource>(first);
    auto viewer = watch(source);
    viewer->send(Messages::request(true));
    viewer->update();

    // The changed pixels lie in the tiles at (0, 0) and (128, 64), but the damage reported below
    // covers only the first. The update therefore has one rectangle, a full tile although the
    // damage is just 8 × 8. The model is not compared with `next`, since the pixel at (150, 80)
    // stays unsent.
    const FrameBuffer next = withPixel(withPixel(first, 3, 3, {1, 2, 3, 4}), 150, 80, {1, 2, 3, 4});
    source->reportDamage(std::vector<Rect>{{0, 0, 8, 8}});
    source->show(next);
    viewer->send(Messages::request(true));
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 64, 64, Encoding::raw}}));
    const auto asked = source->damageAsked();
    ASSERT_TRUE(asked);
    // Shared storage shows that the source was asked about these very frames; equal pixels in a
    // copy would not be enough.
    EXPECT_TRUE(asked->earlier.sharesStorage(first));
    EXPECT_TRUE(asked->later.sharesStorage(next));
}

TEST_P(SessionUpdatesConcurrency, AScrollArrivesAsCopyRectBeforeThePixelRectangles) {
    using namespace TestSupport::TestPictures;
    const FrameBuffer page = textLike(640, 480, 3);
    // The text moves up by 20 rows within rows 32 to 447. Of those 416 rows 396 survive and land
    // at row 32, and the 20 rows uncovered at the bottom have to come as pixels.
    const FrameBuffer scrolledUp = scrolled(page, -20, 32, 448, 4);
    auto source = std::make_shared<CountingFrameSource>(page);
    auto viewer = watch(source);
    viewer->send(SessionScripts::cat(
        {Messages::setEncodings({Encoding::copyRect, Encoding::raw}), Messages::request(true)}));
    viewer->update();

    source->show(scrolledUp);
    viewer->send(Messages::request(true));
    std::vector<RectHeader> headers = viewer->update();
    // One copy and at least one pixel rectangle are needed. How many pixel rectangles follow is
    // left open, so the loop below checks only their encoding.
    ASSERT_GE(headers.size(), 2u);
    EXPECT_EQ(headers[0].encoding, Encoding::copyRect);
    EXPECT_EQ(headers[0].y, 32);
    EXPECT_EQ(headers[0].height, 448 - 32 - 20);
    // A viewer carries out CopyRect on the picture it holds at that moment. Pixels drawn before
    // the copy could be moved along with it or overwritten, so no copy may follow a pixel
    // rectangle.
    for (std::size_t i = 1; i < headers.size(); ++i)
        EXPECT_EQ(headers[i].encoding, Encoding::raw) << i;
    EXPECT_EQ(viewer->model->differenceFrom(scrolledUp), "");

    // Without CopyRect the same change is sent as pixels.
    auto plainSource = std::make_shared<CountingFrameSource>(page);
    auto plain = watch(plainSource);
    plain->send(Messages::request(true));
    plain->update();
    plainSource->show(scrolledUp);
    plain->send(Messages::request(true));
    for (const RectHeader& header : plain->update())
        EXPECT_EQ(header.encoding, Encoding::raw);
    EXPECT_EQ(plain->model->differenceFrom(scrolledUp), "");
}

TEST_P(SessionUpdatesConcurrency, ANewSizeIsAnnouncedWhereTheViewerListedItAndElseFitted) {
    struct Case {
        int width;
        int height;
        bool desktopSize;
    };
    // The session starts at 192 × 108, so each way of handling a new size is tried with a smaller
    // and a larger frame.
    const Case cases[] = {{128, 80, true}, {256, 120, true}, {128, 80, false}, {256, 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << (c.desktopSize ? " announced" : " fitted"));
        auto source = std::make_shared<CountingFrameSource>(patternFrame(192, 108));
        auto viewer = watch(source);
        std::vector<std::int32_t> encodings{Encoding::raw};
        if (c.desktopSize) encodings.push_back(Encoding::desktopSize);
        viewer->send(SessionScripts::cat({Messages::setEncodings(encodings), Messages::request(true)}));
        viewer->update();

        const FrameBuffer resized = patternFrame(c.width, c.height, 5);
        source->show(resized);
        viewer->send(Messages::request(true));
        if (c.desktopSize) {
            // The announcement travels alone. The next request is incremental but brings the whole
            // picture, because nothing the viewer held at the old size counts any more.
            EXPECT_EQ(viewer->update(),
                      (std::vector<RectHeader>{{0, 0, c.width, c.height, Encoding::desktopSize}}));
            viewer->send(Messages::request(true));
            EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, c.width, c.height, Encoding::raw}}));
            EXPECT_EQ(viewer->model->differenceFrom(resized), "");
        } else {
            // The headers are ignored here, as they depend on which tiles differ after fitting;
            // what counts is the picture they leave.
            viewer->update();
            // Cropped, or padded with black at the right and bottom.
            EXPECT_EQ(viewer->model->width(), 192);
            // The 128 × 80 frame leaves columns 128 to 191 and rows 80 to 107 black, while the 256
            // × 120 frame loses what lies beyond 192 × 108.
            EXPECT_EQ(viewer->model->differenceFrom(resized.fitted(192, 108)), "");
        }
    }
}

TEST_P(SessionUpdatesConcurrency, AnEmptySourceFrameIsNeverAnnouncedButShownBlack) {
    auto source = std::make_shared<CountingFrameSource>(patternFrame(100, 70));
    auto viewer = watch(source);
    viewer->send(
        SessionScripts::cat({Messages::setEncodings({Encoding::desktopSize}), Messages::request(true)}));
    viewer->update();

    // A frame without pixels has no size to announce, even to a viewer that listed DesktopSize.
    // The viewer keeps its 100 × 70 picture, which turns black.
    source->show(FrameBuffer());
    viewer->send(Messages::request(true));
    viewer->update();
    EXPECT_EQ(viewer->model->width(), 100);
    EXPECT_EQ(viewer->model->differenceFrom(TestSupport::solidFrame(100, 70, {0, 0, 0, 0})), "");
}

TEST_P(SessionUpdatesConcurrency, ZRLEGoesInBandsOfRowsWhereTheOwnerAllowsIt) {
    const FrameBuffer picture = TestSupport::TestPictures::coloursPerTile(100, 150, 64, 40, 2);
    const FrameBuffer changed = withPixel(withPixel(picture, 5, 5, {0, 0, 0}), 99, 149, {0, 0, 0});
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        auto source = std::make_shared<CountingFrameSource>(picture);
        // The callback holds references to `allowed` and `source`. Both are declared before the
        // viewer and so outlive it.
        auto viewer = std::make_unique<Viewer>(GetParam(), [&](SessionScripts::Session& session) {
            session.setup.sendsZRLE = allowed;
            return source;
        });
        // ZRLE is listed first and is used when the session may send it; otherwise the choice
        // falls to Hextile, the next in the list.
        viewer->send(SessionScripts::cat(
            {Messages::setEncodings({Encoding::zrle, Encoding::hextile}), Messages::request(false)}));
        const std::int32_t used = allowed ? Encoding::zrle : Encoding::hextile;
        // ZRLE splits the 150 rows into bands of 64, 64 and 22, while Hextile sends the same
        // picture as one rectangle.
        const std::vector<RectHeader> whole = allowed ? std::vector<RectHeader>{{0, 0, 100, 64, used},
                                                                                {0, 64, 100, 64, used},
                                                                                {0, 128, 100, 22, used}}
                                                      : std::vector<RectHeader>{{0, 0, 100, 150, used}};
        EXPECT_EQ(viewer->update(), whole);
        EXPECT_EQ(viewer->model->differenceFrom(picture), "");

        // Later rectangles continue the same compressed stream.
        source->show(changed);
        viewer->send(Messages::request(true));
        EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 64, 64, used}, {64, 128, 36, 22, used}}));
        // ZRLE uses one zlib stream for the whole connection, so these pixels decode only if the
        // session carried its compressor state over from the first update.
        EXPECT_EQ(viewer->model->differenceFrom(changed), "");
    }
}

TEST_P(SessionUpdatesConcurrency, PastTheRectangleLimitTheWholePictureGoesAfterThePointerShape) {
    auto arrow = [](std::uint8_t shade) {
        // Sixteen bytes fill the 2 × 2 pixels at four bytes each. Changing `shade` makes a
        // different shape of the same size and hotspot, so the cursor header stays the same
        // throughout.
        return *CursorShape::make(2, 2, 1, 0, std::vector<std::uint8_t>(16, shade));
    };
    const FrameBuffer picture = TestSupport::TestPictures::coloursPerTile(100, 150, 64, 40, 2);
    const FrameBuffer oneTile = withPixel(picture, 5, 5, {0, 0, 0});
    // When this frame is shown the viewer already holds oneTile, so two tiles differ, those at
    // (64, 64) and (64, 128). With the pointer shape that makes three rectangles, one more than
    // the limit of 2.
    const FrameBuffer threeTiles = withPixel(withPixel(oneTile, 70, 70, {0, 0, 0}), 99, 149, {0, 0, 0});
    for (bool zrle : {true, false}) {
        SCOPED_TRACE(zrle ? "ZRLE" : "Hextile");
        const std::int32_t used = zrle ? Encoding::zrle : Encoding::hextile;
        // A cursor rectangle carries the hotspot, here (1, 0), where other rectangles carry their
        // position.
        const RectHeader cursor{1, 0, 2, 2, Encoding::cursor};
        const std::vector<RectHeader> whole = zrle ? std::vector<RectHeader>{{0, 0, 100, 64, used},
                                                                             {0, 64, 100, 64, used},
                                                                             {0, 128, 100, 22, used}}
                                                   : std::vector<RectHeader>{{0, 0, 100, 150, used}};
        auto source = std::make_shared<CountingFrameSource>(picture);
        source->setCursorShape(arrow(200));
        auto viewer = std::make_unique<Viewer>(GetParam(), [&](SessionScripts::Session& session) {
            session.setup.sendsZRLE = zrle;
            // The limit decides when single tiles are given up for the whole picture; it does not
            // cap the update. In ZRLE the whole picture with the shape is four rectangles, and
            // they are sent although the limit is 2.
            session.setup.rectangleLimit = 2;
            return source;
        });
        viewer->send(SessionScripts::cat(
            {Messages::setEncodings({Encoding::cursor, Encoding::zrle, Encoding::hextile}),
             Messages::request(false)}));
        std::vector<RectHeader> expected{cursor};
        expected.insert(expected.end(), whole.begin(), whole.end());
        EXPECT_EQ(viewer->update(), expected);
        EXPECT_EQ(viewer->model->differenceFrom(picture), "");

        // At the limit: the shape and the one changed tile.
        source->setCursorShape(arrow(90));
        source->show(oneTile);
        viewer->send(Messages::request(true));
        EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{cursor, {0, 0, 64, 64, used}}));
        EXPECT_EQ(viewer->model->differenceFrom(oneTile), "");

        // Past it: the shape, then the whole picture, continuing the same
        // compressed stream.
        source->setCursorShape(arrow(200));
        // The viewer last received arrow(90), so going back to arrow(200) counts as a new shape
        // and is sent again.
        source->show(threeTiles);
        viewer->send(Messages::request(true));
        EXPECT_EQ(viewer->update(), expected);
        EXPECT_EQ(viewer->model->differenceFrom(threeTiles), "");
        EXPECT_EQ(viewer->model->cursor(),
                  TestSupport::ModelCursor::expected(arrow(200), PixelFormat::standard));
    }
}

TEST_P(SessionUpdatesConcurrency, AViewerThatKnowsNoPixelsIsStillAnswered) {
    // The source's frame is empty, so there are no pixels to send. The request is still answered,
    // with an update of no rectangles, and the viewer is not left waiting.
    auto source = std::make_shared<CountingFrameSource>(FrameBuffer());
    auto viewer = watch(source);
    viewer->send(Messages::request(false));
    EXPECT_EQ(viewer->update(), std::vector<RectHeader>{});

    source->setCursorShape(*CursorShape::make(1, 1, 0, 0, {1, 2, 3, 255}));
    // Now there is a pointer shape, and it goes out alone, without waiting for a picture.
    viewer->send(SessionScripts::cat({Messages::setEncodings({Encoding::cursor}), Messages::request(false)}));
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 1, 1, Encoding::cursor}}));
}

TEST_P(SessionUpdatesConcurrency, ThePointerShapeGoesFirstAndAgainAfterSetEncodings) {
    auto arrow = [](std::uint8_t shade) {
        return *CursorShape::make(2, 2, 1, 0, std::vector<std::uint8_t>(16, shade));
    };
    // At 40 × 30 the picture fits into one tile, so a single changed pixel brings the same
    // rectangle as a full update.
    auto source = std::make_shared<CountingFrameSource>(patternFrame(40, 30));
    source->setCursorShape(arrow(200));
    auto viewer = watch(source);
    const Bytes cursorEncodings = Messages::setEncodings({Encoding::cursor, Encoding::hextile});
    viewer->send(SessionScripts::cat({cursorEncodings, Messages::request(true)}));
    EXPECT_EQ(viewer->update(),
              (std::vector<RectHeader>{{1, 0, 2, 2, Encoding::cursor}, {0, 0, 40, 30, Encoding::hextile}}));
    EXPECT_EQ(viewer->model->cursor(), TestSupport::ModelCursor::expected(arrow(200), PixelFormat::standard));

    // A new shape while the picture stands still is owed at once, alone.
    source->setCursorShape(arrow(90));
    // An incremental request can wait while there is nothing new. Here the frame is unchanged, so
    // the shape alone must be reason enough to answer.
    viewer->send(Messages::request(true));
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{1, 0, 2, 2, Encoding::cursor}}));
    EXPECT_EQ(viewer->model->cursor(), TestSupport::ModelCursor::expected(arrow(90), PixelFormat::standard));

    // Listing the encodings again asks for the shape again, before the pixels.
    source->show(withPixel(patternFrame(40, 30), 39, 29, {0, 0, 0}));
    // The shape is still arrow(90), which the viewer has. It is sent again only because
    // SetEncodings came again.
    viewer->send(SessionScripts::cat({cursorEncodings, Messages::request(true)}));
    EXPECT_EQ(viewer->update(),
              (std::vector<RectHeader>{{1, 0, 2, 2, Encoding::cursor}, {0, 0, 40, 30, Encoding::hextile}}));
    EXPECT_EQ(viewer->model->differenceFrom(source->latestFrame()), "");
}

TEST_P(SessionUpdatesConcurrency, RectanglesGoOutInHextileAndInTheViewersPixelFormat) {
    const FrameBuffer picture = TestSupport::TestPictures::coloursPerTile(150, 90, 16, 5, 7);
    auto source = std::make_shared<CountingFrameSource>(picture);
    auto viewer = watch(source);
    viewer->send(
        SessionScripts::cat({Messages::setPixelFormat(TestFormats::rgb565BE),
                             Messages::setEncodings({Encoding::hextile}), Messages::request(false)}));
    // The reply arrives in the new format, so the model has to be told before update() reads it.
    viewer->model->setFormat(TestFormats::rgb565BE);
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{0, 0, 150, 90, Encoding::hextile}}));
    EXPECT_EQ(viewer->model->differenceFrom(picture), "");

    const FrameBuffer changed = withPixel(picture, 149, 89, {255, 255, 255});
    source->show(changed);
    viewer->send(Messages::request(true));
    // Pixel (149, 89) lies in the tile at (128, 64), which the frame's edge cuts to 150 - 128 = 22
    // columns and 90 - 64 = 26 rows.
    EXPECT_EQ(viewer->update(), (std::vector<RectHeader>{{128, 64, 22, 26, Encoding::hextile}}));
    EXPECT_EQ(viewer->model->differenceFrom(changed), "");
}

} // namespace
