#pragma once

#include "rfb/FramePoll.h"
#include "rfb/FramebufferSource.h"
#include "rfb/Uses.h"
#include "support/Clock.h"
#include "support/JobQueue.h"

#include <memory>
#include <string>

namespace quenmire::rfb {

// A test picture drawn from the clock: a middle window, columns
// `windowX0` ..< `windowX1`, whose content scrolls up by 120 rows per
// second between two still margins. Every row of the window is a colour of
// its own, so a scroll is found at its true distance: it exercises the
// CopyRect of a vertical scroll.
//
// Its change counter and frame cache come from a FramePoll that looks every
// 1/30 s while some session waits for a change.
//
// Threads: every member may be called from any thread; the look loop runs
// on the `looks` queue.
class ScrollingSyntheticSource final : public FramebufferSource {
  public:
    static constexpr double lookInterval = 1.0 / 30.0;
    static constexpr double rowsPerSecond = 120.0;

    struct Options {
        // Monotonic seconds; the picture's time is measured from the
        // reading at construction.
        support::Clock clock = support::uptimeSeconds;
        // Runs the look loop, one job at a time; null: a serial queue of
        // its own, "com.quenmirelabs.server.scrolling-looks".
        std::shared_ptr<support::JobQueue> looks;
    };

    // Throws std::invalid_argument for a negative side or one above 65,535.
    ScrollingSyntheticSource(std::string name, int width, int height);
    ScrollingSyntheticSource(std::string name, int width, int height, Options options);

    std::string name() const override { return name_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int windowX0() const { return windowX0_; }
    int windowX1() const { return windowX1_; }

    // A new drawing of now, bypassing the cache; advances nothing.
    FrameBuffer snapshot() override;
    std::shared_ptr<FrameGeneration> frameGeneration() const override { return looks_->generation(); }
    // The poll's frame: cached for 1/30 s, advancing the counter when the
    // drawing changed.
    FrameBuffer latestFrame() override { return looks_->frame(); }

    // The picture `elapsed` seconds after the start, with the window a
    // quarter of the width in from either side. A pure function.
    static FrameBuffer drawing(int width, int height, double elapsed);

  private:
    const std::string name_;
    const int width_;
    const int height_;
    const int windowX0_;
    const int windowX1_;
    const support::Clock clock_;
    const double start_;
    const std::shared_ptr<FramePoll> looks_;
};

} // namespace quenmire::rfb
