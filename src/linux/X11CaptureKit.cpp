/*
 * Turns a screen capture into a paced stream of BGRA images with the pointer blended in.
 * X11CaptureKit passes its capture to the streams it makes; startCapture() hooks up the report of
 * a stop, starts the capture and runs Delivery::run() on a thread. Each pass there compares the
 * frame generation and the pointer with those last sent, and builds a new image through
 * bgraWithPointer() only on a difference. The output is held weakly between passes, so a stream
 * does not keep its receiver alive, and the loop ends once the receiver is gone.
 */
#include "linux/X11CaptureKit.h"

#include "linux/X11Error.h"
#include "linux/X11Pointer.h"
#include "rfb/FrameGeneration.h"

#include <X11/Xlib.h>
// Xlib's query class of the same name.
#undef CursorShape

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <exception>
#include <mutex>
#include <thread>

namespace RemoteFramebufferServer {

namespace {

// The code the capture service gives a stream that the system ended.
constexpr int systemStoppedStream = -3821;
// How often an unchanged screen is reported idle.
constexpr double idleSeconds = 1.0;

// An X error here means no pointer for this pass. Left uncaught, it would leave run() on the
// delivery thread and terminate the process.
std::optional<X11Pointer> pointerOf(X11Connection& connection) {
    try {
        return connection.use([](Display* display) { return queryPointer(display); });
    } catch (const X11Error&) {
        return std::nullopt;
    }
}

// A null pointer, or a thrown value that is no std::exception, falls through to the general reason
// at the end.
std::string reasonOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
    }
    return "the X server went away";
}

// What the delivery thread reads. It is shared with the thread, because the
// last owner of the stream's output may let go while the thread holds it, and
// the stream then ends on its own delivery thread.
struct Delivery {
    std::shared_ptr<X11ScreenCapture> capture;
    SCStreamConfiguration configuration;
    std::weak_ptr<SCStreamOutput> output;
    std::mutex mutex;
    std::condition_variable_any pause;

    void run(std::stop_token stop) {
        using Seconds = std::chrono::duration<double>;
        // Value over timescale in seconds: 1 over 60 gives about 0.0167. A timescale of zero or
        // less would make the division meaningless, so it counts as no limit, and the wait below
        // then uses its floor of one millisecond.
        const double interval = configuration.minimumFrameIntervalTimescale > 0
                                    ? static_cast<double>(configuration.minimumFrameIntervalValue) /
                                          configuration.minimumFrameIntervalTimescale
                                    : 0.0;
        // Empty until the first send, and so unequal to any generation: the first pass sends a
        // full image even if the screen never changes.
        std::optional<std::uint64_t> lastGeneration;
        std::optional<X11Pointer> lastPointerPosition;
        auto lastSample = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            {
                // One look per frame interval: the pointer moves without
                // changing the screen, so it is looked at, not waited for.
                std::unique_lock lock(mutex);
                // The predicate stays false, so a stray wake goes back to waiting; only the
                // timeout or a stop request ends the pause. The stop token wakes it at once, which
                // keeps stopCapture() from waiting out a long interval.
                pause.wait_for(lock, stop, Seconds(std::max(interval, 0.001)), [] { return false; });
            }
            if (stop.stop_requested()) return;
            // The strong reference keeps the output alive for this pass. If it turns out to be the
            // last one, the output is destroyed on this thread.
            auto told = output.lock();
            if (!told) return;
            // Read before the frame is fetched: a change that lands between the two leaves this
            // number behind, and the next pass sends again instead of missing it.
            const std::uint64_t generation = capture->frameGeneration()->current();
            const std::optional<X11Pointer> pointer =
                configuration.showsCursor ? pointerOf(*capture->connection()) : std::nullopt;
            const auto now = std::chrono::steady_clock::now();
            // With the cursor switched off the pointer stays empty, so only the generation counts.
            // A pointer that appears or vanishes is a difference too.
            if (generation != lastGeneration || pointer != lastPointerPosition) {
                lastGeneration = generation;
                lastPointerPosition = pointer;
                const FrameBuffer frame = capture->latestFrame();
                const std::vector<std::uint8_t> bgra =
                    bgraWithPointer(frame, configuration.showsCursor ? capture->cursorShape() : std::nullopt,
                                    pointer ? pointer->x : 0, pointer ? pointer->y : 0);
                // Rows are packed without padding, so a width of 1920 gives 7680 bytes per row.
                SCPixelBuffer image{frame.width(), frame.height(), static_cast<std::size_t>(frame.width()) * 4,
                                    pixelFormatBGRA, bgra};
                told->didOutputSample({SCStreamOutputType::screen, 0, image});
                lastSample = now;
            } else if (Seconds(now - lastSample).count() >= idleSeconds) {
                told->didOutputSample({SCStreamOutputType::screen, 1, std::nullopt});
                // Full samples reset this clock as well, so an idle report comes only after a full
                // second without any sample.
                lastSample = now;
            }
        }
    }
};

