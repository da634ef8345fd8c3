/*
 * Turns keysyms and pointer states into posted Mac events. key() sorts a keysym by its role:
 * modifiers and fixed keys are posted here, while characters go to the typing methods, which use
 * the same records. `held` says which code each keysym went down on, and `flags` is worked out
 * again from it whenever a modifier changes, so the record must be updated before the event is
 * posted. releaseAll() empties the records and posts the matching releases.
 */
#include "mac-host/CGEventInput.h"

namespace RemoteFramebufferServer {

namespace {

constexpr std::uint64_t shiftFlag = 0x20000;

bool isDelete(std::uint32_t keysym) { return keysym == 0xFFFF || keysym == 0xFF9F; }

// Built from all held keys rather than by switching single bits, so letting go of one of two keys
// for the same modifier leaves its flag set.
std::uint64_t modifierFlags(const std::vector<std::pair<std::uint32_t, std::uint16_t>>& keys) {
    std::uint64_t result = 0;
    for (const auto& [keysym, code] : keys)
        if (auto found = MacKeyMap::modifiers().find(keysym); found != MacKeyMap::modifiers().end())
            result |= MacKeyMap::flag(found->second.modifier);
    return result;
}

} // namespace

bool SwallowedControlAltDelete::holdsControlAndAlt(const HeldInput<std::uint16_t>& held) {
    bool control = false, alt = false;
    for (const auto& [keysym, code] : held.keys) {
        control = control || keysym == 0xFFE3 || keysym == 0xFFE4;
        // The range takes in both Meta keysyms as well as both Alt ones.
        alt = alt || (keysym >= 0xFFE7 && keysym <= 0xFFEA);
    }
    return control && alt;
}

CGEventInput::CGEventInput(std::shared_ptr<MacEventPoster> poster_, std::shared_ptr<const MacKeyLayout> layout_)
    : poster(std::move(poster_)), layout(std::move(layout_)) {}

// A repeated press keeps the code it first went down on, and the release uses that code too. A
// release with no record falls back on the table's code and is still posted.
std::uint16_t CGEventInput::codeInForce(std::uint32_t keysym, std::uint16_t tableCode, bool down) {
    if (down) return held.press(keysym, tableCode);
    return held.remove(keysym).value_or(tableCode);
}

void CGEventInput::key(std::uint32_t keysym, bool down) {
    std::lock_guard guard(lock);
    if (isDelete(keysym)) {
        auto& swallowed = controlAltDelete.swallowed;
        if (down) {
            // Repeats of a swallowed Delete stay swallowed, even if Control or Alt has been let go
            // since.
            if (swallowed.contains(keysym)) return;
            if (SwallowedControlAltDelete::holdsControlAndAlt(held)) {
                // A Delete held from before keeps its record, so that its
                // release still lets it go.
                if (!held.find(keysym)) swallowed.insert(keysym);
                return;
            }
        } else if (swallowed.erase(keysym) > 0) {
            return;
        }
    }
    const MacKeyMap::Role role = MacKeyMap::role(keysym);
    if (const auto* modifier = std::get_if<MacKeyMap::ModifierKey>(&role)) {
        const std::uint16_t code = codeInForce(keysym, modifier->code, down);
        // Computed after the record changed, so a modifier's press carries its own flag and its
        // release no longer does.
        flags = modifierFlags(held.keys);
        poster->postKey(code, down, flags, std::nullopt);
    } else if (const auto* fixed = std::get_if<MacKeyMap::FixedKey>(&role)) {
        const std::uint16_t code = codeInForce(keysym, fixed->code, down);
        poster->postKey(code, down, flags | (fixed->needsShift ? shiftFlag : 0), std::nullopt);
    } else if (const auto* character = std::get_if<MacKeyMap::CharacterKey>(&role)) {
        if (down) {
            press(keysym, character->scalar);
        } else if (auto* entry = held.find(keysym)) {
            lift(*entry);
        } else {
            // With 'A' pressed and Shift let go first, the release arrives as 'a' and lifts the
            // key held for 'A'.
            for (std::uint32_t other : otherCaseKeysyms(character->scalar))
                if (auto* otherEntry = held.find(other)) {
                    lift(*otherEntry);
                    return;
                }
            releaseUnmatched(keysym, character->scalar);
        }
    } else if (std::holds_alternative<MacKeyMap::UnknownKey>(role)) {
        if (down)
            unheld(keysym);
        else
            releaseUnmatched(keysym, std::nullopt);
    }
}

void CGEventInput::pointer(int x, int y, std::uint8_t buttons) {
    using namespace MacMouseEvent;
    std::lock_guard guard(lock);
    const std::uint8_t old = held.buttons;
    held.buttons = buttons;
    const double px = x, py = y;
    const bool unchanged = positionKnown && px == lastX && py == lastY;
    lastX = px;
    lastY = py;
    positionKnown = true;

    // A press or release where the pointer already is needs no move.
    if (!(unchanged && ((old ^ buttons) & 0x07) != 0)) {
        // The old mask decides between drag and move, since the move is posted before this event's
        // presses and releases. Left wins over right, and right over centre.
        if (old & 0x01)
            poster->postMouse(leftDragged, px, py, leftButton, flags);
        else if (old & 0x04)
            poster->postMouse(rightDragged, px, py, rightButton, flags);
        else if (old & 0x02)
            poster->postMouse(otherDragged, px, py, centreButton, flags);
        else
            poster->postMouse(moved, px, py, leftButton, flags);
    }

    // The wheel scrolls when its bit goes from 0 to 1: masks 0x08, 0x08, 0x00, 0x08 scroll twice.
    // Its release posts nothing.
    const std::uint8_t pressed = buttons & ~old;
    if (pressed & 0x08) poster->postScroll(1, 3, 0);
    if (pressed & 0x10) poster->postScroll(1, -3, 0);
    if (pressed & 0x20) poster->postScroll(2, 0, 3);
    if (pressed & 0x40) poster->postScroll(2, 0, -3);

    const std::uint8_t released = old & ~buttons;
    struct Button {
        std::uint8_t bit;
        int down, up, button;
    };
    for (const Button& b : {Button{0x01, leftDown, leftUp, leftButton}, Button{0x02, otherDown, otherUp, centreButton},
                            Button{0x04, rightDown, rightUp, rightButton}}) {
        if (pressed & b.bit) poster->postMouse(b.down, px, py, b.button, flags);
        if (released & b.bit) poster->postMouse(b.up, px, py, b.button, flags);
    }
}

void CGEventInput::releaseAll() {
    using namespace MacMouseEvent;
    std::lock_guard guard(lock);
    // Newest first, so a modifier pressed before a letter is let go after it.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> keys(held.keys.rbegin(), held.keys.rend());
    const std::uint8_t buttons = held.buttons;
    held = {};
    std::set<std::uint16_t> releasedCodes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [keysym, code] = keys[i];
        // Covers the keys still to be released: with Shift then a fixed key pressed, the fixed key
        // goes up with the Shift flag and Shift goes up without it.
        flags = modifierFlags({keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, keys.end()});
        const bool modifier = MacKeyMap::modifiers().contains(keysym);
        // Modifiers are always let go, even two on one code; other keys
        // sharing a code are let go once.
        if (!modifier && !releasedCodes.insert(code).second) continue;
        if (modifier) releasedCodes.insert(code);
        const auto record = characterPresses.find(keysym);
        // A typed character goes up with the flags and text of its press, whatever modifiers are
        // down now.
        if (record != characterPresses.end() && record->second.text)
            poster->postKey(code, false, record->second.flags, record->second.text);
        else
            poster->postKey(code, false, flags, std::nullopt);
    }
    characterPresses.clear();
    unheldPresses.clear();
    unheldOrder.clear();
    unheldUpsTaken.clear();
    flags = 0;
    if (buttons & 0x01) poster->postMouse(leftUp, lastX, lastY, leftButton, flags);
    if (buttons & 0x02) poster->postMouse(otherUp, lastX, lastY, centreButton, flags);
    if (buttons & 0x04) poster->postMouse(rightUp, lastX, lastY, rightButton, flags);
}

bool CGEventInput::nudgePointer() {
    if (!poster->trusted()) return false;
    const auto where = poster->pointerAndDisplay();
    if (!where) return false;
    // Steps left at the right edge: with maxX 1920, x = 1919 steps by -1 and x = 1918 by 1. The
    // second move returns to the start, so lastX and lastY need no change.
    const double step = where->display && where->display->maxX() <= where->x + 1 ? -1 : 1;
    std::lock_guard guard(lock);
    poster->postMouse(MacMouseEvent::moved, where->x + step, where->y, MacMouseEvent::leftButton, flags);
    poster->postMouse(MacMouseEvent::moved, where->x, where->y, MacMouseEvent::leftButton, flags);
    return true;
}

} // namespace RemoteFramebufferServer
