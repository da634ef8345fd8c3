/*
 * Turns each awaited step into a time limit, arms it and reports the step to the slot. The start
 * time, set by begin() or else by the first waiting(), is what later limits are measured against.
 */
#include "rfb/HandshakeWatch.h"

#include <algorithm>

namespace quenmire::rfb {

HandshakeWatch::HandshakeWatch(HandshakeDeadlines deadlines, std::shared_ptr<SourceSlots::Slot> slot,
                               support::Clock clock, Arm arm)
    : deadlines_(deadlines), slot_(std::move(slot)), clock_(std::move(clock)), arm_(std::move(arm)) {}

void HandshakeWatch::begin() {
    {
        std::lock_guard guard(lock_);
        started_ = clock_();
    }
    if (arm_) arm_(deadlines_.whole);
}

void HandshakeWatch::waiting(HandshakeStep step) {
    double seconds;
    {
        std::lock_guard guard(lock_);
        double now = clock_();
        if (!started_) started_ = now;
        current_ = step;
        double left = deadlines_.whole - (now - *started_);
        // With the standard deadlines and 115 s gone, a 10 s step gets 5 s; past 120 s it gets 0.
        seconds = std::max(0.0, std::min(deadlines_.seconds(step), left));
    }
    if (slot_) slot_->waiting(description(step), personMayAnswer(step));
    if (arm_) arm_(seconds);
}

void HandshakeWatch::passwordProven() {
    if (slot_) slot_->proven();
}

void HandshakeWatch::answered() {
    if (slot_) slot_->release();
}

} // namespace quenmire::rfb
