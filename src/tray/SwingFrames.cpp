#include "tray/SwingFrames.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace quenmire::tray {

namespace {

// The share of one swing after which the eased motion has covered
// `covered` of its way: the ease curve's inverse.
double swingShareAt(SwingFrames::Ease ease, double covered) {
    switch (ease) {
    case SwingFrames::Ease::inOutQuad:
        return covered < 0.5 ? std::sqrt(covered / 2) : 1 - std::sqrt((1 - covered) / 2);
    case SwingFrames::Ease::inOutSine:
        return std::acos(1 - 2 * covered) / std::numbers::pi;
    }
    return covered;
}

// The steps between the two ends: no more than the visible step apart, and
// no more of them than that needs (a span that is a whole number of steps,
// give or take rounding, takes that number).
int stepsFor(double span) {
    return std::max(1, static_cast<int>(std::ceil(span / SwingFrames::visibleStep - 1e-9)));
}

// A change due within this many seconds counts as come: a timer set for
// it must find it shown, whatever the rounding of the clock's readings.
constexpr double slack = 1e-9;

} // namespace

SwingFrames::SwingFrames(Motion motion, support::Clock clock)
    : motion_(motion), clock_(std::move(clock)), frames_(stepsFor(std::abs(motion.to - motion.from)) + 1) {
    const int steps = frames_ - 1;
    const double swing = motion_.swingSeconds;
    // Out: frame k shows once the motion is nearer to it than to k - 1.
    for (int k = 1; k <= steps; ++k)
        changes_.push_back({swing * swingShareAt(motion_.ease, (k - 0.5) / steps), k});
    // Back: frame k shows once the motion is nearer to it than to k + 1.
    const double back = swing + motion_.restSeconds;
    for (int k = steps - 1; k >= 0; --k)
        changes_.push_back({back + swing * swingShareAt(motion_.ease, 1 - (k + 0.5) / steps), k});
}

double SwingFrames::strength(int frame) const {
    return motion_.from + (motion_.to - motion_.from) * frame / (frames_ - 1);
}

std::vector<double> SwingFrames::strengths() const {
    std::vector<double> all;
    for (int frame = 0; frame < frames_; ++frame)
        all.push_back(strength(frame));
    return all;
}

void SwingFrames::start() {
    startedAt_ = clock_();
}

void SwingFrames::stop() {
    startedAt_.reset();
}

double SwingFrames::period() const {
    return 2 * (motion_.swingSeconds + motion_.restSeconds);
}

double SwingFrames::intoRound() const {
    return std::fmod(std::max(0.0, clock_() - *startedAt_), period());
}

int SwingFrames::frameNow() const {
    if (!running()) return 0;
    const double into = intoRound();
    int frame = 0;
    for (const Change& change : changes_) {
        if (change.at > into + slack) break;
        frame = change.frame;
    }
    return frame;
}

std::optional<double> SwingFrames::nextFrameIn() const {
    if (!running()) return std::nullopt;
    const double into = intoRound();
    for (const Change& change : changes_)
        if (change.at > into + slack) return change.at - into;
    return period() - into + changes_.front().at;
}

} // namespace quenmire::tray
