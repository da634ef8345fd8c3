/*
 * Checks the mapping from X11 keysyms to the role a key plays, and the text form of the roles. The
 * table test compares roles through that text, so the kind and the character or modifier inside
 * must both match.
 */
#include "rfb/KeysymRoles.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb::KeysymRoles;

TEST(KeysymRoles, GivesEachKeysymItsRole) {
    struct Case {
        std::uint32_t keysym;
        Role expected;
    };
    // Keysyms from 0x1000000 up carry a Unicode code point in their low part, so 0xE9 and
    // 0x10000E9 give the same character, and 0x1000020 is a space just like 0x20. The unknown ones
    // include code points that cannot be typed as text: 0x7F and 0x85 are controls, 0xD800 is a
    // surrogate, and 0x1110000 stands for 0x110000, one past the last code point.
    const Case cases[] = {
        {0xFFE1, ModifierKey{Modifier::shift}},
        {0xFFE4, ModifierKey{Modifier::control}},
        {0xFFE7, ModifierKey{Modifier::alt}}, // Meta_L counts as Alt
        {0xFFEA, ModifierKey{Modifier::alt}},
        {0xFFEE, ModifierKey{Modifier::super}}, // Hyper_R
        {0xFE20, FixedKey{}},                   // ISO_Left_Tab: its keysym carries the Shift
        {0xFF09, FixedKey{}},
        {0x20, FixedKey{}},
        {0x1000020, FixedKey{}},
        {0xFF9F, FixedKey{}}, // KP_Delete
        {0xFFB9, FixedKey{}}, // KP_9
        {0xFFBE, FixedKey{}}, // F1
        {0xFFD1, FixedKey{}}, // F20
        {0x41, CharacterKey{U'A'}},
        {0xE9, CharacterKey{U'\u00E9'}},
        {0x10000E9, CharacterKey{U'\u00E9'}},
        {0x1000416, CharacterKey{U'\u0416'}},
        {0x10020AC, CharacterKey{U'\u20AC'}},
        {0xFFE5, ConsumedKey{}}, // Caps_Lock
        {0xFFE6, ConsumedKey{}},
        {0xFF7F, ConsumedKey{}},
        {0xFF14, ConsumedKey{}},
        {0xFE03, ConsumedKey{}}, // ISO_Level3_Shift
        {0xFE11, ConsumedKey{}}, // ISO_Level5_Shift
        {0xFF7E, ConsumedKey{}},
        {0x100007F, UnknownKey{}},
        {0x1000085, UnknownKey{}},
        {0x100D800, UnknownKey{}},
        {0x6C1, UnknownKey{}}, // a legacy Cyrillic keysym
        {0x1F, UnknownKey{}},
        {0xFF9D, UnknownKey{}}, // KP_Begin
        {0x1110000, UnknownKey{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(description(role(c.keysym)), description(c.expected)) << std::hex << c.keysym;
}

TEST(KeysymRoles, DescribesRolesInTheLogForm) {
    EXPECT_EQ(description(ModifierKey{Modifier::alt}), "modifierKey(alt)");
    // The code point is written in hex without padding to four digits.
    EXPECT_EQ(description(CharacterKey{U'\u0416'}), "characterKey(U+416)");
    EXPECT_EQ(description(ConsumedKey{}), "consumedKey");
}
