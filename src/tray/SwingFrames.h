#pragma once

#include "support/Clock.h"

#include <optional>
#include <vector>

namespace quenmire::tray {

// A symbol's motion that swings from one strength to another and back for
// as long as it runs (the tray item's breath, the main card's pulse), shown
// as a few still frames rather than drawn anew many times a second: every
// picture the symbol shows is a redraw on the desktop and, while someone
// watches, a capture and an update to every viewer.
//
// The frames are the fewest strengths, evenly apart from one end to the
// other, whose neighbours differ by no more than a person tells apart on a
// small symbol (`visibleStep`). Each frame is shown from when the eased
// motion comes nearer to it than to the frame before, so the changes follow
// the motion's curve (close together where it moves fast, far apart where
// it slows towards its ends), and every change shows a picture visibly
// different from the last. A view draws each frame once, and draws only
// when the frame changes.
//
// Time comes from the clock it is given. Main thread by use.
class SwingFrames {
  public:
    enum class Ease { inOutQuad, inOutSine };

    struct Motion {
        // The strength it starts at, and the one it swings to.
        double from = 1.0;
        double to = 0.5;
        // One swing, either way; more than zero.
        double swingSeconds = 1.0;
        // How long it stays at either end before it swings back.
        double restSeconds = 0.0;
        Ease ease = Ease::inOutSine;
        bool operator==(const Motion&) const = default;
    };

    // A change of opacity that a person plainly sees on a symbol of a few
    // dozen pixels, a sixth of full strength: a breath of 0.45 and a pulse
    // of 0.5 are four frames each, and cost next to nothing while someone
    // watches.
    static constexpr double visibleStep = 1.0 / 6;

    SwingFrames(Motion motion, support::Clock clock);

    const Motion& motion() const { return motion_; }
    // How many frames: both ends and the strengths between them.
    int frames() const { return frames_; }
    // A frame's strength: frame 0 is `from`, the last one `to`.
    double strength(int frame) const;
    // Every frame's strength, frame 0 first.
    std::vector<double> strengths() const;

    // Starts the motion now, at `from` (and anew when it runs).
    void start();
    void stop();
    bool running() const { return startedAt_.has_value(); }

    // The frame the motion shows now; frame 0 while it does not run.
    int frameNow() const;
    // Seconds from now until it shows another frame; none while it does
    // not run.
    std::optional<double> nextFrameIn() const;

  private:
    // The motion reaches `frame` `at` seconds into a round.
    struct Change {
        double at;
        int frame;
    };

    double period() const;
    // Seconds into the current round.
    double intoRound() const;

    Motion motion_;
    support::Clock clock_;
    int frames_;
    // One round, out and back, in order.
    std::vector<Change> changes_;
    std::optional<double> startedAt_;
};

} // namespace quenmire::tray
