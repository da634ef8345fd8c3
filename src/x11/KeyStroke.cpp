/*
 * Searches the modifier combinations of a key's type for the one that gives the wanted level with
 * the fewest changes, then turns it into presses and releases. The search works on bit masks: a
 * lambda weighs each combination against the modifiers in effect, and the winner's masks drive the
 * second half, which finds key codes for them. Nothing is posted here; the result is a plan that
 * holds only for the map and state passed in.
 */
#include "x11/KeyStroke.h"

#include <bit>

namespace quenmire::x11 {

namespace {

constexpr int modifierBits = 8;

// The changes one modifier combination needs, and whether this input can
// make them.
struct Changes {
    unsigned press = 0;
    unsigned release = 0;
    bool possible = true;
    int count() const { return std::popcount(press) + std::popcount(release); }
};

} // namespace

std::optional<KeyStroke> KeyStroke::plan(const KeyboardMap& map, KeyboardMap::Place place,
                                         const KeyboardState& state, Hold hold) {
    const KeyboardMap::KeyType* type = map.type(place.keycode, state.group);
    if (!type) return std::nullopt;

    // Modifier bits set by the keys this input holds. A bit in `state.modifiers` but not here,
    // such as Caps Lock's, cannot be released, so combinations that need it off are ruled out.
    unsigned ours = 0;
    for (int keycode = 0; keycode < static_cast<int>(state.down.size()); ++keycode)
        if (state.down.test(static_cast<std::size_t>(keycode)))
            ours |= map.heldModifiers(keycode, state.group);

    const auto changesFor = [&](unsigned combination) {
        Changes changes;
        for (int bit = 0; bit < modifierBits; ++bit) {
            const unsigned mask = 1u << bit;
            if ((type->mask & mask) == 0) continue;
            const bool want = (combination & mask) != 0;
            const bool have = (state.modifiers & mask) != 0;
            if (want && !have) {
                changes.press |= mask;
                changes.possible = changes.possible && map.presser(bit, state.group).has_value();
            } else if (!want && have) {
                changes.release |= mask;
                changes.possible = changes.possible && (ours & mask) != 0 && hold == Hold::levelOnly;
            }
        }
        return changes;
    };

    std::optional<unsigned> chosen;
    Changes best;
    // Every subset of the type's mask, the mask itself first.
    for (unsigned combination = type->mask;; combination = (combination - 1) & type->mask) {
        if (type->level(combination) == place.level) {
            const Changes changes = changesFor(combination);
            // Being strict, the comparison keeps the earlier combination on a tie.
            if (changes.possible && (!chosen || changes.count() < best.count())) {
                chosen = combination;
                best = changes;
            }
        }
        // Leaving before the step matters: 0 - 1 wraps round and would restart at the full mask. A
        // mask of 0x81 gives 0x81, 0x80, 0x01, 0.
        if (combination == 0) break;
    }
    if (!chosen) return std::nullopt;

    KeyStroke stroke;
    stroke.keycode = place.keycode;
    stroke.modifiers = *chosen;
    std::bitset<256> letGo;
    // The highest bits (the level shifts) first, so Shift is nearest the key.
    for (int bit = modifierBits - 1; bit >= 0; --bit) {
        const unsigned mask = 1u << bit;
        if ((best.press & mask) != 0) {
            // Has a value, since `changesFor` rejects a combination with no presser for a bit it
            // must turn on.
            const int presser = *map.presser(bit, state.group);
            stroke.before.push_back({presser, true});
            // Inserting at the front makes `after` mirror `before`: bits 7 and 0 go down in that
            // order and come up as 0, then 7.
            stroke.after.insert(stroke.after.begin(), {presser, false});
        } else if ((best.release & mask) != 0) {
            for (int keycode = 0; keycode < static_cast<int>(state.down.size()); ++keycode) {
                const auto index = static_cast<std::size_t>(keycode);
                if (!state.down.test(index) || letGo.test(index) ||
                    (map.heldModifiers(keycode, state.group) & mask) == 0)
                    continue;
                // A key that sets two of the released bits is let go once, not once per bit.
                letGo.set(index);
                stroke.before.push_back({keycode, false});
                stroke.after.insert(stroke.after.begin(), {keycode, true});
            }
        }
    }
    return stroke;
}

} // namespace quenmire::x11
