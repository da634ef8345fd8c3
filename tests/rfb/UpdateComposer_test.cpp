#include "rfb/UpdateComposer.h"

#include "ByteReader.h"
#include "CountingFrameSource.h"
#include "FakeClock.h"
#include "ModelFramebuffer.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quenmire::rfb;
using TestSupport::ByteReader;
using TestSupport::CountingFrameSource;
using TestSupport::ModelFramebuffer;
using TestSupport::RectHeader;
namespace Encoding = TestSupport::Encoding;

// The composition on its own, without a session or a byte stream: each
// update is decoded as a viewer would, message and shared pixels in turn.

namespace {

struct Composed {
    std::vector<RectHeader> headers;
    std::size_t bytes = 0;
};

Composed decode(const UpdateComposer::Update& update, ModelFramebuffer& model) {
    std::vector<std::uint8_t> all(update.message.begin(), update.message.end());
    if (update.pixels) all.insert(all.end(), update.pixels->begin(), update.pixels->end());
    ByteReader reader(all);
    Composed composed{model.decodeUpdate(reader), all.size()};
    EXPECT_TRUE(reader.atEnd()) << "the update is one whole message";
    return composed;
}

} // namespace

TEST(UpdateComposer, SendsTheWholePictureThenOnlyWhatChanged) {
    const FrameBuffer first = TestSupport::patternFrame(128, 192);
    auto source = std::make_shared<CountingFrameSource>(first);
    UpdateComposer composer(UpdateComposer::Setup{.source = source, .updateWork = nullptr});
    composer.setFramebufferSize(128, 192);
    composer.setEncodings({.desktopSize = true, .hextile = true});
    ModelFramebuffer model(128, 192, composer.format());

    std::optional<UpdateComposer::Update> update = composer.compose(false);
    ASSERT_TRUE(update);
    EXPECT_EQ(decode(*update, model).headers, (std::vector<RectHeader>{{0, 0, 128, 192, Encoding::hextile}}));
    EXPECT_EQ(model.differenceFrom(first), "");

    EXPECT_FALSE(composer.composeIfOwed(true)) << "nothing changed, nothing is owed";
    EXPECT_FALSE(composer.changedSinceSent());

    const FrameBuffer second = TestSupport::withPixel(first, 70, 10, {1, 2, 3});
    source->show(second);
    EXPECT_TRUE(composer.changedSinceSent());
    update = composer.composeIfOwed(true);
    ASSERT_TRUE(update);
    const std::vector<RectHeader> changed = decode(*update, model).headers;
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].y, 0) << "only the first row of tiles holds the change";
    EXPECT_EQ(changed[0].height, 64);
    EXPECT_EQ(model.differenceFrom(second), "");
    EXPECT_EQ(composer.comparisonsMade(), 1);

    // A new size goes alone, and the next request is owed the whole picture.
    const FrameBuffer wider = TestSupport::patternFrame(160, 192, 9);
    source->show(wider);
    update = composer.composeIfOwed(true);
    ASSERT_TRUE(update);
    ModelFramebuffer resized(160, 192, composer.format());
    EXPECT_EQ(decode(*update, resized).headers,
              (std::vector<RectHeader>{{0, 0, 160, 192, Encoding::desktopSize}}));
    EXPECT_EQ(composer.framebufferWidth(), 160);
    update = composer.composeIfOwed(true);
    ASSERT_TRUE(update);
    EXPECT_EQ(decode(*update, resized).headers,
              (std::vector<RectHeader>{{0, 0, 160, 192, Encoding::hextile}}));
    EXPECT_EQ(resized.differenceFrom(wider), "");
}

