// A whole RFB session fed a viewer's bytes: the version and security
// handshake in each version, then any message a viewer may send, answered
// from a source whose picture, size and pointer change at every look.
//
// The first byte of an input chooses the session: bit 0 asks for VNC
// Authentication (password "secret", challenge 00 01 ... 0F, so a seed can
// hold the right response), bit 1 lets a reader thread run beside the
// answering loop, bit 2 lets the session send ZRLE, bit 3 takes the source's
// change counter away, bit 4 gives the source a pointer shape, bit 5 puts
// the wrong-password throttle in front. The rest is what the viewer sends;
// the session ends when it has been read.

#include "rfb/AuthThrottle.h"
#include "rfb/CursorShape.h"
#include "rfb/FrameGeneration.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/PasswordAuthenticator.h"
#include "rfb/RFBServerConnection.h"
#include "rfb/SyntheticFramebufferSource.h"
#include "support/JobQueue.h"

#include "FakeClock.h"
#include "MemoryClipboard.h"
#include "RecordingInputSink.h"
#include "ScriptedByteStream.h"
#include "TestFrames.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace quenmire::support;
using namespace quenmire::rfb;

// Runs each job at once, moving the shared clock to its due time: every wait
// of the session ends as soon as it begins, so a session never blocks on
// time and a run of bytes is served as fast as it can be.
class ImmediateQueue final : public quenmire::support::JobQueue {
  public:
    explicit ImmediateQueue(std::shared_ptr<TestSupport::FakeClock> clock) : clock_(std::move(clock)) {}
    void async(Job job) override { job(); }
    JobId asyncAfter(double seconds, Job job) override {
        if (seconds > 0) clock_->advance(seconds);
        job();
        std::lock_guard guard(lock_);
        return ++lastId_;
    }
    bool cancel(JobId) override { return false; }

  private:
    const std::shared_ptr<TestSupport::FakeClock> clock_;
    std::mutex lock_;
    JobId lastId_ = 0;
};

// A picture that moves on at every look: a new pattern, a scroll of the
// window, the same storage again (no change), one pixel changed, another
// size (a 0 × 0 one among them), a solid colour; and a pointer shape that
// changes every third look.
class ChangingSource final : public FramebufferSource {
  public:
    ChangingSource(bool counted, bool withPointer)
        : generation_(counted ? std::make_shared<FrameGeneration>() : nullptr), withPointer_(withPointer),
          frame_(TestSupport::patternFrame(40, 24)) {}

    int width() const override {
        std::lock_guard guard(lock_);
        return frame_.width();
    }
    int height() const override {
        std::lock_guard guard(lock_);
        return frame_.height();
    }
    std::string name() const override { return "Fuzzed Desktop"; }
    FrameBuffer snapshot() override { return next(); }
    std::shared_ptr<FrameGeneration> frameGeneration() const override { return generation_; }
    std::optional<CursorShape> cursorShape() const override {
        if (!withPointer_) return std::nullopt;
        std::lock_guard guard(lock_);
        const int side = 1 + static_cast<int>(looks_ / 3 % 5);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side * side * 4),
                                       static_cast<std::uint8_t>(looks_ * 37));
        return CursorShape::make(side, side, side / 2, side / 2, std::move(rgba));
    }
    std::uint64_t cursorShapeChanges() const override {
        std::lock_guard guard(lock_);
        return withPointer_ ? looks_ / 3 : 0;
    }

  private:
    FrameBuffer next() {
        FrameBuffer shown;
        bool changed = true;
        {
            std::lock_guard guard(lock_);
            const std::uint64_t look = ++looks_;
            const int w = frame_.width(), h = frame_.height();
            switch (look % 7) {
            case 0:
                frame_ = TestSupport::patternFrame(w, h, static_cast<std::uint8_t>(look));
                break;
            case 1:
                frame_ = SyntheticFramebufferSource::scrollingPattern(w, h, static_cast<double>(look) / 30);
                break;
            case 2:
                changed = false;
                break;
            case 3:
                if (w > 0 && h > 0)
                    frame_ =
                        TestSupport::withPixel(frame_, static_cast<int>(look % static_cast<std::uint64_t>(w)),
                                               h / 2, {1, 2, 3, 255});
                break;
            case 4: {
                static constexpr int sizes[][2] = {{40, 24}, {17, 9}, {0, 0}, {1, 1}, {64, 65}, {3, 70}};
                const auto& size = sizes[look / 7 % std::size(sizes)];
                frame_ = TestSupport::patternFrame(size[0], size[1], static_cast<std::uint8_t>(look));
                break;
            }
            case 5:
                frame_ = TestSupport::solidFrame(w, h, {200, 100, 50, 255});
                break;
            default:
                frame_ = SyntheticFramebufferSource::scrollingPattern(w, h, static_cast<double>(look) / 7);
                break;
            }
            shown = frame_;
        }
        if (changed && generation_) generation_->advance();
        return shown;
    }

    const std::shared_ptr<FrameGeneration> generation_;
    const bool withPointer_;
    mutable std::mutex lock_;
    std::uint64_t looks_ = 0;
    FrameBuffer frame_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    std::vector<std::uint8_t> viewer(data + 1, data + size);

    auto clock = std::make_shared<TestSupport::FakeClock>();
    auto stream = std::make_shared<TestSupport::ScriptedByteStream>(
        std::move(viewer), TestSupport::ScriptedByteStream::Options{.readsWhileWriting = (choice & 2) != 0});

    RFBServerConnection::Setup setup;
    setup.stream = stream;
    setup.desktop.source = std::make_shared<ChangingSource>((choice & 8) == 0, (choice & 16) != 0);
    setup.desktop.input = std::make_shared<TestSupport::RecordingInputSink>();
    setup.desktop.clipboard = std::make_shared<TestSupport::MemoryClipboard>();
    setup.maxClipboardBytes = 4096;
    if (choice & 1) setup.authenticator = std::make_shared<PasswordAuthenticator>("secret");
    if (choice & 32) {
        auto throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard,
                                                       TestSupport::sharedFunction(clock));
        setup.attempts = std::make_shared<PasswordAttempts>(std::nullopt, throttle, "", nullptr);
    }
    setup.sendsZRLE = (choice & 4) != 0;
    setup.uptime = TestSupport::sharedFunction(clock);
    setup.randomBytes = [](std::size_t count) {
        std::vector<std::uint8_t> challenge(count);
        for (std::size_t i = 0; i < count; ++i)
            challenge[i] = static_cast<std::uint8_t>(i);
        return challenge;
    };
    setup.updateWaits = std::make_shared<ImmediateQueue>(clock);

    {
        RFBServerConnection session(setup);
        try {
            session.run();
        } catch (const std::exception&) {
            // Every way a session ends on bad bytes is an exception; the
            // sanitizers and the session's own checks judge the rest.
        }
        stream->close();
    }
    return 0;
}
