#include "tray/SwingFrames.h"

#include "tray/PanelPulse.h"
#include "tray/StatusSymbol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using quenmire::tray::PanelPulse;
using quenmire::tray::StatusSymbol;
using quenmire::tray::SwingFrames;
using Motion = SwingFrames::Motion;
using Ease = SwingFrames::Ease;

struct Named {
    const char* name;
    Motion motion;
    // The strengths of its frames, frame 0 first.
    std::vector<double> strengths;
};

const std::vector<Named>& motions() {
    static const std::vector<Named> all{
        {"the tray item's breath", StatusSymbol::breath(), {1.0, 0.85, 0.7, 0.55}},
        {"the panel's pulse", PanelPulse::swing(), {0.5, 4.0 / 6, 5.0 / 6, 1.0}},
        {"a swing of less than a visible step", {1.0, 0.95, 1.0, 0.0, Ease::inOutSine}, {1.0, 0.95}},
        {"a swing of two visible steps", {0.2, 0.5, 0.5, 0.25, Ease::inOutQuad}, {0.2, 0.35, 0.5}},
    };
    return all;
}

// Where the motion stands `t` seconds after its start, worked out here
// from the curves' own formulas.
double strengthAt(const Motion& m, double t) {
    const double round = 2 * (m.swingSeconds + m.restSeconds);
    t = std::fmod(t, round);
    auto eased = [&](double share) {
        if (m.ease == Ease::inOutSine) return (1 - std::cos(std::numbers::pi * share)) / 2;
        return share < 0.5 ? 2 * share * share : 1 - 2 * (1 - share) * (1 - share);
    };
    double covered = 0;
    if (t < m.swingSeconds)
        covered = eased(t / m.swingSeconds);
    else if (t < m.swingSeconds + m.restSeconds)
        covered = 1;
    else if (t < 2 * m.swingSeconds + m.restSeconds)
        covered = 1 - eased((t - m.swingSeconds - m.restSeconds) / m.swingSeconds);
    return m.from + (m.to - m.from) * covered;
}

TEST(SwingFrames, FramesAreTheFewestStrengthsAVisibleStepApart) {
    for (const Named& n : motions()) {
        SCOPED_TRACE(n.name);
        const SwingFrames frames(n.motion, [] { return 0.0; });
        ASSERT_EQ(frames.frames(), static_cast<int>(n.strengths.size()));
        for (int frame = 0; frame < frames.frames(); ++frame)
            EXPECT_NEAR(frames.strength(frame), n.strengths[std::size_t(frame)], 1e-9) << frame;
        EXPECT_EQ(frames.strength(0), n.motion.from);
        EXPECT_EQ(frames.strengths().back(), n.motion.to);
    }
}

// Millisecond by millisecond over two rounds, the frame shown is the one
// nearest to where the motion stands (a millisecond's motion either side
// of the point halfway between two frames may show either).
TEST(SwingFrames, EachMomentShowsTheFrameNearestToTheMotion) {
    for (const Named& n : motions()) {
        SCOPED_TRACE(n.name);
        double now = 100;
        SwingFrames frames(n.motion, [&now] { return now; });
        EXPECT_FALSE(frames.running());
        EXPECT_EQ(frames.frameNow(), 0);
        EXPECT_FALSE(frames.nextFrameIn());
        frames.start();
        const double step = (n.motion.to - n.motion.from) / (frames.frames() - 1);
        const double round = 2 * (n.motion.swingSeconds + n.motion.restSeconds);
        for (int ms = 0; ms < 2000 * round; ++ms) {
            now = 100 + ms / 1000.0;
            const double nearest = (strengthAt(n.motion, ms / 1000.0) - n.motion.from) / step;
            const double moved = std::abs(strengthAt(n.motion, (ms + 1) / 1000.0) -
                                          strengthAt(n.motion, std::max(0, ms - 1) / 1000.0)) /
                                 std::abs(step);
            EXPECT_NEAR(frames.frameNow(), nearest, 0.5 + moved) << "at " << ms << " ms";
        }
        frames.stop();
        EXPECT_EQ(frames.frameNow(), 0) << "at rest it stands at its start";
        EXPECT_FALSE(frames.nextFrameIn());
    }
}

// A view that wakes only when told, and draws only what changed: every
// wake shows another frame, in order out and back, and a round costs two
// changes for each step between the ends.
TEST(SwingFrames, FollowingItsScheduleEveryWakeShowsAnotherFrame) {
    for (const Named& n : motions()) {
        SCOPED_TRACE(n.name);
        double now = 5;
        SwingFrames frames(n.motion, [&now] { return now; });
        frames.start();
        const int steps = frames.frames() - 1;
        std::vector<int> shown{frames.frameNow()};
        const double round = 2 * (n.motion.swingSeconds + n.motion.restSeconds);
        for (int wake = 0; wake < 3 * 2 * steps; ++wake) {
            const auto wait = frames.nextFrameIn();
            ASSERT_TRUE(wait);
            ASSERT_GT(*wait, 0);
            // A timer fires on the millisecond it was set for, or a little late.
            now += std::ceil(*wait * 1000) / 1000;
            EXPECT_NE(frames.frameNow(), shown.back()) << "a wake at " << now - 5 << " s shows nothing new";
            shown.push_back(frames.frameNow());
        }
        EXPECT_LT(now - 5, 3 * round) << "three rounds, and no more wakes than that";
        std::vector<int> oneRound;
        for (int k = 0; k <= steps; ++k)
            oneRound.push_back(k);
        for (int k = steps - 1; k >= 0; --k)
            oneRound.push_back(k);
        std::vector<int> expected{0};
        for (int r = 0; r < 3; ++r)
            expected.insert(expected.end(), oneRound.begin() + 1, oneRound.end());
        EXPECT_EQ(shown, expected);
    }
}

TEST(SwingFrames, StartingAgainBeginsAtTheStart) {
    double now = 0;
    SwingFrames frames(StatusSymbol::breath(), [&now] { return now; });
    frames.start();
    now = 0.5;
    ASSERT_GT(frames.frameNow(), 0);
    frames.start();
    EXPECT_EQ(frames.frameNow(), 0);
    EXPECT_NEAR(*frames.nextFrameIn(), std::sqrt(1.0 / 12), 1e-9) << "the first change of the eased fade";
}

} // namespace