// The encoder is chosen anew from each list of encodings, and the viewer's
// ZRLE rectangles continue its one compressed stream however often it turns
// away from ZRLE and back: the model inflates them all as one stream.
TEST(UpdateComposer, EachListOfEncodingsChoosesTheEncoderAndZRLEKeepsOneStream) {
    struct Step {
        const char* name;
        Encodings encodings;
        std::int32_t used;
    };
    const Step steps[] = {
        {"ZRLE", {.hextile = true, .zrle = true}, Encoding::zrle},
        {"ZRLE alone", {.zrle = true}, Encoding::zrle},
        {"Hextile", {.hextile = true}, Encoding::hextile},
        {"Raw", {.copyRect = true}, Encoding::raw},
        {"ZRLE again", {.zrle = true}, Encoding::zrle},
        {"Hextile again", {.hextile = true, .cursor = true}, Encoding::hextile},
        {"ZRLE once more", {.hextile = true, .zrle = true}, Encoding::zrle},
    };
    FrameBuffer frame = TestSupport::patternFrame(100, 150);
    auto source = std::make_shared<CountingFrameSource>(frame);
    UpdateComposer composer(
        UpdateComposer::Setup{.source = source, .updateWork = nullptr, .sendsZRLE = true});
    composer.setFramebufferSize(100, 150);
    ModelFramebuffer model(100, 150, composer.format());
    std::optional<UpdateComposer::Update> update = composer.compose(false);
    ASSERT_TRUE(update);
    EXPECT_EQ(decode(*update, model).headers, (std::vector<RectHeader>{{0, 0, 100, 150, Encoding::raw}}))
        << "before any list";

    std::uint8_t shade = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        composer.setEncodings(step.encodings);
        frame = TestSupport::withPixel(TestSupport::withPixel(frame, 5, 5, {++shade, 0, 0}), 99, 149,
                                       {0, shade, 0});
        source->show(frame);
        update = composer.composeIfOwed(true);
        ASSERT_TRUE(update);
        const std::vector<RectHeader> headers = decode(*update, model).headers;
        EXPECT_EQ(headers,
                  (std::vector<RectHeader>{{0, 0, 64, 64, step.used}, {64, 128, 36, 22, step.used}}));
        EXPECT_EQ(model.differenceFrom(frame), "");
    }
}

TEST(UpdateComposer, NeedsASource) {
    EXPECT_THROW(UpdateComposer(UpdateComposer::Setup{}), std::invalid_argument);
}

// The pointer drawn into the picture of a viewer that does not draw it
// itself: a pointer of 3 × 3 pixels with its hot spot in the middle, opaque
// white but for one half-transparent red pixel at its top-left and a
// see-through column on the right (4 wide in all).
namespace {

CursorShape arrow() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            if (x == 3) {
                rgba.insert(rgba.end(), {9, 9, 9, 0});
            } else if (x == 0 && y == 0) {
                rgba.insert(rgba.end(), {255, 0, 0, 128});
            } else {
                rgba.insert(rgba.end(), {255, 255, 255, 255});
            }
        }
    }
    return *CursorShape::make(4, 3, 1, 1, rgba);
}

// `frame` as a viewer without the pointer sees it with arrow() whose hot
// spot is at `place`: the opaque pixels white, the half-red one blended over
// the picture, the see-through column left alone.
FrameBuffer withArrow(const FrameBuffer& frame, PointerPlace place) {
    FrameBuffer drawn = frame;
    for (int y = place.y - 1; y < place.y + 2; ++y) {
        for (int x = place.x - 1; x < place.x + 2; ++x) {
            if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) continue;
            TestSupport::Pixel pixel = TestSupport::pixelAt(frame, x, y);
            if (x == place.x - 1 && y == place.y - 1) {
                pixel = {static_cast<std::uint8_t>((255 * 128 + pixel[0] * 127 + 127) / 255),
                         static_cast<std::uint8_t>((pixel[1] * 127 + 127) / 255),
                         static_cast<std::uint8_t>((pixel[2] * 127 + 127) / 255), pixel[3]};
            } else {
                pixel = {255, 255, 255, pixel[3]};
            }
            drawn = TestSupport::withPixel(drawn, x, y, pixel);
        }
    }
    return drawn;
}