class X11CaptureStream final : public SCStream {
  public:
    X11CaptureStream(std::shared_ptr<X11ScreenCapture> capture, SCStreamConfiguration configuration,
                     std::weak_ptr<SCStreamOutput> output)
        : delivery_(std::make_shared<Delivery>()) {
        delivery_->capture = std::move(capture);
        delivery_->configuration = configuration;
        delivery_->output = std::move(output);
    }

    // Needed although the jthread joins by itself: that join would fail if the stream were
    // destroyed on its own delivery thread, a case stopCapture() handles.
    ~X11CaptureStream() override { stopCapture(); }

    void startCapture() override {
        // The handler captures a weak copy of the output and not the stream, so it neither
        // prolongs the output's life nor refers to a destroyed stream.
        std::weak_ptr<SCStreamOutput> output = delivery_->output;
        delivery_->capture->setOnStopped([output](std::exception_ptr error) {
            if (auto told = output.lock()) told->didStopWithError({"X11", systemStoppedStream, reasonOf(error)});
        });
        delivery_->capture->start();
        // The thread owns a share of the delivery state, which therefore outlives the stream when
        // the thread is detached.
        thread_ = std::jthread([delivery = delivery_](std::stop_token stop) { delivery->run(stop); });
    }

    void stopCapture() override {
        // Makes a stop before any start, or a second stop, do nothing.
        if (!thread_.joinable()) return;
        thread_.request_stop();
        // Stopped from its own delivery thread, the thread cannot wait for
        // itself: it sees the stop as soon as this call returns to it.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
        // The handler comes off before the capture stops, so that nothing caused by this stop is
        // reported to the output as an error.
        delivery_->capture->setOnStopped(nullptr);
        delivery_->capture->stop();
    }

  private:
    const std::shared_ptr<Delivery> delivery_;
    std::jthread thread_;
};

} // namespace

std::vector<std::uint8_t> bgraWithPointer(const FrameBuffer& frame, const std::optional<CursorShape>& cursor,
                                          int pointerX, int pointerY) {
    const std::vector<std::uint8_t>& rgba = frame.rgba();
    std::vector<std::uint8_t> bgra(rgba.size());
    // Red and blue swap places, and alpha is forced opaque whatever the frame holds.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = 255;
    }
    if (!cursor) return bgra;
    // The image's top left corner, which may lie outside the frame. Pointer x 2 with hot spot x 5
    // gives left -3: the inner loop then starts at image column 3, which lands on frame column 0.
    const int left = pointerX - cursor->hotspotX();
    const int top = pointerY - cursor->hotspotY();
    const std::vector<std::uint8_t>& image = cursor->rgba();
    for (int y = std::max(0, -top); y < cursor->height() && top + y < frame.height(); ++y) {
        for (int x = std::max(0, -left); x < cursor->width() && left + x < frame.width(); ++x) {
            const std::size_t from = (static_cast<std::size_t>(y) * static_cast<std::size_t>(cursor->width()) +
                                      static_cast<std::size_t>(x)) * 4;
            const std::size_t to = (static_cast<std::size_t>(top + y) * static_cast<std::size_t>(frame.width()) +
                                    static_cast<std::size_t>(left + x)) * 4;
            const unsigned alpha = image[from + 3];
            for (int channel = 0; channel < 3; ++channel) {
                // Blue, green, red in the output from red, green, blue in the image.
                const unsigned over = image[from + static_cast<std::size_t>(2 - channel)];
                const unsigned under = bgra[to + static_cast<std::size_t>(channel)];
                // Adding 127 rounds to the nearest value. Over 200, under 100 and alpha 128 give
                // (25600 + 12700 + 127) / 255 = 150; alpha 0 leaves the frame's byte as it was and
                // alpha 255 replaces it.
                bgra[to + static_cast<std::size_t>(channel)] =
                    static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
            }
        }
    }
    return bgra;
}

X11CaptureKit::X11CaptureKit(std::shared_ptr<X11ScreenCapture> capture) : capture_(std::move(capture)) {}

std::vector<SCDisplay> X11CaptureKit::shareableDisplays() {
    return {SCDisplay{displayID, capture_->width(), capture_->height()}};
}

// The display argument is ignored because there is only one to choose. Streams share the kit's
// capture and do not get one each.
std::shared_ptr<SCStream> X11CaptureKit::makeStream(const SCDisplay&, const SCStreamConfiguration& configuration,
                                                    std::weak_ptr<SCStreamOutput> output) {
    return std::make_shared<X11CaptureStream>(capture_, configuration, std::move(output));
}

} // namespace RemoteFramebufferServer
