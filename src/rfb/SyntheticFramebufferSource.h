#pragma once

#include "rfb/FramePoll.h"
#include "rfb/FramebufferSource.h"
#include "support/Clock.h"
#include "support/JobQueue.h"

#include <memory>
#include <string>

namespace quenmire::rfb {

// A test picture drawn from the clock instead of a screen, in one of two
// pictures (Picture below) that exercise the two ways an update is made
// small: dirty tiles and the CopyRect of a scroll.
//
// Its change counter and frame cache come from a FramePoll that looks every
// 1/30 s while some session waits for a change.
//
// Threads: every member may be called from any thread; the look loop runs
// on the `looks` queue.
class SyntheticFramebufferSource final : public FramebufferSource {
  public:
    static constexpr double lookInterval = 1.0 / 30.0;
    static constexpr double sweepSeconds = 3.0;
    static constexpr double rowsPerSecond = 120.0;

    enum class Picture {
        // Eight colour bars (white, yellow, cyan, green, magenta, red, blue,
        // near black) with a white band sweeping across them from left to
        // right once every 3 seconds. Every frame changes, but only in a
        // narrow band.
        sweepingBars,
        // A middle window, columns `windowX0()` ..< `windowX1()`, whose
        // content scrolls up by 120 rows per second between two still
        // margins. Every row of the window is a colour of its own, so a
        // scroll is found at its true distance.
        scrollingWindow,
    };

    struct Options {
        // Monotonic seconds; the picture's time is measured from the
        // reading at construction.
        support::Clock clock = support::uptimeSeconds;
        // Runs the look loop, one job at a time; null: a serial queue of
        // its own, "synthetic-looks" (bars) or "scrolling-looks" (the window).
        std::shared_ptr<support::JobQueue> looks;
        Picture picture = Picture::sweepingBars;
    };

    // Throws std::invalid_argument for a negative side or one above 65,535.
    SyntheticFramebufferSource(int width, int height, std::string name);
    SyntheticFramebufferSource(int width, int height, std::string name, Options options);

    int width() const override { return width_; }
    int height() const override { return height_; }
    std::string name() const override { return name_; }
    // The scrolling window's columns: a quarter of the width in from either
    // side (whichever picture is drawn).
    int windowX0() const { return width_ / 4; }
    int windowX1() const { return width_ - width_ / 4; }

    // A new drawing of now, bypassing the cache; advances nothing.
    FrameBuffer snapshot() override;
    std::shared_ptr<FrameGeneration> frameGeneration() const override { return looks_->generation(); }
    // The poll's frame: cached for 1/30 s, advancing the counter when the
    // drawing changed.
    FrameBuffer latestFrame() override { return looks_->frame(); }

    // The sweeping bars `elapsed` seconds after the start. A pure function.
    static FrameBuffer pattern(int width, int height, double elapsed);
    // The scrolling window `elapsed` seconds after the start. A pure function.
    static FrameBuffer scrollingPattern(int width, int height, double elapsed);
    // The one of the two that `picture` names.
    static FrameBuffer drawing(Picture picture, int width, int height, double elapsed);

  private:
    const int width_;
    const int height_;
    const std::string name_;
    const Picture picture_;
    const support::Clock clock_;
    const double start_;
    const std::shared_ptr<FramePoll> looks_;
};

} // namespace quenmire::rfb