struct PointerViewer {
    explicit PointerViewer(FrameBuffer first, Encodings encodings, int rectangleLimit = 65535)
        : source(std::make_shared<CountingFrameSource>(first)),
          own(std::make_shared<OwnPointer>(clock.function())),
          composer(UpdateComposer::Setup{.source = source,
                                         .updateWork = nullptr,
                                         .sendsZRLE = true,
                                         .rectangleLimit = rectangleLimit,
                                         .ownPointer = own}),
          model(first.width(), first.height(), PixelFormat::standard) {
        source->setCursorShape(arrow());
        composer.setFramebufferSize(first.width(), first.height());
        composer.setEncodings(encodings);
    }

    // The next update, decoded; its rectangles.
    std::vector<RectHeader> next(bool incremental = true) {
        const auto update = incremental ? composer.composeIfOwed(true) : composer.compose(false);
        if (!update) return {};
        return decode(*update, model).headers;
    }

    // The viewer moves the pointer itself: its event, then the desktop's
    // pointer where it put it.
    void movePointer(PointerPlace place) {
        own->moved(place.x, place.y);
        source->movePointer(place);
    }

    std::shared_ptr<CountingFrameSource> source;
    TestSupport::FakeClock clock;
    std::shared_ptr<OwnPointer> own;
    UpdateComposer composer;
    ModelFramebuffer model;
};

std::size_t area(const std::vector<RectHeader>& rects) {
    std::size_t pixels = 0;
    for (const RectHeader& rect : rects)
        if (rect.encoding >= 0) pixels += static_cast<std::size_t>(rect.width) * rect.height;
    return pixels;
}

} // namespace

TEST(UpdateComposerPointer, IsDrawnWhereItIsAndGoneFromWhereItWasInEveryEncoding) {
    struct Case {
        const char* name;
        Encodings encodings;
    };
    const Case cases[] = {
        {"Raw", {}},
        {"Hextile", {.hextile = true}},
        {"ZRLE", {.hextile = true, .zrle = true}},
    };
    for (const auto& c : cases) {
        const FrameBuffer first = TestSupport::patternFrame(200, 130);
        PointerViewer viewer(first, c.encodings);
        viewer.source->movePointer(PointerPlace{10, 20});
        viewer.next(false);
        EXPECT_EQ(viewer.model.differenceFrom(withArrow(first, {10, 20})), "") << c.name;

        // Moved: its old and new places, and nothing else.
        viewer.source->movePointer(PointerPlace{150, 100});
        const auto moved = viewer.next();
        EXPECT_EQ(viewer.model.differenceFrom(withArrow(first, {150, 100})), "") << c.name;
        EXPECT_LE(area(moved), 2u * 12u) << c.name;

        // The picture changes under it: it stays drawn over the new pixels.
        FrameBuffer second = TestSupport::withPixel(first, 150, 100, {1, 2, 3});
        second = TestSupport::withPixel(second, 5, 5, {4, 5, 6});
        viewer.source->show(second);
        viewer.next();
        EXPECT_EQ(viewer.model.differenceFrom(withArrow(second, {150, 100})), "") << c.name;

        // Partly off the picture, then wholly: cut to it, then gone.
        viewer.source->movePointer(PointerPlace{199, 0});
        viewer.next();
        EXPECT_EQ(viewer.model.differenceFrom(withArrow(second, {199, 0})), "") << c.name;
        viewer.source->movePointer(PointerPlace{-10, -10});
        viewer.next();
        EXPECT_EQ(viewer.model.differenceFrom(second), "") << c.name;
    }
}

