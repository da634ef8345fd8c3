/*
 * Checks the screen capture source against a fake ScreenCaptureKit. start() picks a display and
 * opens a stream, each sample is then handed in by calling didOutputSample directly, and the
 * results are read back through snapshots, counters, the frame generation and the digest. Since
 * the source accepts samples without having been started, several tests skip start(). The fake
 * clock stands at 50.0, which makes the recorded frame time predictable.
 */
#include "mac-host/ScreenCaptureSource.h"

#include "FakeClock.h"
#include "rfb/FrameGeneration.h"
#include "rfb/RFBError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace RemoteFramebufferServer {
namespace {

// Counts calls before it throws, so a failed start or stop is still counted. Every stop throws, so
// any test that stops a running stream also shows that the error does not reach the caller.
struct FakeStream : SCStream {
    int starts = 0;
    int stops = 0;
    bool failStart = false;
    void startCapture() override {
        ++starts;
        if (failStart) throw std::runtime_error("start refused");
    }
    void stopCapture() override {
        ++stops;
        throw std::runtime_error("stop failed, and is dropped");
    }
};

// Plays the system side. It keeps the display and configuration that the source asked for, and
// hands out the same stream each time so a test can count its starts and stops.
struct FakeKit : ScreenCaptureKit {
    // Each entry is an ID, a width and a height; by default the main display is the second, 4 by
    // 3.
    std::vector<SCDisplay> displays{{7, 2, 2}, {9, 4, 3}};
    std::uint32_t mainID = 9;
    bool refuse = false;
    std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
    std::optional<SCStreamConfiguration> configured;
    std::optional<SCDisplay> captured;

