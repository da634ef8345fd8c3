/*
 * Answers questions about the keysym table by scanning it on each call, so a changed table or
 * modifier list takes effect at once. Reads go through `keysym`, whose range check yields
 * `noSymbol`; the other methods can therefore ask for column 1 or 4 of a table that has fewer
 * columns.
 */
#include "linux/KeyboardMap.h"

#include <algorithm>

namespace RemoteFramebufferServer {

namespace {

// The upper case of a Latin-1 letter keysym; none for anything else. Other
// scripts' letters are left to the plain Shift rules.
std::optional<std::uint32_t> latin1UpperCase(std::uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z') return keysym - 0x20;
    // 0xe0 to 0xfe become 0xc0 to 0xde. 0xf7 is the division sign, not a letter, and 0xff has no
    // upper case within Latin-1.
    if (keysym >= 0xe0 && keysym <= 0xfe && keysym != 0xf7) return keysym - 0x20;
    return std::nullopt;
}

} // namespace

int KeyboardMap::maxKeycode() const {
    // Avoids dividing by zero, and a maximum below the minimum makes loops over the key codes run
    // zero times.
    if (keysymsPerKeycode <= 0) return minKeycode - 1;
    // 496 keysyms at 2 for each key code, starting at 8, end at 8 + 248 - 1 = 255. An incomplete
    // last row is not counted.
    return minKeycode + static_cast<int>(keysyms.size()) / keysymsPerKeycode - 1;
}

std::uint32_t KeyboardMap::keysym(int keycode, int column) const {
    if (keycode < minKeycode || keycode > maxKeycode() || column < 0 || column >= keysymsPerKeycode)
        return noSymbol;
    // With `minKeycode` 8 and 4 columns, key code 10 in column 1 is at index 2 * 4 + 1 = 9.
    return keysyms[static_cast<std::size_t>((keycode - minKeycode) * keysymsPerKeycode + column)];
}

std::optional<KeyboardMap::Place> KeyboardMap::find(std::uint32_t wanted) const {
    if (wanted == noSymbol) return std::nullopt;
    const bool hasLevel3 = level3().has_value();
    // Columns are the outer loop, so a key that needs fewer modifiers wins: column 0 of key 90
    // comes before column 1 of key 20.
    for (const int column : {0, 1, 4, 5}) {
        if (column >= 4 && !hasLevel3) break;
        for (int keycode = minKeycode; keycode <= maxKeycode(); ++keycode)
            if (keysym(keycode, column) == wanted) return Place{keycode, column};
    }
    return std::nullopt;
}

std::vector<int> KeyboardMap::spareKeycodes() const {
    std::vector<int> spare;
    for (int keycode = minKeycode; keycode <= maxKeycode(); ++keycode) {
        bool empty = true;
        for (int column = 0; column < keysymsPerKeycode && empty; ++column)
            empty = keysym(keycode, column) == noSymbol;
        if (empty) spare.push_back(keycode);
    }
    return spare;
}

std::optional<KeyboardMap::ModifierKey> KeyboardMap::level3() const {
    // The lowest modifier bit wins, and only a key's plain keysym (column 0) counts.
    for (int modifier = 0; modifier < static_cast<int>(modifiers.size()); ++modifier)
        for (const int keycode : modifiers[static_cast<std::size_t>(modifier)])
            if (keysym(keycode, 0) == level3ShiftKeysym) return ModifierKey{keycode, modifier};
    return std::nullopt;
}

std::optional<int> KeyboardMap::modifierOf(std::uint32_t wanted) const {
    for (int modifier = 0; modifier < static_cast<int>(modifiers.size()); ++modifier)
        for (const int keycode : modifiers[static_cast<std::size_t>(modifier)])
            if (keysym(keycode, 0) == wanted) return modifier;
    return std::nullopt;
}

bool KeyboardMap::shiftSensitive(int keycode) const {
    const std::uint32_t shifted = keysym(keycode, 1);
    // An empty shifted column does not count as a difference.
    return shifted != noSymbol && shifted != keysym(keycode, 0);
}

bool KeyboardMap::keypad(int keycode) const {
    const std::uint32_t shifted = keysym(keycode, 1);
    return shifted >= 0xff80 && shifted <= 0xffbd; // KP_Space to KP_Equal
}

bool KeyboardMap::alphabetic(int keycode) const {
    const auto upper = latin1UpperCase(keysym(keycode, 0));
    return upper && *upper == keysym(keycode, 1);
}

} // namespace RemoteFramebufferServer
