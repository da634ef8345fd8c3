#pragma once

#include <bitset>

namespace quenmire::x11 {

// What the keyboard holds at the moment: the keys this input holds down (by
// key code), the modifiers in effect as the core protocol's mask (bit n for
// modifier n: Shift is bit 0, Lock bit 1), and the keyboard group (layout)
// in effect, 0 for the first.
struct KeyboardState {
    std::bitset<256> down;
    unsigned modifiers = 0;
    int group = 0;
    bool operator==(const KeyboardState&) const = default;
};

} // namespace quenmire::x11
