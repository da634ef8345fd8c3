/*
 * Works out on demand whether the pulse moves, from the flags last told and the time of the last
 * news.
 */
#include "tray/PanelPulse.h"

#include <utility>

namespace quenmire::tray {

SwingFrames::Motion PanelPulse::swing() {
    return {0.5, 1.0, swingSeconds, 0.0, SwingFrames::Ease::inOutSine};
}

PanelPulse::PanelPulse(support::Clock clock) : clock_(std::move(clock)) {}

void PanelPulse::show(bool called, int viewerCount) {
    // Repeating the same state must not count as news, or frequent updates would keep the pulse
    // going.
    if (called == called_ && viewerCount == viewerCount_) return;
    called_ = called;
    viewerCount_ = viewerCount;
    if (called_) news();
}

void PanelPulse::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (shown_) news();
}

void PanelPulse::setActive(bool active) {
    active_ = active;
}

void PanelPulse::news() {
    newsAt_ = clock_();
}

bool PanelPulse::moves() const {
    if (!called_ || !shown_) return false;
    return active_ || restsIn().has_value();
}

std::optional<double> PanelPulse::restsIn() const {
    if (!called_ || !shown_ || active_ || !newsAt_) return std::nullopt;
    // With afterNews at 5.5 seconds, news at 100 asked about at 103 leaves 2.5.
    const double left = *newsAt_ + afterNews - clock_();
    if (left <= 0) return std::nullopt;
    return left;
}

} // namespace quenmire::tray
