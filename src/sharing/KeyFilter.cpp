/*
 * Passes a viewer's input on to the wrapped sink, except for the key events it drops. `key`
 * discards consumed keys by their role, then asks `keeps`, which reads and updates two sets under
 * the lock: `held_` for the tracked keys that were passed down, and `swallowed_` for Deletes whose
 * release must vanish too.
 */
#include "sharing/KeyFilter.h"

#include "rfb/KeysymRoles.h"

#include <algorithm>

namespace quenmire::sharing {

using rfb::InputSink;
using rfb::KeysymRoles::Modifier;

namespace {

constexpr std::uint32_t deleteKey = 0xFFFF, keypadDelete = 0xFF9F;

bool holds(std::uint32_t keysym, Modifier modifier) {
    return rfb::KeysymRoles::modifier(keysym) == modifier;
}

} // namespace

KeyFilter::KeyFilter(std::shared_ptr<InputSink> input) : input_(std::move(input)) {}

void KeyFilter::key(std::uint32_t keysym, bool down) {
    if (std::holds_alternative<rfb::KeysymRoles::ConsumedKey>(rfb::KeysymRoles::role(keysym))) return;
    {
        std::lock_guard guard(lock_);
        if (keeps(keysym, down)) return;
    }
    // Forwarded outside the lock, so the sink's work does not hold up another thread's use of the
    // sets.
    input_->key(keysym, down);
}

bool KeyFilter::keeps(std::uint32_t keysym, bool down) {
    if (keysym == deleteKey || keysym == keypadDelete) {
        if (!down) {
            // With Control_L, Alt_L and Delete pressed in that order, Delete lands in
            // `swallowed_`; its release is found here and dropped, even if Control_L has already
            // left `held_`.
            if (swallowed_.erase(keysym) > 0) return true;
            held_.erase(keysym);
            return false;
        }
        if (swallowed_.contains(keysym)) return true;
        if (controlAndAltHeld()) {
            // A Delete down from before keeps its release, which lets the
            // input's key for it go.
            if (!held_.contains(keysym)) swallowed_.insert(keysym);
            return true;
        }
        held_.insert(keysym);
        return false;
    }
    // Modifiers are kept by keysym, so with Alt_L and Alt_R both down, letting one go still leaves
    // Alt held.
    if (holds(keysym, Modifier::control) || holds(keysym, Modifier::alt)) {
        if (down) {
            held_.insert(keysym);
        } else {
            held_.erase(keysym);
        }
    }
    return false;
}

bool KeyFilter::controlAndAltHeld() const {
    const auto any = [&](Modifier modifier) {
        return std::any_of(held_.begin(), held_.end(), [&](std::uint32_t k) { return holds(k, modifier); });
    };
    return any(Modifier::control) && any(Modifier::alt);
}

void KeyFilter::pointer(int x, int y, std::uint8_t buttons) {
    input_->pointer(x, y, buttons);
}

void KeyFilter::releaseAll() {
    {
        // Nothing is held any more; a swallowed Delete's release is still
        // to be dropped when it comes.
        std::lock_guard guard(lock_);
        held_.clear();
    }
    input_->releaseAll();
}

std::shared_ptr<InputSink> KeyFilter::forViewer() {
    return std::make_shared<KeyFilter>(input_->forViewer());
}

} // namespace quenmire::sharing
