#include "Eventually.h"
#include "ScreenPainter.h"
#include "XvfbDisplay.h"

#include "rfb/FrameGeneration.h"
#include "rfb/FramePixel.h"
#include "x11/X11ScreenCapture.h"
#include "x11/X11Uncapturable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace quenmire::rfb;
using namespace quenmire::x11;
using LinuxTests::ScreenPainter;
using LinuxTests::XvfbDisplay;
using TestSupport::eventually;

// Every pixel black, the fourth byte zero as the capture leaves it.
FrameBuffer black(int width, int height) {
    return FrameBuffer(width, height, FrameBuffer::Bytes(FrameBuffer::byteCount(width, height), 0));
}

struct Screen {
    int depth;
    bool sharedMemory;
};

class X11ScreenCaptureConcurrencyOf : public testing::TestWithParam<Screen> {};

TEST_P(X11ScreenCaptureConcurrencyOf, CapturesADrawnPictureExactlyAndOnlyWhenItChanges) {
    const Screen screen = GetParam();
    XvfbDisplay xvfb(
        {.width = 320, .height = 240, .depth = screen.depth, .sharedMemory = screen.sharedMemory});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    EXPECT_EQ(capture->usesSharedMemory(), screen.sharedMemory);
    auto generation = capture->frameGeneration();
    capture->start();

    const FrameBuffer first = capture->latestFrame();
    EXPECT_EQ(first, black(320, 240));
    // Idle: nothing read again, nothing counted.
    EXPECT_TRUE(capture->latestFrame().sharesStorage(first));
    EXPECT_EQ(generation->current(), 0u);

    ScreenPainter painter(xvfb);
    // Two channel levels are exact in 16 bits as in 24.
    const FrameBuffer picture = LinuxTests::testPicture(100, 80, screen.depth == 16);
    painter.draw(40, 30, picture);
    ASSERT_TRUE(eventually([&] { return generation->current() >= 1; }));
    const FrameBuffer drawn = capture->latestFrame();
    EXPECT_EQ(drawn, LinuxTests::pasted(first, 40, 30, picture));
    EXPECT_FALSE(drawn.sharesStorage(first));
    const auto damage = capture->latestDamage();
    EXPECT_EQ(damage.previous.lock(), first.storage());
    EXPECT_EQ(damage.areas, (std::vector<Rect>{{40, 30, 100, 80}}));
    EXPECT_TRUE(capture->latestFrame().sharesStorage(drawn));
    EXPECT_EQ(generation->current(), 1u);

    // A second change builds on the first, in storage of its own.
    const FrameBuffer corner = LinuxTests::testPicture(30, 20, true);
    painter.draw(280, 210, corner);
    ASSERT_TRUE(eventually([&] { return generation->current() >= 2; }));
    const FrameBuffer again = capture->latestFrame();
    EXPECT_EQ(again, LinuxTests::pasted(drawn, 280, 210, corner));
    EXPECT_FALSE(again.sharesStorage(drawn));
    EXPECT_EQ(drawn, LinuxTests::pasted(first, 40, 30, picture)) << "a frame handed out changed";

    // What a session that holds an older frame is told to compare.
    using Areas = std::optional<std::vector<Rect>>;
    EXPECT_EQ(capture->damageBetween(first, again), (Areas{{{40, 30, 100, 80}, {280, 210, 30, 20}}}));
    EXPECT_EQ(capture->damageBetween(drawn, again), (Areas{{{280, 210, 30, 20}}}));
    EXPECT_EQ(capture->damageBetween(again, again), Areas{std::vector<Rect>{}});
    EXPECT_EQ(capture->damageBetween(black(320, 240), again), std::nullopt) << "a frame it never handed out";
    EXPECT_EQ(capture->damageBetween(first, black(320, 240)), std::nullopt);
    capture->stop();
}

