#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quenmire::x11 {

// The X server's keyboard as its keyboard extension describes it: each key
// has up to four groups (layouts), each group a key type, one keysym per
// level and what the key's action at each level does, and the modifier bits
// the key sets when pressed (its modifier map entry; Shift is bit 0, Lock
// bit 1). The key type says which modifiers choose which level. The
// compatibility map's interpretations say which action the server gives a
// key when a keysym is bound to it with the core protocol.
//
// A plain value; any thread may use a copy.
struct KeyboardMap {
    static constexpr std::uint32_t noSymbol = 0;
    static constexpr std::uint32_t level3ShiftKeysym = 0xfe03; // ISO_Level3_Shift
    static constexpr std::uint32_t level5ShiftKeysym = 0xfe11; // ISO_Level5_Shift
    static constexpr std::uint32_t numLockKeysym = 0xff7f;     // Num_Lock

    // How the modifiers in effect choose a level: only the bits of `mask`
    // count; a combination listed in `levels` chooses its level, any other
    // the first (0).
    struct KeyType {
        unsigned mask = 0;
        std::vector<std::pair<unsigned, int>> levels;

        int level(unsigned modifiers) const;
        bool operator==(const KeyType&) const = default;
    };

    // What a key's action does when the key is pressed, beyond the keysym
    // that clients read for it.
    enum class Effect : std::uint8_t {
        // No action, or one of the pointer, a device's button or a message.
        none,
        // Sets modifiers or the group while the key is held (Shift, AltGr).
        holdsState,
        // Latches or locks modifiers or the group (Caps Lock, a layout
        // switch): the keyboard's state outlives the key.
        changesState,
        // Acts on the X server itself: ends it, switches its virtual
        // terminal, changes its controls (Slow Keys, Mouse Keys...) or does
        // one of its private actions (breaking grabs, logging).
        actsOnServer,
    };

    struct Group {
        KeyType type;
        std::vector<std::uint32_t> keysyms; // one per level
        // One per level; empty for a key without actions.
        std::vector<Effect> effects;
        bool operator==(const Group&) const = default;
    };

    // What a group number past a key's groups selects.
    enum class Overflow { wrap, clamp, redirect };

    struct Key {
        std::vector<Group> groups;
        Overflow overflow = Overflow::wrap;
        int redirectGroup = 0;
        unsigned modifiers = 0; // the modifier bits the key sets
        bool operator==(const Key&) const = default;
    };

    // One entry of the compatibility map: a key bound to `keysym` (any
    // keysym, for none), with modifier map bits that `match` accepts against
    // `mods`, gets an action that does `action`, or no action.
    struct Interpretation {
        enum class Match { noneOf, anyOfOrNone, anyOf, allOf, exactly };
        std::uint32_t keysym = noSymbol;
        Match match = Match::anyOfOrNone;
        unsigned mods = 0;
        std::optional<Effect> action;
        bool operator==(const Interpretation&) const = default;
    };

    int minKeycode = 8;
    // minKeycode's key, then the next key code's...
    std::vector<Key> keys;
    // In the server's order.
    std::vector<Interpretation> interpretations;

    int maxKeycode() const;
    // Null past the table.
    const Key* key(int keycode) const;
    // The group of `keycode` that the keyboard group `group` types; none
    // for a key without groups.
    std::optional<int> groupOf(int keycode, int group) const;
    // The keysym of `keycode` at `level` in keyboard group `group`;
    // NoSymbol where there is none.
    std::uint32_t keysym(int keycode, int group, int level) const;
    // The key type of `keycode` in keyboard group `group`; none for a key
    // without groups.
    const KeyType* type(int keycode, int group) const;
    // What pressing `keycode` at `level` of keyboard group `group` does.
    Effect effect(int keycode, int group, int level) const;
    // The strongest effect of `keycode` at any level of keyboard group
    // `group` (actsOnServer over changesState over holdsState).
    Effect strongestEffect(int keycode, int group) const;

    // What the action does that the compatibility map gives a key without
    // modifier bits when the core protocol binds `keysym` to it, as the
    // server matches its interpretations (one naming the keysym before one
    // for any keysym); none when it gives no action.
    std::optional<Effect> bindingAction(std::uint32_t keysym) const;

    // Where a keysym is found: the key and the level of it in the group
    // asked for.
    struct Place {
        int keycode = 0;
        int level = 0;
        bool operator==(const Place&) const = default;
    };
    // The key that holds `keysym` in keyboard group `group`, lowest level
    // first, then lowest key code; none when the group has no key for it.
    std::optional<Place> find(std::uint32_t keysym, int group) const;

    // The key codes that carry no keysym at all, lowest first: free for a
    // keysym of the moment.
    std::vector<int> spareKeycodes() const;

    // A key that sets `modifier` (a bit number) while it is held, as the
    // keyboard group `group` has it: one typing Shift, Control, Alt, Meta,
    // Super, Hyper or a level shift, never a lock key. Lowest key code first.
    std::optional<int> presser(int modifier, int group) const;
    // The modifier bits that a key held down sets and that letting it go
    // clears again (see presser); 0 for a lock key or any other.
    unsigned heldModifiers(int keycode, int group) const;
    // The modifier bits that the level-shift keys (ISO_Level3_Shift, the
    // AltGr key, and ISO_Level5_Shift) set in keyboard group `group`.
    unsigned levelShiftModifiers(int group) const;

    bool operator==(const KeyboardMap&) const = default;
};

} // namespace quenmire::x11
