/*
 * Checks the capture path at two levels: the blending of a pointer into a frame, on small arrays
 * worked out by hand, and a whole capture of an Xvfb screen through ScreenCaptureSource. The whole
 * capture runs on other threads, so the test polls snapshots, woken by the source's frame
 * generation, until the pointer shows. Frames are RGBA, while the blended result is BGRA with full
 * alpha.
 */
#include "ScreenPainter.h"
#include "XvfbDisplay.h"

#include "linux/X11CaptureKit.h"
#include "mac-host/ScreenCaptureSource.h"
#include "rfb/FrameGeneration.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
// Xlib's query class of the same name.
#undef CursorShape

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace RemoteFramebufferServer;
using LinuxTests::ScreenPainter;
using LinuxTests::XvfbDisplay;

TEST(X11CaptureKit, BlendsThePointerIntoBGRA) {
    // The hot spot goes to (0, 1), so the pointer's left edge lies at x = -1. Its second pixel
    // lands on (0, 1), at byte (1 * 3 + 0) * 4 = 12, where red over black gives 255 * 128 / 255 =
    // 128 in the third byte.
    const FrameBuffer frame(3, 2, FrameBuffer::Bytes(24, 0));
    // A 2 × 1 pointer: opaque white, then half-covering red; hot spot (1, 0).
    const auto cursor = CursorShape::make(2, 1, 1, 0, {255, 255, 255, 255, 255, 0, 0, 128});
    ASSERT_TRUE(cursor);
    const std::vector<std::uint8_t> bgra = bgraWithPointer(frame, cursor, 0, 1);
    const std::vector<std::uint8_t> expected{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                             0, 0, 128, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    EXPECT_EQ(bgra, expected); // the white pixel falls left of the frame
    // Without a pointer only the channel order and the alpha change.
    EXPECT_EQ(bgraWithPointer(FrameBuffer(1, 1, FrameBuffer::Bytes{1, 2, 3, 4}), std::nullopt, 0, 0),
              (std::vector<std::uint8_t>{3, 2, 1, 255}));
}

// Waits, within a bound, until `source` has copied a frame whose pixel at
// (x, y) is not `rgb`; the capture runs on threads of its own.
bool waitForPointerOver(ScreenCaptureSource& source, int x, int y, std::uint32_t rgb) {
    // The watcher shares ownership of both objects, so they outlive this function for as long as
    // the callback exists.
    auto changed = std::make_shared<std::condition_variable>();
    auto mutex = std::make_shared<std::mutex>();
    const auto token = source.frameGeneration()->addWatcher([changed, mutex] {
        std::lock_guard guard(*mutex);
        changed->notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        const FrameBuffer frame = source.snapshot();
        // A snapshot taken before the first copied frame, or one too small to hold the pixel,
        // counts as not found; the size check also keeps the index below in range.
        if (source.stats().framesCopied > 0 && frame.width() > x && frame.height() > y) {
            // Four bytes a pixel, row by row: (20, 20) in a frame 64 wide starts at (20 * 64 + 20)
            // * 4 = 5200.
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width()) +
                                    static_cast<std::size_t>(x)) * 4;
            const std::uint32_t seen = (std::uint32_t{frame.rgba()[at]} << 16) |
                                       (std::uint32_t{frame.rgba()[at + 1]} << 8) | frame.rgba()[at + 2];
            found = seen != rgb;
        }
        if (!found) {
            std::unique_lock lock(*mutex);
            // The wait is short because a frame may arrive between the snapshot and this line; its
            // notification would be missed, and the timeout makes the loop look again.
            changed->wait_for(lock, std::chrono::milliseconds(200));
        }
    }
    source.frameGeneration()->removeWatcher(token);
    return found;
}

TEST(X11CaptureKit, SharesTheScreenWithThePointerDrawnIn) {
    XvfbDisplay xvfb({64, 48});
    ScreenPainter painter(xvfb);
    painter.fill(0, 0, 64, 48, 0xff0000);
    painter.setCursor(XC_crosshair);

    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    capture->connection()->use([](Display* display) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 20, 20);
        // Waits for the server to handle the warp, so the pointer is in place before the capture
        // starts.
        XSync(display, False);
    });
    auto source = ScreenCaptureSource::make("test desk", true, std::make_shared<X11CaptureKit>(capture));
    source->start();
    EXPECT_EQ(source->startReport(), (CaptureStartReport{1, true, X11CaptureKit::displayID}));
    EXPECT_EQ(source->width(), 64);

    EXPECT_TRUE(waitForPointerOver(*source, 20, 20, 0xff0000));
    const FrameBuffer frame = source->snapshot();
    ASSERT_EQ(frame.width(), 64);
    // Far from the pointer the picture is the screen's.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.rgba().begin(), frame.rgba().begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    const CaptureStats stats = source->stats();
    EXPECT_GE(stats.framesCopied, 1);
    EXPECT_EQ(stats.framesRefused, 0);
    source->stop();
    // A second stop has to be harmless.
    source->stop();
}

} // namespace