TEST(UpdateComposerPointer, IsBlendedByItsAlpha) {
    const FrameBuffer blue = TestSupport::solidFrame(16, 16, {0, 0, 255});
    PointerViewer viewer(blue, {.hextile = true});
    viewer.source->movePointer(PointerPlace{5, 5});
    viewer.next(false);
    // (255 × 128 + 0 × 127) / 255 and (0 × 128 + 255 × 127) / 255, rounded.
    EXPECT_EQ(viewer.model.differenceFrom(TestSupport::withPixel(blue, 4, 4, {128, 0, 127}), {4, 4, 1, 1}),
              "");
    EXPECT_EQ(viewer.model.differenceFrom(blue, {7, 4, 1, 3}), "") << "the see-through column";
    EXPECT_EQ(viewer.model.differenceFrom(TestSupport::solidFrame(16, 16, {255, 255, 255}), {5, 4, 2, 3}),
              "");
}

TEST(UpdateComposerPointer, AViewerThatDrawsItItselfGetsTheShapeAndAPictureWithoutIt) {
    const FrameBuffer first = TestSupport::patternFrame(100, 100);
    PointerViewer viewer(first, {.hextile = true, .cursor = true});
    viewer.movePointer(PointerPlace{50, 50});
    const auto whole = viewer.next(false);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0].encoding, Encoding::cursor);
    EXPECT_EQ(viewer.model.differenceFrom(first), "");
    viewer.movePointer(PointerPlace{60, 60});
    EXPECT_TRUE(viewer.next().empty()) << "it draws the pointer where its own is";

    // Naming the pseudo-encoding no more, it is owed the pointer drawn in;
    // naming it again, the drawn one goes.
    viewer.composer.setEncodings({.hextile = true});
    viewer.movePointer(PointerPlace{61, 60});
    viewer.next();
    EXPECT_EQ(viewer.model.differenceFrom(withArrow(first, {61, 60})), "");
    viewer.composer.setEncodings({.hextile = true, .cursor = true});
    viewer.movePointer(PointerPlace{62, 60});
    viewer.next();
    EXPECT_EQ(viewer.model.differenceFrom(first), "");
}

// Something else moves the pointer (the person at the desktop, a program,
// another viewer): a viewer that draws it itself shows it where it last
// moved it, so once its own move has settled it is shown the pointer in its
// picture, until it moves the pointer again.
TEST(UpdateComposerPointer, AViewerThatDrawsItItselfIsShownItWhereSomethingElsePutIt) {
    const FrameBuffer first = TestSupport::patternFrame(100, 100);
    PointerViewer viewer(first, {.hextile = true, .cursor = true});
    viewer.movePointer(PointerPlace{50, 50});
    viewer.next(false);

    viewer.clock.advance(0.4);
    viewer.source->movePointer(PointerPlace{20, 30});
    EXPECT_TRUE(viewer.next().empty()) << "its own move is still fresh";
    EXPECT_FALSE(viewer.composer.owesPointer());
    ASSERT_TRUE(viewer.composer.pointerSettlesAt());
    EXPECT_DOUBLE_EQ(*viewer.composer.pointerSettlesAt(), viewer.clock.now() + 0.6);

    // Owed with nothing else new, a second after the viewer's own move.
    viewer.clock.advance(0.6);
    EXPECT_TRUE(viewer.composer.owesPointer());
    EXPECT_FALSE(viewer.composer.pointerSettlesAt());
    viewer.next();
    EXPECT_EQ(viewer.model.differenceFrom(withArrow(first, {20, 30})), "");
    viewer.source->movePointer(PointerPlace{70, 80});
    viewer.next();
    EXPECT_EQ(viewer.model.differenceFrom(withArrow(first, {70, 80})), "");

    // Its own move takes the drawn pointer away at once, before the
    // desktop's pointer has followed it there.
    viewer.own->moved(10, 10);
    EXPECT_TRUE(viewer.composer.owesPointer());
    viewer.next();
    EXPECT_EQ(viewer.model.differenceFrom(first), "");
    viewer.source->movePointer(PointerPlace{10, 10});
    EXPECT_TRUE(viewer.next().empty());
    viewer.clock.advance(5);
    EXPECT_TRUE(viewer.next().empty()) << "the pointer is where the viewer put it";
}

