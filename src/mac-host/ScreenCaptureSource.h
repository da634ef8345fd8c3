#pragma once

#include "mac-host/CaptureDiagnostics.h"
#include "mac-host/CaptureStats.h"
#include "mac-host/ScreenCaptureKit.h"
#include "rfb/CaptureSource.h"
#include "support/Clock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace RemoteFramebufferServer {

class FrameGeneration;

// The frame source of a share: the main display, captured at up to 15
// frames a second with the pointer drawn in. It keeps the latest image as
// delivered (BGRA, rows packed) and converts it to RGBA once, however many
// sessions ask for it. Every copied frame advances the frame generation
// except one the capture marks idle (the screen did not change). An image
// that is not 32-bit BGRA, or whose bytes do not hold its rows, is refused
// and counted with the reason, never read.
//
// Threads: samples arrive on the stream's delivery thread; `snapshot()` from
// any session; `start()` and `stop()` from the host. `lock_` guards the
// capture state, `conversionLock_` serialises conversions and is taken
// before `lock_`, never after. `onStopped` is called without either held.
// Owned by a shared_ptr (the stream holds its output weakly).
class ScreenCaptureSource final : public CaptureSource,
                                  public SCStreamOutput,
                                  public std::enable_shared_from_this<ScreenCaptureSource> {
  public:
    static std::shared_ptr<ScreenCaptureSource> make(std::string name, bool showsCursor,
                                                     std::shared_ptr<ScreenCaptureKit> kit,
                                                     Support::Clock uptime = Support::uptimeSeconds);

    int width() const override { return width_.load(); }
    int height() const override { return height_.load(); }
    std::string name() const override { return name_; }
    bool showsCursor() const { return showsCursor_; }

    FrameBuffer snapshot() override;
    std::shared_ptr<FrameGeneration> frameGeneration() const override { return changes_; }

    // Throws the capture service's error, or RFBError::malformed("no display
    // to capture") when it offers no display.
    void start() override;
    void stop() override;
    StoppedAction onStopped() const override;
    void setOnStopped(StoppedAction action) override;

    CaptureStats stats() const;
    std::optional<CaptureStartReport> startReport() const;
    // A digest of the latest image (every 617th byte, alpha not counted);
    // none before the first.
    std::optional<FrameDigest> sampledDigest() const;
    int conversionCount() const;

    void didOutputSample(const SCSample& sample) override;
    void didStopWithError(const SCStreamError& error) override;

  private:
    ScreenCaptureSource(std::string name, bool showsCursor, std::shared_ptr<ScreenCaptureKit> kit,
                        Support::Clock uptime);

    const std::string name_;
    const bool showsCursor_;
    const std::shared_ptr<ScreenCaptureKit> kit_;
    const Support::Clock uptime_;
    const std::shared_ptr<FrameGeneration> changes_;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};

    mutable std::mutex lock_;
    std::shared_ptr<SCStream> stream_;
    StoppedAction stopHandler_;
    // Replaced with each image, never changed, so readers share it.
    std::shared_ptr<const std::vector<std::uint8_t>> latestBGRA_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    CaptureStats statistics_;
    std::optional<CaptureStartReport> report_;

    mutable std::mutex conversionLock_;
    std::optional<std::pair<int, FrameBuffer>> converted_;
    int conversionCount_ = 0;
};

// Why an image cannot be read as packed 32-bit BGRA; none when it can.
std::optional<std::string> bgraRefusal(const SCPixelBuffer& image);

} // namespace RemoteFramebufferServer
