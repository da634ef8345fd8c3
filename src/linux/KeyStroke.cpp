/*
 * Turns a place in the keyboard map into the key actions around one key press. `plan` works out
 * from the column, Num Lock and Caps Lock whether Shift must be down, then has `arrange` bring
 * first the level-3 modifier and then Shift into the wanted state. Each undo goes to the front of
 * `after`, so the changes are taken back in the reverse of the order in `before`.
 */
#include "linux/KeyStroke.h"

namespace RemoteFramebufferServer {

namespace {

constexpr int shiftModifier = 0;

// The keys down that set `modifier`.
std::vector<int> heldKeys(const KeyboardMap& map, int modifier, const KeyboardState& state) {
    std::vector<int> held;
    // `test` throws for a position past the bitset's 256 bits, so key codes out of range are
    // passed over first.
    for (const int keycode : map.modifiers[static_cast<std::size_t>(modifier)])
        if (keycode >= 0 && keycode < static_cast<int>(state.down.size()) &&
            state.down.test(static_cast<std::size_t>(keycode)))
            held.push_back(keycode);
    return held;
}

// Adds to `stroke` what puts `modifier` in the wanted state around the key:
// its key pressed when none is held, or every held one released.
void arrange(KeyStroke& stroke, std::vector<int> held, std::optional<int> presser, bool wanted) {
    if (wanted && held.empty() && presser) {
        stroke.before.push_back({*presser, true});
        stroke.after.insert(stroke.after.begin(), {*presser, false});
    } else if (!wanted) {
        // With keys 50 and 62 both holding the modifier, `before` gets 50 up, 62 up and `after`
        // gets 62 down, 50 down.
        for (const int keycode : held) {
            stroke.before.push_back({keycode, false});
            stroke.after.insert(stroke.after.begin(), {keycode, true});
        }
    }
}

} // namespace

std::optional<KeyStroke> KeyStroke::plan(const KeyboardMap& map, KeyboardMap::Place place,
                                         const KeyboardState& state) {
    KeyStroke stroke;
    stroke.keycode = place.keycode;

    const bool level3Column = place.column >= 4;
    bool wantShift = place.column == 1 || place.column == 5;
    if (!level3Column) {
        const bool lock = (state.modifiers & KeyboardState::lockMask) != 0;
        const auto numLock = map.modifierOf(KeyboardMap::numLockKeysym);
        // Num Lock has no fixed bit, so the map is asked: modifier 4 gives the mask 16.
        const bool numLockOn = numLock && (state.modifiers & (1u << *numLock)) != 0;
        if (map.keypad(place.keycode)) {
            if (numLockOn)
                wantShift = !wantShift;
            else if (place.column == 1)
                return std::nullopt;
        } else if (lock && map.alphabetic(place.keycode)) {
            // Under Caps Lock a plain "a" (column 0) needs Shift, and "A" (column 1) needs it up.
            wantShift = !wantShift;
        }
    }

    const auto level3 = map.level3();
    if (level3) {
        const std::uint32_t level3Keysym = map.keysym(place.keycode, 4);
        // A held level-3 key is released only where it would change what the key types.
        const bool level3Matters =
            level3Keysym != KeyboardMap::noSymbol && level3Keysym != map.keysym(place.keycode, 0);
        if (level3Column || level3Matters)
            arrange(stroke, heldKeys(map, level3->modifier, state), level3->keycode, level3Column);
    }
    if (wantShift || map.shiftSensitive(place.keycode)) {
        const auto shiftKeys = map.modifiers[shiftModifier];
        const std::optional<int> presser =
            shiftKeys.empty() ? std::nullopt : std::optional<int>(shiftKeys.front());
        arrange(stroke, heldKeys(map, shiftModifier, state), presser, wantShift);
    }
    return stroke;
}

} // namespace RemoteFramebufferServer
