#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace RemoteFramebufferServer {

// The X server's keyboard map as the core protocol gives it: for each key
// code from `minKeycode` on, `keysymsPerKeycode` keysyms in columns (0 the
// plain level, 1 with Shift, 2 and 3 the second group, 4 the level-3
// modifier, 5 Shift and level 3), and for each of the eight modifier bits the
// key codes that set it (Shift is bit 0, Lock bit 1).
//
// A plain value; any thread may use a copy.
struct KeyboardMap {
    static constexpr std::uint32_t noSymbol = 0;
    static constexpr std::uint32_t level3ShiftKeysym = 0xfe03; // ISO_Level3_Shift
    static constexpr std::uint32_t numLockKeysym = 0xff7f;     // Num_Lock

    int minKeycode = 8;
    int keysymsPerKeycode = 1;
    // Row-major: the keysyms of minKeycode, then of the next key code...
    std::vector<std::uint32_t> keysyms;
    std::array<std::vector<int>, 8> modifiers;

    int maxKeycode() const;
    // NoSymbol past the table.
    std::uint32_t keysym(int keycode, int column) const;

    // Where a keysym is found.
    struct Place {
        int keycode = 0;
        int column = 0;
        bool operator==(const Place&) const = default;
    };
    // The first key code, lowest first, that holds `keysym` in a column that
    // can be typed with Shift and the level-3 modifier alone (0, 1, 4, 5;
    // columns 4 and 5 only where a level-3 key exists); none otherwise.
    std::optional<Place> find(std::uint32_t keysym) const;

    // The key codes that carry no keysym at all, lowest first: free for a
    // keysym of the moment.
    std::vector<int> spareKeycodes() const;

    // The key that types the level-3 modifier (ISO_Level3_Shift) and the
    // modifier bit it sets; none when no key in the map does both.
    struct ModifierKey {
        int keycode = 0;
        int modifier = 0;
        bool operator==(const ModifierKey&) const = default;
    };
    std::optional<ModifierKey> level3() const;
    // The modifier bit that a key typing `keysym` (Num_Lock...) sets; none
    // when no such key sets one.
    std::optional<int> modifierOf(std::uint32_t keysym) const;

    // The key holds different keysyms with and without Shift, so Shift
    // matters when it is typed.
    bool shiftSensitive(int keycode) const;
    // The key's plain and shifted keysyms are a letter's two cases, which
    // the Lock modifier swaps.
    bool alphabetic(int keycode) const;
    // The key's shifted keysym is a keypad one (KP_1...), which Num Lock
    // types without Shift.
    bool keypad(int keycode) const;

    bool operator==(const KeyboardMap&) const = default;
};

} // namespace RemoteFramebufferServer
