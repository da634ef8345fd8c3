#include "x11/KeyTyping.h"

#include "rfb/KeysymRoles.h"

#include <algorithm>

namespace quenmire::x11 {

namespace {

using Modifier = rfb::KeysymRoles::Modifier;

constexpr std::uint32_t altL = 0xffe9, altR = 0xffea;

// Keysyms whose only meaning is an action on the X server, whatever the
// server's compatibility map gives them today: the AccessX toggles (Slow
// Keys, Sticky Keys...), Terminate_Server, the Mouse Keys toggles, and the
// XFree86 virtual-terminal, grab, video-mode and logging keysyms.
bool serverKeysym(std::uint32_t keysym) {
    return (keysym >= 0xfe70 && keysym <= 0xfe7a) || keysym == 0xfed5 || keysym == 0xfef9 ||
           keysym == 0xfefa || (keysym >= 0x1008fe01 && keysym <= 0x1008feff);
}

// Shift_L to Hyper_R, the lock keys left out.
bool modifierKeysym(std::uint32_t keysym) {
    return rfb::KeysymRoles::modifier(keysym).has_value();
}

bool asciiLetter(std::uint32_t keysym) {
    return (keysym >= 'a' && keysym <= 'z') || (keysym >= 'A' && keysym <= 'Z');
}

bool control(std::uint32_t keysym) {
    return rfb::KeysymRoles::modifier(keysym) == Modifier::control;
}

// Alt_L and Alt_R, Meta left out: the Alt half of another system's AltGr.
bool alt(std::uint32_t keysym) {
    return rfb::KeysymRoles::modifier(keysym) == Modifier::alt && !rfb::KeysymRoles::isMeta(keysym);
}

// Control, Super and Hyper stay held around a character that needs a level
// shift; Alt and Meta, like Shift, only where they leave its level alone.
bool keptAroundLevelShift(std::uint32_t keysym) {
    return control(keysym) || rfb::KeysymRoles::modifier(keysym) == Modifier::super;
}

// The other key of a modifier's pair (Shift_R for Shift_L...), and Alt for
// Meta, for a keyboard that lacks the one sent.
std::vector<std::uint32_t> standIns(std::uint32_t keysym) {
    std::vector<std::uint32_t> others{(keysym - 0xffe1) % 2 == 0 ? keysym + 1 : keysym - 1};
    if (rfb::KeysymRoles::isMeta(keysym)) others.insert(others.end(), {altL, altR});
    return others;
}

// `state` with `keycode` no longer held by this input: its modifiers gone
// too when `clear`.
void without(KeyboardState& state, const KeyboardMap& map, int keycode, bool clear) {
    state.down.reset(static_cast<std::size_t>(keycode));
    if (clear) state.modifiers &= ~map.heldModifiers(keycode, state.group);
}

// Where `keysym` is on `keycode` in the group in effect.
std::optional<KeyboardMap::Place> placeOn(const KeyboardMap& map, int keycode, int group,
                                          std::uint32_t keysym) {
    const auto own = map.groupOf(keycode, group);
    if (!own) return std::nullopt;
    const auto& keysyms = map.key(keycode)->groups[static_cast<std::size_t>(*own)].keysyms;
    const auto level = std::find(keysyms.begin(), keysyms.end(), keysym);
    if (level == keysyms.end()) return std::nullopt;
    return KeyboardMap::Place{keycode, static_cast<int>(level - keysyms.begin())};
}

// The stroke and the level the key is pressed at. With every held modifier
// kept, a key whose level those modifiers change (Shift+Tab,
// Control+Shift+c) is pressed under them as they are.
std::optional<std::pair<KeyStroke, int>> strokeFor(const KeyboardMap& map, KeyboardMap::Place place,
                                                   const KeyboardState& state, KeyStroke::Hold hold) {
    if (auto stroke = KeyStroke::plan(map, place, state, hold)) return std::pair{*stroke, place.level};
    if (hold != KeyStroke::Hold::keep || !KeyStroke::plan(map, place, state)) return std::nullopt;
    const KeyboardMap::KeyType* type = map.type(place.keycode, state.group);
    return std::pair{KeyStroke{place.keycode, {}, {}, 0}, type->level(state.modifiers)};
}

} // namespace

bool KeyTyping::shortcutModifier(std::uint32_t keysym) {
    const auto modifier = rfb::KeysymRoles::modifier(keysym);
    return modifier && *modifier != Modifier::shift;
}

bool KeyTyping::character(std::uint32_t keysym) {
    // What a layout's levels decide.
    return keysym < 0xfe00 || deadKey(keysym) || (keysym >= 0x1000000 && keysym <= 0x110ffff);
}

bool KeyTyping::deadKey(std::uint32_t keysym) {
    // The AccessX toggles lie between the two runs.
    return (keysym >= 0xfe50 && keysym <= 0xfe6f) || (keysym >= 0xfe80 && keysym <= 0xfe93);
}

KeyTyping KeyTyping::plan(const KeyboardMap& map, const KeyboardState& state, std::uint32_t keysym,
                          const std::vector<std::pair<std::uint32_t, int>>& shortcuts,
                          std::optional<int> spareKey) {
    const auto typedAt = [&](const KeyStroke& chosen, int level) {
        KeyTyping typing;
        if (map.effect(chosen.keycode, state.group, level) != KeyboardMap::Effect::actsOnServer)
            typing.stroke = chosen;
        return typing;
    };

    if (serverKeysym(keysym)) return {};
    if (modifierKeysym(keysym)) {
        // A modifier on a borrowed key would set nothing.
        auto place = map.find(keysym, state.group);
        for (const std::uint32_t other : standIns(keysym))
            if (!place) place = map.find(other, state.group);
        if (!place) return {};
        // Whichever level holds it, the key sets its modifier.
        return typedAt(KeyStroke{place->keycode, {}, {}, 0}, place->level);
    }

    const auto place =
        spareKey ? placeOn(map, *spareKey, state.group, keysym) : map.find(keysym, state.group);
    std::vector<int> shortcutKeys;
    std::vector<std::uint32_t> shortcutKeysyms;
    for (const auto& [heldKeysym, keycode] : shortcuts) {
        shortcutKeysyms.push_back(heldKeysym);
        if (std::find(shortcutKeys.begin(), shortcutKeys.end(), keycode) == shortcutKeys.end())
            shortcutKeys.push_back(keycode);
    }
    // Two viewers may hold the same one.
    std::sort(shortcutKeysyms.begin(), shortcutKeysyms.end());
    shortcutKeysyms.erase(std::unique(shortcutKeysyms.begin(), shortcutKeysyms.end()), shortcutKeysyms.end());

    auto hold = KeyStroke::Hold::keep;
    KeyboardState planned = state;
    bool letGo = false;
    if (KeyTyping::character(keysym) && shortcutKeys.empty()) {
        hold = KeyStroke::Hold::levelOnly;
    } else if (KeyTyping::character(keysym)) {
        const bool otherSystemsAltGr = shortcutKeysyms.size() == 2 && control(shortcutKeysyms[0]) &&
                                       alt(shortcutKeysyms[1]) && !asciiLetter(keysym);
        KeyboardState bare = state;
        for (const int keycode : shortcutKeys)
            without(bare, map, keycode, true);
        const auto typed = place ? KeyStroke::plan(map, *place, bare) : std::nullopt;
        if (otherSystemsAltGr) {
            hold = KeyStroke::Hold::levelOnly;
            letGo = true;
            planned = bare;
        } else if (typed && (typed->modifiers & map.levelShiftModifiers(state.group)) != 0) {
            hold = KeyStroke::Hold::levelOnly;
            for (const auto& [heldKeysym, keycode] : shortcuts)
                if (keptAroundLevelShift(heldKeysym)) without(planned, map, keycode, false);
        }
    }

    if (!place) return {.stroke = std::nullopt, .needsSpareKey = !spareKey};
    auto typed = strokeFor(map, *place, planned, hold);
    if (!typed) return {.stroke = std::nullopt, .needsSpareKey = !spareKey};
    if (letGo)
        for (const int keycode : shortcutKeys) {
            typed->first.before.insert(typed->first.before.begin(), {keycode, false});
            typed->first.after.push_back({keycode, true});
        }
    return typedAt(typed->first, typed->second);
}

} // namespace quenmire::x11