TEST_P(X11ScreenCaptureConcurrencyOf, LeavesTheScreensPaddingOutOfItsFrames) {
    // The padding byte of a 32-bit screen pixel is whatever drawing left
    // there; equal pictures must still be equal frames.
    const Screen screen = GetParam();
    XvfbDisplay xvfb(
        {.width = 320, .height = 240, .depth = screen.depth, .sharedMemory = screen.sharedMemory});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    auto generation = capture->frameGeneration();
    capture->start();
    const FrameBuffer first = capture->latestFrame();

    const FrameBuffer picture = LinuxTests::testPicture(100, 80, screen.depth == 16);
    FrameBuffer::Bytes padded = picture.bytes();
    for (std::size_t at = 0; at < padded.size(); at += FramePixel::size) {
        const auto fourth = static_cast<std::uint32_t>(0x80 + at % 127);
        FramePixel::write(FramePixel::read(padded.data() + at) | fourth << 24, padded.data() + at);
    }
    ScreenPainter(xvfb).draw(40, 30, FrameBuffer(100, 80, std::move(padded)));
    ASSERT_TRUE(eventually([&] { return generation->current() >= 1; }));
    EXPECT_EQ(capture->latestFrame(), LinuxTests::pasted(first, 40, 30, picture));
}

INSTANTIATE_TEST_SUITE_P(Screens, X11ScreenCaptureConcurrencyOf,
                         testing::Values(Screen{24, true}, Screen{24, false}, Screen{16, true},
                                         Screen{16, false}),
                         [](const testing::TestParamInfo<Screen>& screen) {
                             return std::to_string(screen.param.depth) + "Bits" +
                                    (screen.param.sharedMemory ? "SharedMemory" : "PlainImages");
                         });

TEST(X11ScreenCaptureConcurrency, FollowsTheScreensNewSize) {
    XvfbDisplay xephyr({.width = 320, .height = 240, .resizable = true});
    auto capture = X11ScreenCapture::open(xephyr.name(), xephyr.authority());
    capture->start();
    EXPECT_EQ(capture->latestFrame().width(), 320);

    const auto resized = xephyr.run({"xrandr", "-s", "640x480"});
    ASSERT_EQ(resized.status, 0) << resized.output;
    ASSERT_TRUE(
        eventually([&] { return capture->width() == 640 && capture->frameGeneration()->current() >= 1; }));
    const FrameBuffer frame = capture->latestFrame();
    EXPECT_EQ(frame.width(), 640);
    EXPECT_EQ(frame.height(), 480);
    EXPECT_EQ(capture->latestDamage().areas, (std::vector<Rect>{{0, 0, 640, 480}}));
}

TEST(X11ScreenCaptureConcurrency, StorageOfAnEarlierSizeIsNotBroughtUpToDateWithReadsOfAnother) {
    XvfbDisplay xephyr({.width = 320, .height = 240, .resizable = true});
    auto capture = X11ScreenCapture::open(xephyr.name(), xephyr.authority());
    auto generation = capture->frameGeneration();
    capture->start();
    ScreenPainter painter(xephyr);
    // Frames a viewer still holds, as sessions do while they send them.
    std::vector<FrameBuffer> held;
    const auto next = [&](const auto& changeScreen) {
        const auto before = generation->current();
        changeScreen();
        EXPECT_TRUE(eventually([&] { return generation->current() > before; }));
        return capture->latestFrame();
    };
    const auto resize = [&](int width, int height) {
        return next([&] {
            const auto resized =
                xephyr.run({"xrandr", "-s", std::to_string(width) + "x" + std::to_string(height)});
            ASSERT_EQ(resized.status, 0) << resized.output;
            ASSERT_TRUE(eventually([&] { return capture->width() == width && capture->height() == height; }));
        });
    };
    const FrameBuffer small = LinuxTests::testPicture(20, 20, true);

    // Two frames at 320x240 leave storage of that size behind.
    capture->latestFrame();
    next([&] { painter.draw(10, 10, small); });
    // The whole 640x480 read stays in the capture's recent reads while a
    // viewer holds its frame.
    held.push_back(resize(640, 480));
    // Back at 320x240, storage left from before may be brought up to date,
    // but never with what was read at 640x480.
    held.push_back(resize(320, 240));
    const FrameBuffer latest = next([&] { painter.draw(50, 60, small); });
    ASSERT_EQ(latest.width(), 320);
    ASSERT_EQ(latest.height(), 240);
    EXPECT_EQ(LinuxTests::pasted(latest, 50, 60, small), latest) << "the drawing is in the frame";
}

