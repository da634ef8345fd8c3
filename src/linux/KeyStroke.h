#pragma once

#include "linux/KeyboardMap.h"

#include <bitset>
#include <optional>
#include <vector>

namespace RemoteFramebufferServer {

// What the keyboard holds at the moment: the keys down (by key code) and
// the modifiers in effect, as the core protocol's mask (bit n for modifier
// n: Shift is bit 0, Lock bit 1).
struct KeyboardState {
    static constexpr unsigned lockMask = 1u << 1;

    std::bitset<256> down;
    unsigned modifiers = 0;
    bool operator==(const KeyboardState&) const = default;
};

// One key code pressed or released.
struct KeyAction {
    int keycode = 0;
    bool down = false;
    bool operator==(const KeyAction&) const = default;
};

// How to press the key found for a keysym so that it types that keysym:
// the modifier keys to press or release first (`before`), the key, and the
// modifier changes that put the keyboard back as it was (`after`).
//
// Shift and the level-3 modifier are pressed around the key when the keysym
// needs them and they are up, and released around it when the keysym needs
// them up, so that a viewer holding Shift still types a plain digit or
// letter it asks for. Keys whose keysym does not change with Shift (Return,
// the function keys, the modifiers themselves) keep whatever the viewer
// holds, so Shift+Return stays Shift+Return. Caps Lock swaps the case of the
// letters, as the X server does. A keypad key gives its digit side only
// under Num Lock (Shift then gives the other side), so without Num Lock that
// side cannot be typed on it: `plan` answers none, and the keysym is typed
// like one that no key holds.
//
// Pure; any thread may call it.
struct KeyStroke {
    int keycode = 0;
    std::vector<KeyAction> before;
    std::vector<KeyAction> after;

    static std::optional<KeyStroke> plan(const KeyboardMap& map, KeyboardMap::Place place,
                                         const KeyboardState& state);

    bool operator==(const KeyStroke&) const = default;
};

} // namespace RemoteFramebufferServer
