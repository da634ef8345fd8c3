#pragma once

#include "x11/KeyboardMap.h"
#include "x11/KeyboardState.h"

#include <optional>
#include <vector>

namespace quenmire::x11 {

// One key code pressed or released.
struct KeyAction {
    int keycode = 0;
    bool down = false;
    bool operator==(const KeyAction&) const = default;
};

// How to press the key found for a keysym so that it types that keysym in
// the group in effect: the modifier keys to press or release first
// (`before`), the key, and the changes that put the keyboard back as it was
// (`after`); `modifiers` are the modifier bits, among those that choose the
// key's level, that the key is pressed with.
//
// The key's type says which modifier combinations give the level. The one
// with the fewest changes is chosen: a modifier that is off is turned on by
// pressing a key that sets it (Shift_L, ISO_Level3_Shift...), one that is on
// is turned off by letting go of the keys of `down` that set it. A modifier
// that this input does not hold down (Caps Lock, Num Lock, a key of the
// local keyboard) stays as it is, so Caps Lock's swap of a letter's case is
// undone with Shift, as the key type says. Modifiers that do not choose the
// key's level (Control on a letter, Shift on Return) are left alone.
//
// With `Hold::keep` nothing held is let go: only presses are added (a
// shortcut keeps every modifier the viewer holds).
//
// Pure; any thread may call it.
struct KeyStroke {
    enum class Hold { levelOnly, keep };

    int keycode = 0;
    std::vector<KeyAction> before;
    std::vector<KeyAction> after;
    unsigned modifiers = 0;

    // None when no combination that this input can make gives the level.
    static std::optional<KeyStroke> plan(const KeyboardMap& map, KeyboardMap::Place place,
                                         const KeyboardState& state, Hold hold = Hold::levelOnly);

    bool operator==(const KeyStroke&) const = default;
};

} // namespace quenmire::x11