// Storage that comes back for reuse holds an older picture: it is brought up
// to date where later frames changed, around the areas that the new frame
// reads anew, however those overlap.
TEST(X11ScreenCaptureConcurrency, ReusedStorageIsBroughtUpToDateAroundTheAreasReadAnew) {
    XvfbDisplay xvfb({.width = 320, .height = 240});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    auto generation = capture->frameGeneration();
    capture->start();
    ScreenPainter painter(xvfb);
    FrameBuffer expected = capture->latestFrame();
    const Rect drawings[] = {{10, 10, 120, 100}, {60, 40, 120, 100}, {0, 0, 40, 240},    {100, 80, 200, 60},
                             {20, 20, 280, 200}, {150, 0, 30, 30},   {30, 120, 250, 30}, {0, 100, 320, 20},
                             {90, 90, 20, 20},   {200, 10, 100, 220}};
    int index = 0;
    for (const Rect& area : drawings) {
        SCOPED_TRACE(index++);
        const auto before = generation->current();
        const FrameBuffer picture = LinuxTests::testPicture(area.width, area.height, (index % 2) == 0);
        painter.draw(area.x, area.y, picture);
        ASSERT_TRUE(eventually([&] { return generation->current() > before; }));
        expected = LinuxTests::pasted(expected, area.x, area.y, picture);
        // The count can move on for an earlier drawing's last damage before
        // this one's is read; the picture that follows is exact.
        EXPECT_TRUE(eventually([&] { return capture->latestFrame() == expected; }));
    }
    capture->stop();
}

TEST(X11ScreenCaptureConcurrency, CountsThePointersImageChanges) {
    XvfbDisplay xvfb({.width = 320, .height = 240});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    capture->start();
    const auto before = capture->cursorShape();
    ASSERT_TRUE(before.has_value());
    const auto changes = capture->cursorShapeChanges();

    ScreenPainter painter(xvfb);
    painter.setCursor(XC_hand2);
    ASSERT_TRUE(eventually([&] { return capture->cursorShapeChanges() > changes; }));
    EXPECT_NE(capture->cursorShape(), before);
}

// A pointer image larger than any theme's arrives whole, 300 × 300 pixels:
// opaque white but for its see-through bottom-right pixel.
TEST(X11ScreenCaptureConcurrency, TakesAPointerImageOfAnySizeWhole) {
    constexpr int side = 300;
    XvfbDisplay xvfb({.width = 640, .height = 480});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    capture->start();
    const auto setter = X11Connection::open(xvfb.name(), xvfb.authority());
    setter->use([](Display* display) {
        const Window root = DefaultRootWindow(display);
        const Pixmap source = XCreatePixmap(display, root, side, side, 1);
        const Pixmap mask = XCreatePixmap(display, root, side, side, 1);
        GC gc = XCreateGC(display, source, 0, nullptr);
        XSetForeground(display, gc, 1);
        XFillRectangle(display, source, gc, 0, 0, side, side);
        XFillRectangle(display, mask, gc, 0, 0, side, side);
        XSetForeground(display, gc, 0);
        XDrawPoint(display, mask, gc, side - 1, side - 1);
        XColor white{}, black{};
        white.red = white.green = white.blue = 0xFFFF;
        const Cursor cursor = XCreatePixmapCursor(display, source, mask, &white, &black, 150, 10);
        XDefineCursor(display, root, cursor);
        XFreeCursor(display, cursor);
        XFreeGC(display, gc);
        XFreePixmap(display, source);
        XFreePixmap(display, mask);
        // The server shows the new image when the pointer next moves.
        XWarpPointer(display, None, root, 0, 0, 0, 0, 320, 240);
        XSync(display, False);
    });
    ASSERT_TRUE(eventually([&] {
        const auto shape = capture->cursorShape();
        return shape && shape->width() == side;
    }));
    const auto shape = *capture->cursorShape();
    EXPECT_EQ(shape.height(), side);
    EXPECT_EQ(shape.hotspotX(), 150);
    EXPECT_EQ(shape.hotspotY(), 10);
    const auto pixel = [&](int x, int y) {
        const auto* at = shape.rgba().data() + (static_cast<std::size_t>(y) * side + x) * 4;
        return std::vector<std::uint8_t>(at, at + 4);
    };
    EXPECT_EQ(pixel(side - 1, 0), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(0, side - 1), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(side - 1, side - 1)[3], 0);
    capture->stop();
}

