#include "rfb/InputBacklog.h"
#include "rfb/Uses.h"

namespace quenmire::rfb {

bool InputBacklog::fits(bool essential) const {
    return waiting_.size() < (essential ? 2 * bound_ : bound_);
}

void InputBacklog::push(ViewerMessage message) {
    if (const auto* key = std::get_if<ViewerMessage::Key>(&message.value)) {
        if (key->down) {
            if (!fits(false)) {
                droppedPresses_.insert(key->keysym);
                overflowed_ = true;
                return;
            }
            droppedPresses_.erase(key->keysym);
        } else if (droppedPresses_.erase(key->keysym) > 0 || !fits(true)) {
            // Its press never went, or a flood of releases: the session's
            // end releases whatever it still holds.
            overflowed_ = true;
            return;
        }
        waiting_.push_back(std::move(message));
        lastIsMove_ = false;
        return;
    }
    const auto* pointer = std::get_if<ViewerMessage::Pointer>(&message.value);
    if (!pointer) return;
    const bool move = pointer->buttons == buttons_;
    if (move && lastIsMove_) {
        std::get<ViewerMessage::Pointer>(waiting_.back().value) = *pointer;
        return;
    }
    if (!fits(!move)) {
        overflowed_ = true;
        return;
    }
    buttons_ = pointer->buttons;
    waiting_.push_back(std::move(message));
    lastIsMove_ = move;
}

ViewerMessage InputBacklog::pop() {
    ViewerMessage oldest = std::move(waiting_.front());
    waiting_.pop_front();
    if (waiting_.empty()) lastIsMove_ = false;
    return oldest;
}

} // namespace quenmire::rfb