    std::vector<SCDisplay> shareableDisplays() override {
        if (refuse) throw std::runtime_error("not allowed to record the screen");
        return displays;
    }
    std::uint32_t mainDisplayID() override { return mainID; }
    std::shared_ptr<SCStream> makeStream(const SCDisplay& display, const SCStreamConfiguration& configuration,
                                         std::weak_ptr<SCStreamOutput>) override {
        captured = display;
        configured = configuration;
        return stream;
    }
};

// The order of the members matters: the source is built from the kit and the clock, so both must
// come first.
struct CaptureFixture {
    TestSupport::FakeClock clock{50.0};
    std::shared_ptr<FakeKit> kit = std::make_shared<FakeKit>();
    std::shared_ptr<ScreenCaptureSource> source = ScreenCaptureSource::make("desk", true, kit, clock.function());
};

// A BGRA image of width × height pixels, rows `bytesPerRow` apart.
struct Image {
    std::vector<std::uint8_t> bytes;
    // Only a view of bytes, so pixels changed after construction show up in later samples. The
    // Image must outlive its samples, and bytes must not be resized.
    SCPixelBuffer buffer;
    Image(int width, int height, std::size_t bytesPerRow, std::uint8_t fill = 0) : bytes(bytesPerRow * static_cast<std::size_t>(height), fill) {
        buffer = {width, height, bytesPerRow, pixelFormatBGRA, bytes};
    }
    SCSample sample(std::optional<int> status) const { return {SCStreamOutputType::screen, status, buffer}; }
};

TEST(ScreenCaptureSource, StartsOnTheMainDisplayOrTheFirst) {
    struct Case {
        std::vector<SCDisplay> displays;
        std::uint32_t mainID;
        CaptureStartReport report;
        int width;
    };
    // In the second row the main ID 1 matches no display, so the first one, 7, is captured. The
    // report holds the number of displays, whether the main one was found, and the captured ID.
    const Case cases[] = {
        {{{7, 2, 2}, {9, 4, 3}}, 9, {2, true, 9}, 4},
        {{{7, 2, 2}, {9, 4, 3}}, 1, {2, false, 7}, 2},
    };
    for (const Case& c : cases) {
        CaptureFixture f;
        f.kit->displays = c.displays;
        f.kit->mainID = c.mainID;
        f.source->start();
        EXPECT_EQ(f.source->startReport(), c.report);
        EXPECT_EQ(f.source->width(), c.width);
        EXPECT_EQ(f.kit->configured, (SCStreamConfiguration{c.width, f.kit->captured->height, pixelFormatBGRA, true,
                                                            3, 1, 15}));
        EXPECT_EQ(f.kit->stream->starts, 1);
    }
}

TEST(ScreenCaptureSource, StartFailuresReachTheCaller) {
    CaptureFixture none;
    none.kit->displays.clear();
    try {
        none.source->start();
        FAIL() << "started with no display";
    } catch (const RFBError& error) {
        EXPECT_EQ(error.text(), "no display to capture");
    }
    // An empty list is still reported, with 0 displays and no ID. When the listing itself throws,
    // as below, there is no report at all.
    EXPECT_EQ(none.source->startReport(), (CaptureStartReport{0, false, std::nullopt}));

    CaptureFixture refused;
    refused.kit->refuse = true;
    EXPECT_THROW(refused.source->start(), std::runtime_error);
    EXPECT_EQ(refused.source->startReport(), std::nullopt);

    CaptureFixture failing;
    failing.kit->stream->failStart = true;
    EXPECT_THROW(failing.source->start(), std::runtime_error);
    failing.source->stop();
    EXPECT_EQ(failing.kit->stream->stops, 0); // never stored, so nothing to stop
}

TEST(ScreenCaptureSource, BlankFramesBeforeTheFirstImage) {
    CaptureFixture f;
    const FrameBuffer before = f.source->snapshot();
    // Before start() the size is unknown and the frame is a single zero pixel. Afterwards it has
    // the display's size, 4 × 3 × 4 = 48 bytes. Neither counts as an image, so there is no digest.
    EXPECT_EQ(before, FrameBuffer(1, 1, FrameBuffer::Bytes(4, 0)));
    f.source->start();
    EXPECT_EQ(f.source->snapshot(), FrameBuffer(4, 3, FrameBuffer::Bytes(48, 0)));
    EXPECT_EQ(f.source->sampledDigest(), std::nullopt);
}

TEST(ScreenCaptureSource, CopiesPacksAndConvertsOncePerFrame) {
    CaptureFixture f;
    f.source->start();
    // 2 × 2 pixels with 4 padding bytes a row.
    Image image(2, 2, 12);
    for (std::size_t row = 0; row < 2; ++row) {
        const std::uint8_t first[] = {10, 20, 30, 40, 1, 2, 3, 4};
        std::copy(std::begin(first), std::end(first), image.bytes.begin() + static_cast<std::ptrdiff_t>(row * 12));
        image.bytes[row * 12 + 8] = 99; // padding, dropped
    }
    f.source->didOutputSample(image.sample(0));
    const FrameBuffer frame = f.source->snapshot();
    // Blue and red change places and alpha is set to 255 whatever it was: 10, 20, 30, 40 becomes
    // 30, 20, 10, 255. The padding value 99 must not appear.
    EXPECT_EQ(frame.rgba(), (FrameBuffer::Bytes{30, 20, 10, 255, 3, 2, 1, 255, 30, 20, 10, 255, 3, 2, 1, 255}));
    // Without a new sample the same converted frame is handed out again. The next sample forces a
    // second conversion even though its bytes are the same.
    EXPECT_TRUE(f.source->snapshot().sharesStorage(frame));
    EXPECT_EQ(f.source->conversionCount(), 1);
    f.source->didOutputSample(image.sample(0));
    EXPECT_FALSE(f.source->snapshot().sharesStorage(frame));
    EXPECT_EQ(f.source->conversionCount(), 2);
    // The width is that of the image, 2, and not that of the display, 4.
    EXPECT_EQ(f.source->stats().width, 2);
    EXPECT_EQ(f.source->stats().lastFrameUptime, 50.0);
}

TEST(ScreenCaptureSource, CountsStatusesAndWakesOnlyForChangedFrames) {
    enum class Picture { image, none, noBaseAddress };
    struct Case {
        std::optional<int> status;
        Picture picture;
        int framesCopied;
        std::uint64_t advances;
        int unknown;
    };
    // Copying and waking are separate: an idle frame is copied without advancing the generation.
    // Status 7 lies outside the known range 0 to 5, so it counts as unknown, but its image is used
    // like any other.
    const Case cases[] = {
        {0, Picture::image, 1, 1, 0},
        {1, Picture::image, 1, 0, 0},            // idle: kept, wakes nobody
        {std::nullopt, Picture::image, 1, 1, 1}, // no status: counted apart, still wakes
        {7, Picture::image, 1, 1, 1},
        {2, Picture::none, 0, 0, 0},             // no image: counted, nothing copied
        {0, Picture::noBaseAddress, 0, 0, 0},    // nothing to read, and nothing refused
    };
    for (const Case& c : cases) {
        CaptureFixture f;
        f.source->start();
        Image image(4, 3, 16, 5);
        SCSample sample = image.sample(c.status);
        if (c.picture == Picture::none) sample.image.reset();
        // The image is still there but its bytes are gone, which must not be counted as a refusal.
        if (c.picture == Picture::noBaseAddress) sample.image->base = {};
        f.source->didOutputSample(sample);
        const CaptureStats stats = f.source->stats();
        EXPECT_EQ(stats.framesCopied, c.framesCopied);
        EXPECT_EQ(stats.framesRefused, 0);
        EXPECT_EQ(stats.lastRefusal, std::nullopt);
        EXPECT_EQ(f.source->frameGeneration()->current(), c.advances);
        EXPECT_EQ(stats.unknownStatus, c.unknown);
        EXPECT_EQ(stats.lastStatus, c.status);
        // Only statuses 0 to 5 have a counter of their own; 7 and a missing status show up in
        // unknownStatus.
        if (c.status && *c.status >= 0 && *c.status < 6) {
            EXPECT_EQ(stats.count(*c.status), 1);
        }
    }
    CaptureFixture f;
    // Audio samples are ignored before anything is counted, even their status.
    f.source->didOutputSample({SCStreamOutputType::audio, 0, std::nullopt});
    EXPECT_EQ(f.source->stats(), CaptureStats{});
}

TEST(ScreenCaptureSource, RefusesImagesThatAreNotPackedBGRA) {
    struct Case {
        SCPixelBuffer buffer;
        const char* reason;
    };
    // Exactly enough for 2 × 3 pixels at 16 bytes per row: two full rows and 8 bytes of the last,
    // 2 × 16 + 8 = 40. With 39 bytes the same picture is refused.
    std::vector<std::uint8_t> bytes(40, 1);
    const std::span<const std::uint8_t> all(bytes);
    // Each row breaks one rule. In the second, 3 pixels need 12 bytes but a row has only 8. In the
    // first, the format's four bytes read as '2vuy' from the highest down.
    const Case cases[] = {
        {{2, 2, 8, 0x32767579U, all}, "image refused: pixel format '2vuy' is not 32-bit BGRA"},
        {{3, 2, 8, pixelFormatBGRA, all}, "image refused: 8 bytes per row cannot hold 3 pixels of 4 bytes"},
        {{2, 3, 16, pixelFormatBGRA, all.first(39)}, "image refused: 39 bytes cannot hold 3 rows of 16 bytes"},
        {{0, 2, 8, pixelFormatBGRA, all}, "image refused: 0 × 2 pixels is no picture"},
    };
    for (const Case& c : cases) {
        CaptureFixture f;
        f.source->didOutputSample({SCStreamOutputType::screen, 0, c.buffer});
        const CaptureStats stats = f.source->stats();
        EXPECT_EQ(stats.framesRefused, 1);
        EXPECT_EQ(stats.lastRefusal, c.reason);
        EXPECT_EQ(stats.framesCopied, 0);
        // A refused image still counts under its status, but the generation stays at 0, so nobody
        // is woken for it.
        EXPECT_EQ(stats.count(0), 1);
        EXPECT_EQ(f.source->frameGeneration()->current(), 0U);
    }
    // The last row needs no padding after it.
    CaptureFixture f;
    f.source->didOutputSample({SCStreamOutputType::screen, 0, SCPixelBuffer{2, 3, 16, pixelFormatBGRA, all}});
    EXPECT_EQ(f.source->stats().framesCopied, 1);
}

TEST(ScreenCaptureSource, DigestsTheLatestImage) {
    CaptureFixture f;
    Image black(4, 4, 16, 0);
    // Makes the picture opaque. nonZero is still 0 below, so alpha plays no part in deciding
    // whether a picture looks black.
    for (std::size_t alpha = 3; alpha < black.bytes.size(); alpha += 4) black.bytes[alpha] = 255;
    f.source->didOutputSample(black.sample(0));
    const std::optional<FrameDigest> digest = f.source->sampledDigest();
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->nonZero, 0);
    EXPECT_TRUE(digest->looksBlack());
}

TEST(ScreenCaptureSource, StopsOnceAndReportsAStopByTheService) {
    CaptureFixture f;
    f.source->start();
    f.source->stop();
    // The first call has already let go of the stream, so this one does not reach it.
    f.source->stop();
    EXPECT_EQ(f.kit->stream->stops, 1);

    const SCStreamError error{"com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3817, "The user stopped."};
    f.source->didStopWithError(error); // no handler: recorded only
    EXPECT_EQ(f.source->stats().stopCode, -3817);
    int told = 0;
    f.source->setOnStopped([&told](std::exception_ptr stopped) {
        ++told;
        // The handler is given a real exception, never a null pointer.
        EXPECT_TRUE(stopped);
    });
    f.source->didStopWithError(error);
    // One call and not two: the stop recorded before the handler was set is not reported to it
    // later.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(f.source->stats().stopDescription, "The user stopped.");
}

} // namespace
} // namespace RemoteFramebufferServer
