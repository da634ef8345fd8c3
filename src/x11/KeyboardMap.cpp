/*
 * Answers questions about a keyboard description held as plain tables: what a key types or does,
 * where a keysym is, which keys set a modifier. Lookups by key go through `key`, which checks the
 * key code, and mostly through `groupOf`, which turns the keyboard's group into one the key has;
 * keysyms, types and effects are then read from that group. The searches walk the key codes
 * upwards, so the lowest one wins a tie. Nothing is cached or changed, so each answer reflects the
 * tables as they stand.
 */
#include "x11/KeyboardMap.h"

#include "rfb/KeysymRoles.h"

#include <algorithm>

namespace quenmire::x11 {

namespace {

// Modifier keysyms that set their modifier while held (Shift_L to Hyper_R,
// and the level shifts); the lock keys among them toggle instead.
bool holdsItsModifier(std::uint32_t keysym) {
    return rfb::KeysymRoles::modifier(keysym).has_value() || keysym == KeyboardMap::level3ShiftKeysym ||
           keysym == KeyboardMap::level5ShiftKeysym;
}

} // namespace

int KeyboardMap::KeyType::level(unsigned modifiers) const {
    // Bits outside the mask are dropped before comparing: with mask 0x01 and an entry {0x01, 1},
    // modifiers 0x05 reduce to 0x01 and give level 1. The first matching entry wins.
    for (const auto& [combination, chosen] : levels)
        if (combination == (modifiers & mask)) return chosen;
    return 0;
}

int KeyboardMap::maxKeycode() const {
    // With no keys this is `minKeycode` - 1, so `key` finds nothing and the loops over key codes
    // do not run.
    return minKeycode + static_cast<int>(keys.size()) - 1;
}

const KeyboardMap::Key* KeyboardMap::key(int keycode) const {
    if (keycode < minKeycode || keycode > maxKeycode()) return nullptr;
    return &keys[static_cast<std::size_t>(keycode - minKeycode)];
}

std::optional<int> KeyboardMap::groupOf(int keycode, int group) const {
    const Key* k = key(keycode);
    if (!k || k->groups.empty()) return std::nullopt;
    const int count = static_cast<int>(k->groups.size());
    if (group >= 0 && group < count) return group;
    switch (k->overflow) {
    case Overflow::clamp:
        return group < 0 ? 0 : count - 1;
    case Overflow::redirect:
        // A redirect to a group the key lacks falls back to its first group.
        return k->redirectGroup >= 0 && k->redirectGroup < count ? k->redirectGroup : 0;
    case Overflow::wrap:
        break;
    }
    // The remainder of a negative number is negative or zero in C++, hence the second step: with 3
    // groups, group 4 gives 1 and group -1 gives 2.
    return ((group % count) + count) % count;
}

std::uint32_t KeyboardMap::keysym(int keycode, int group, int level) const {
    const auto own = groupOf(keycode, group);
    if (!own || level < 0) return noSymbol;
    // `groupOf` gives a value only for a key in the table that has groups, so neither the pointer
    // nor the index needs another check; the other lookups rely on this too.
    const auto& keysyms = key(keycode)->groups[static_cast<std::size_t>(*own)].keysyms;
    return level < static_cast<int>(keysyms.size()) ? keysyms[static_cast<std::size_t>(level)] : noSymbol;
}

const KeyboardMap::KeyType* KeyboardMap::type(int keycode, int group) const {
    const auto own = groupOf(keycode, group);
    if (!own) return nullptr;
    return &key(keycode)->groups[static_cast<std::size_t>(*own)].type;
}

KeyboardMap::Effect KeyboardMap::effect(int keycode, int group, int level) const {
    const auto own = groupOf(keycode, group);
    if (!own || level < 0) return Effect::none;
    const auto& effects = key(keycode)->groups[static_cast<std::size_t>(*own)].effects;
    // `effects` may be shorter than `keysyms`, or empty, so it has its own bounds check.
    return level < static_cast<int>(effects.size()) ? effects[static_cast<std::size_t>(level)] : Effect::none;
}

KeyboardMap::Effect KeyboardMap::strongestEffect(int keycode, int group) const {
    const auto own = groupOf(keycode, group);
    if (!own) return Effect::none;
    const auto& effects = key(keycode)->groups[static_cast<std::size_t>(*own)].effects;
    // Compares by the order in which `Effect` declares its values, so reordering that enum would
    // change the answer.
    const auto strongest = std::max_element(effects.begin(), effects.end());
    return strongest == effects.end() ? Effect::none : *strongest;
}

std::optional<KeyboardMap::Effect> KeyboardMap::bindingAction(std::uint32_t wanted) const {
    // A spare key has no modifier map bits, so every level matches alike
    // (an entry for the first level only sees none there either).
    const auto matches = [](const Interpretation& entry) {
        switch (entry.match) {
        case Interpretation::Match::noneOf:
        case Interpretation::Match::anyOfOrNone:
            return true;
        case Interpretation::Match::anyOf:
            return false;
        case Interpretation::Match::allOf:
        case Interpretation::Match::exactly:
            // The key's modifier bits are taken as 0, so only an entry that asks for no bits can
            // match here.
            return entry.mods == 0;
        }
        return false;
    };
    const Interpretation* anyKeysym = nullptr;
    for (const auto& entry : interpretations) {
        if (!matches(entry)) continue;
        // An entry naming the keysym ends the search even when it has no action; the entry for any
        // keysym is not used in its place.
        if (entry.keysym == wanted) return entry.action;
        // Only the first such entry is remembered, and the loop goes on because one naming the
        // keysym may still follow.
        if (entry.keysym == noSymbol && !anyKeysym) anyKeysym = &entry;
    }
    return anyKeysym ? anyKeysym->action : std::nullopt;
}

std::optional<KeyboardMap::Place> KeyboardMap::find(std::uint32_t wanted, int group) const {
    // Levels without a keysym hold this value, so searching for it would find an unused position.
    if (wanted == noSymbol) return std::nullopt;
    std::optional<Place> best;
    for (int keycode = minKeycode; keycode <= maxKeycode(); ++keycode) {
        const auto own = groupOf(keycode, group);
        if (!own) continue;
        const auto& keysyms = key(keycode)->groups[static_cast<std::size_t>(*own)].keysyms;
        const auto found = std::find(keysyms.begin(), keysyms.end(), wanted);
        if (found == keysyms.end()) continue;
        const int level = static_cast<int>(found - keysyms.begin());
        // A lower level beats a lower key code: a keysym at level 1 of key 20 and level 0 of key
        // 40 is found on key 40. At equal levels the earlier key stays.
        if (!best || level < best->level) best = Place{keycode, level};
    }
    return best;
}

std::vector<int> KeyboardMap::spareKeycodes() const {
    std::vector<int> spare;
    for (int keycode = minKeycode; keycode <= maxKeycode(); ++keycode) {
        const auto& groups = key(keycode)->groups;
        // True also for a key with no groups, or with groups that list no keysyms.
        const bool empty = std::all_of(groups.begin(), groups.end(), [](const Group& g) {
            return std::all_of(g.keysyms.begin(), g.keysyms.end(),
                               [](std::uint32_t s) { return s == noSymbol; });
        });
        if (empty) spare.push_back(keycode);
    }
    return spare;
}

std::optional<int> KeyboardMap::presser(int modifier, int group) const {
    for (int keycode = minKeycode; keycode <= maxKeycode(); ++keycode)
        if ((heldModifiers(keycode, group) & (1u << modifier)) != 0) return keycode;
    return std::nullopt;
}

unsigned KeyboardMap::heldModifiers(int keycode, int group) const {
    const Key* k = key(keycode);
    // Only the first level's keysym decides, whichever modifiers are in effect. A lock key gives 0
    // although its modifier map entry has bits, because letting it go does not clear them; this
    // keeps it out of `presser` and of the keys a stroke lets go.
    if (!k || !holdsItsModifier(keysym(keycode, group, 0))) return 0;
    return k->modifiers;
}

unsigned KeyboardMap::levelShiftModifiers(int group) const {
    unsigned bits = 0;
    for (int keycode = minKeycode; keycode <= maxKeycode(); ++keycode) {
        const std::uint32_t first = keysym(keycode, group, 0);
        // Reads the bits from the keys themselves, since which modifier a level shift uses depends
        // on the map; 0 when the group has no such key.
        if (first == level3ShiftKeysym || first == level5ShiftKeysym) bits |= key(keycode)->modifiers;
    }
    return bits;
}

} // namespace quenmire::x11
