/*
 * Queues input events up to a bound until take hands them over in order. Presses and motions stop
 * at the bound, while releases and remaps may fill twice that, leaving room to let go of what was
 * pressed. A dropped press is remembered until the next take, so that its release is dropped too.
 */
#include "x11/InputPostBacklog.h"

namespace quenmire::x11 {

void InputPostBacklog::push(const Event& event) {
    using Kind = Event::Kind;
    if (event.kind == Kind::motion) {
        // Only a motion at the very end is replaced, so the pointer's place before a queued click
        // is kept.
        if (!waiting_.empty() && waiting_.back().kind == Kind::motion) {
            waiting_.back() = event;
        } else if (waiting_.size() < bound_) {
            waiting_.push_back(event);
        } else {
            ++dropped_;
        }
        return;
    }
    if (event.kind == Kind::remap) {
        if (waiting_.size() < 2 * bound_) {
            waiting_.push_back(event);
        } else {
            ++dropped_;
        }
        return;
    }
    // Buttons apart from key codes, which are 8 to 255.
    const int held = event.kind == Kind::key ? event.code : -event.code;
    if (event.down) {
        if (waiting_.size() >= bound_) {
            droppedPresses_.insert(held);
            ++dropped_;
            return;
        }
        // This press goes through, so its release must too.
        droppedPresses_.erase(held);
    } else if (droppedPresses_.erase(held) > 0) {
        // Its press never goes.
        return;
    } else if (waiting_.size() >= 2 * bound_) {
        ++dropped_;
        return;
    }
    waiting_.push_back(event);
}

std::vector<InputPostBacklog::Event> InputPostBacklog::take() {
    std::vector<Event> taken(waiting_.begin(), waiting_.end());
    waiting_.clear();
    droppedPresses_.clear();
    return taken;
}

} // namespace quenmire::x11