// Where the pointer is: a move that the X server reports as an input
// device's (a person's, or a viewer's through XTest) is followed whether
// anyone asked or not; a program's warp, which nothing reports, while a
// session follows the pointer. Each advances the frame generation.
TEST(X11ScreenCaptureConcurrency, FollowsThePointersPlace) {
    XvfbDisplay xvfb({.width = 320, .height = 240});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    auto generation = capture->frameGeneration();
    capture->start();
    capture->latestFrame();

    const auto moved = generation->current();
    const auto input = X11Connection::open(xvfb.name(), xvfb.authority());
    input->use([](Display* display) {
        XTestFakeMotionEvent(display, -1, 100, 50, CurrentTime);
        XSync(display, False);
    });
    EXPECT_TRUE(eventually([&] { return capture->pointerPlace() == PointerPlace{100, 50}; }));
    EXPECT_TRUE(eventually([&] { return generation->current() > moved; }));

    const auto hold = capture->followPointer();
    ASSERT_EQ(xvfb.run({"xdotool", "mousemove", "200", "120"}).status, 0);
    EXPECT_TRUE(eventually([&] { return capture->pointerPlace() == PointerPlace{200, 120}; }));
    capture->stop();
}

// A capture that finds nothing new still makes a round trip, which may read
// the server's next report before the watching thread does. Sessions capture
// while the watch is away from the connection (it is telling them of a
// change), and the watch must still hear of that report when it next waits:
// otherwise the change it tells of goes unseen, and a drawing reported so
// stays unseen with every drawing after it.
TEST(X11ScreenCaptureConcurrency, AReportReadWhileCapturingAnUnchangedScreenIsStillHandled) {
    XvfbDisplay xvfb({.width = 320, .height = 240});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    auto generation = capture->frameGeneration();
    auto painter = std::make_shared<ScreenPainter>(xvfb);
    capture->start();
    capture->latestFrame();
    const auto shapes = capture->cursorShapeChanges();

    // Run by the watching thread as it tells of the drawing below, so the
    // watch is away from the connection until it returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    const auto token =
        generation->addWatcher([weak = std::weak_ptr<X11ScreenCapture>(capture), painter, done] {
            auto capturing = weak.lock();
            if (!capturing || done->exchange(true)) return;
            capturing->latestFrame();     // takes the drawing: nothing is left to read
            painter->setCursor(XC_hand2); // its report is now on its way
            capturing->latestFrame();     // finds nothing, and reads the report
        });
    const auto before = generation->current();
    painter->draw(10, 10, LinuxTests::testPicture(20, 20, true));
    ASSERT_TRUE(eventually([&] { return generation->current() > before && done->load(); }));
    EXPECT_TRUE(eventually([&] { return capture->cursorShapeChanges() > shapes; }));
    generation->removeWatcher(token);
    capture->stop();
}

TEST(X11ScreenCaptureConcurrency, ALostServerEndsTheCaptureWithOneReport) {
    XvfbDisplay xvfb({.width = 320, .height = 240});
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    auto reports = std::make_shared<std::atomic<int>>(0);
    auto lostOne = std::make_shared<std::atomic<bool>>(false);
    capture->setOnStopped([reports, lostOne](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const X11Lost&) {
            *lostOne = true;
        } catch (...) {
        }
        ++*reports;
    });
    capture->start();
    const FrameBuffer last = capture->latestFrame();

    xvfb.stop();
    ASSERT_TRUE(eventually([&] { return reports->load() == 1; }));
    EXPECT_TRUE(lostOne->load());
    // Sessions still asking get the last picture, and nothing more is reported.
    EXPECT_TRUE(capture->latestFrame().sharesStorage(last));
    capture->stop();
    EXPECT_EQ(reports->load(), 1);
}

// A server that answers but lacks what capture needs is refused in words,
// and the half-made capture goes without touching what it never made.
TEST(X11ScreenCaptureConcurrency, AScreenThatCannotBeCapturedIsRefusedWithWhatItLacks) {
    struct Case {
        const char* name;
        XvfbDisplay::Options screen;
        std::string lacks;
    };
    const Case cases[] = {
        {"8 bits", {.width = 320, .height = 240, .depth = 8}, "only TrueColor screens can be shared"},
        {"no DAMAGE", {.width = 320, .height = 240, .damage = false}, "has no DAMAGE extension"},
    };
    for (const Case& c : cases) {
        XvfbDisplay xvfb(c.screen);
        try {
            X11ScreenCapture::open(xvfb.name(), xvfb.authority());
            ADD_FAILURE() << c.name << ": opened";
        } catch (const X11Uncapturable& uncapturable) {
            EXPECT_NE(uncapturable.description().find(c.lacks), std::string::npos)
                << c.name << ": " << uncapturable.description();
        }
    }
}

} // namespace
