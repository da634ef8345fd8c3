/*
 * Checks the fixed mapping from keysyms to roles on the Mac: modifier, fixed key, character,
 * consumed or unknown. One test looks up sample keysyms, with both sides compared through their
 * descriptions, and the other pins the table sizes.
 */
#include "mac-host/MacKeyMap.h"

#include <gtest/gtest.h>

using namespace RemoteFramebufferServer;
using namespace RemoteFramebufferServer::MacKeyMap;

TEST(MacKeyMap, GivesEachKeysymItsRole) {
    struct Case {
        std::uint32_t keysym;
        Role expected;
    };
    // A keysym from 0x1000000 up is a code point plus that base. The unknown rows include the
    // control characters 7F and 85, the surrogate D800, and 0x110000, one past the last code point
    // 10FFFF.
    const Case cases[] = {
        {0xFFE1, ModifierKey{Modifier::shift, 56}},
        {0xFFE7, ModifierKey{Modifier::option, 58}}, // Meta_L is Alt_L's key
        {0xFFEE, ModifierKey{Modifier::command, 54}},
        {0xFE20, FixedKey{48, true}},
        {0xFF09, FixedKey{48, false}},
        {0x20, FixedKey{49, false}},
        {0x1000020, FixedKey{49, false}},
        {0xFFB9, FixedKey{92, false}},  // KP_9
        {0xFFBE, FixedKey{122, false}}, // F1
        {0xFFD1, FixedKey{90, false}},  // F20
        {0x41, CharacterKey{U'A'}},
        {0xE9, CharacterKey{U'\u00E9'}},
        {0x10000E9, CharacterKey{U'\u00E9'}},
        {0x1000416, CharacterKey{U'\u0416'}},
        {0xFFE5, ConsumedKey{}},
        {0xFE03, ConsumedKey{}},
        {0x100007F, UnknownKey{}},
        {0x1000085, UnknownKey{}},
        {0x100D800, UnknownKey{}},
        {0x6C1, UnknownKey{}},
        {0x1F, UnknownKey{}},
        {0xFF9D, UnknownKey{}}, // KP_Begin
        {0x1110000, UnknownKey{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(description(role(c.keysym)), description(c.expected)) << std::hex << c.keysym;
}

TEST(MacKeyMap, TablesHoldEveryKey) {
    // Adding or removing a table row means changing its count here.
    EXPECT_EQ(modifiers().size(), 12u);
    EXPECT_EQ(keys().size(), 68u);
    EXPECT_EQ(consumed().size(), 6u);
}
