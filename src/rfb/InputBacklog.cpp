/*
 * Queues one viewer's key and pointer input for the desktop, packing each message into a small
 * entry in `push` and unpacking the oldest in `pop`. Both keep `lastIsMove_` true only while the
 * newest entry is a replaceable move.
 */
#include "rfb/InputBacklog.h"

namespace quenmire::rfb {

bool InputBacklog::fits(bool essential) const {
    // With a bound of 262144, presses and moves stop there; releases and button changes go on to
    // 524288.
    return waiting_.size() < (essential ? 2 * bound_ : bound_);
}

void InputBacklog::push(const ViewerMessage& message) {
    if (const auto* key = std::get_if<ViewerMessage::Key>(&message.value)) {
        if (key->down) {
            if (!fits(false)) {
                droppedPresses_.insert(key->keysym);
                overflowed_ = true;
                return;
            }
            // A press that fits clears the earlier mark, so its release is queued instead of
            // swallowed.
            droppedPresses_.erase(key->keysym);
        } else if (droppedPresses_.erase(key->keysym) > 0 || !fits(true)) {
            // Its press never went, or a flood of releases: the session's
            // end releases whatever it still holds.
            overflowed_ = true;
            return;
        }
        waiting_.push_back({key->keysym, 0, 0, static_cast<std::uint8_t>(key->down ? 1 : 0)});
        lastIsMove_ = false;
        return;
    }
    const auto* pointer = std::get_if<ViewerMessage::Pointer>(&message.value);
    if (!pointer) return;
    // As sent on the wire: 0 to 65,535 each.
    const Waiting entry{static_cast<std::uint32_t>(pointer->x), static_cast<std::uint16_t>(pointer->y),
                        pointer->buttons, pointerKind};
    const bool move = pointer->buttons == buttons_;
    if (move && lastIsMove_) {
        // Replacing needs no room, so the latest position gets in even when the queue is full.
        waiting_.back() = entry;
        return;
    }
    if (!fits(!move)) {
        overflowed_ = true;
        return;
    }
    // Set only once the entry is accepted: after a dropped button change, the next message with
    // that mask still counts as a change.
    buttons_ = pointer->buttons;
    waiting_.push_back(entry);
    lastIsMove_ = move;
}

ViewerMessage InputBacklog::pop() {
    const Waiting oldest = waiting_.front();
    waiting_.pop_front();
    // Without this, the next move would write to `back()` of an empty deque.
    if (waiting_.empty()) lastIsMove_ = false;
    if (oldest.kind == pointerKind)
        return {ViewerMessage::Pointer{static_cast<int>(oldest.keysymOrX), oldest.y, oldest.buttons}};
    return {ViewerMessage::Key{oldest.keysymOrX, oldest.kind == 1}};
}

} // namespace quenmire::rfb