// A viewer that also takes the pointer's place is told the place instead,
// once each time it changes, and its picture stays without the pointer.
TEST(UpdateComposerPointer, AViewerThatTakesThePlaceIsToldItInsteadOfShownIt) {
    const FrameBuffer first = TestSupport::patternFrame(100, 100);
    PointerViewer viewer(first, {.hextile = true, .cursor = true, .pointerPosition = true});
    viewer.source->movePointer(PointerPlace{50, 50});
    const auto whole = viewer.next(false);
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].encoding, Encoding::cursor);
    EXPECT_EQ(whole[1], (RectHeader{50, 50, 0, 0, Encoding::pointerPosition}));
    EXPECT_EQ(viewer.model.differenceFrom(first), "");
    EXPECT_TRUE(viewer.next().empty()) << "told once";

    viewer.source->movePointer(PointerPlace{60, 70});
    EXPECT_EQ(viewer.next(), (std::vector<RectHeader>{{60, 70, 0, 0, Encoding::pointerPosition}}));

    // Its own move is not told back. Once something else puts the pointer
    // back where it was told it was, it is told again, when its move has
    // settled.
    viewer.movePointer(PointerPlace{10, 10});
    EXPECT_TRUE(viewer.next().empty());
    viewer.source->movePointer(PointerPlace{60, 70});
    EXPECT_TRUE(viewer.next().empty());
    viewer.clock.advance(1);
    EXPECT_EQ(viewer.next(), (std::vector<RectHeader>{{60, 70, 0, 0, Encoding::pointerPosition}}));
    EXPECT_EQ(viewer.model.differenceFrom(first), "");

    // Naming the cursor no more, it is shown the pointer drawn in.
    viewer.composer.setEncodings({.hextile = true, .pointerPosition = true});
    viewer.next();
    EXPECT_EQ(viewer.model.differenceFrom(withArrow(first, {60, 70})), "");
}

TEST(UpdateComposerPointer, APointerThatAScrollCarriesIsDrawnAgainWhereItIs) {
    // Rows that scroll up by 16 under a pointer that stays.
    const FrameBuffer first = TestSupport::patternFrame(64, 256);
    FrameBuffer::Bytes scrolled(first.bytes().size());
    const std::size_t row = 64 * 4;
    std::copy(first.bytes().begin() + 16 * row, first.bytes().end(), scrolled.begin());
    std::fill(scrolled.end() - 16 * row, scrolled.end(), std::uint8_t{200});
    const FrameBuffer second(64, 256, std::move(scrolled));

    PointerViewer viewer(first, {.hextile = true, .copyRect = true});
    viewer.source->movePointer(PointerPlace{30, 100});
    viewer.next(false);
    viewer.source->show(second);
    const auto update = viewer.next();
    EXPECT_TRUE(std::any_of(update.begin(), update.end(), [](const RectHeader& rect) {
        return rect.encoding == Encoding::copyRect;
    })) << "the case needs a CopyRect";
    EXPECT_EQ(viewer.model.differenceFrom(withArrow(second, {30, 100})), "");
}

TEST(UpdateComposerPointer, AFewRectanglesAtMostSendTheWholePictureAroundIt) {
    struct Case {
        const char* name;
        int limit;
        bool drawn;
    };
    // The whole picture around the pointer takes five: four bands and the
    // pointer. Fewer than that, and the picture goes without it.
    const Case cases[] = {{"five", 5, true}, {"two", 2, false}};
    for (const auto& c : cases) {
        const FrameBuffer first = TestSupport::patternFrame(256, 256);
        PointerViewer viewer(first, {.hextile = true}, c.limit);
        viewer.source->movePointer(PointerPlace{100, 100});
        const auto whole = viewer.next(false);
        EXPECT_LE(whole.size(), static_cast<std::size_t>(c.limit)) << c.name;
        EXPECT_EQ(viewer.model.differenceFrom(c.drawn ? withArrow(first, {100, 100}) : first), "") << c.name;
    }
}
