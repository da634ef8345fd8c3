/*
 * Checks how keysyms that stand for characters turn into Mac key events: as text, as keys held
 * down, or as shortcuts under Command and Control. The table test sends each row's keys through a
 * new CGEventInput and compares all the lines its RecordingPoster kept. The other two tests cover
 * what happens when too many presses go unreleased, and the lookup of a letter's other case, which
 * lets a release match a press made in the opposite Shift state.
 */
#include "mac-host/CGEventInput.h"
#include "mac-host/MacKeyTable.h"
#include "RecordingPoster.h"

#include <gtest/gtest.h>

using namespace RemoteFramebufferServer;
using TestSupport::RecordingPoster;
using Events = std::vector<std::string>;

namespace {

// In the expected flags these keys add up: Shift 20000, Control 40000, Option 80000, Command
// 100000. Control with AltGr is therefore c0000.
constexpr std::uint32_t shiftL = 0xFFE1, controlL = 0xFFE3, altR = 0xFFEA, superL = 0xFFEB;

struct Key {
    std::uint32_t keysym;
    bool down;
};

// Adds to a copy of the built-in table. The stroke for å uses code 0, the same as a, and the row
// about a held code depends on that.
MacKeyTable withExtras() {
    MacKeyTable table = MacKeyTable::usANSI();
    table.strokes["\u00E9"] = MacKeyStroke{14, false, false}; // a layout with a key for é
    table.strokes["\u00E5"] = MacKeyStroke{0, false, true};   // å needs Option
    return table;
}

} // namespace

// An ASCII letter stays down until its release, which repeats the flags and text of the press. A
// digit is tapped: down and up both go out at the press, and its release posts nothing.
TEST(CharacterTyping, TypesAndMatchesReleases) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        Events expected;
    };
    const Case cases[] = {
        {"repeat", {{'a', true}, {'a', true}, {'a', false}},
         {"key 0 down flags 0 text 'a'", "key 0 down flags 0 text 'a'", "key 0 up flags 0 text 'a'"}},
        {"case change renews the key", {{'a', true}, {shiftL, true}, {'A', true}, {'A', false}},
         {"key 0 down flags 0 text 'a'", "key 56 down flags 20000", "key 0 down flags 20000 text 'A'",
          "key 0 up flags 20000 text 'A'"}},
        {"release in the other case", {{'a', true}, {shiftL, true}, {'A', false}},
         {"key 0 down flags 0 text 'a'", "key 56 down flags 20000", "key 0 up flags 0 text 'a'"}},
        {"digits are tapped", {{'1', true}, {'1', false}, {shiftL, true}, {'!', true}},
         {"key 18 down flags 0 text '1'", "key 18 up flags 0 text '1'", "key 56 down flags 20000",
          "key 18 down flags 20000 text '!'", "key 18 up flags 20000 text '!'"}},
        {"release of the other Shift state", {{'1', true}, {shiftL, true}, {'!', false}, {'1', false}},
         {"key 18 down flags 0 text '1'", "key 18 up flags 0 text '1'", "key 56 down flags 20000"}},
        {"Option stroke typed as text", {{0x10000E5, true}, {0x10000E5, false}},
         {"key 0 down flags 0 text '\\ue5'", "key 0 up flags 0 text '\\ue5'"}},
        {"no key gives it", {{0x1000416, true}, {0x1000416, false}},
         {"key 0 down flags 0 text '\\u416'", "key 0 up flags 0 text '\\u416'"}},
        {"Command c is held", {{superL, true}, {'c', true}, {'c', false}},
         {"key 55 down flags 100000", "key 8 down flags 100000", "key 8 up flags 100000"}},
        {"Command shortcuts on one key", {{superL, true}, {'/', true}, {'?', true}},
         {"key 55 down flags 100000", "key 44 down flags 100000", "key 44 up flags 100000",
          "key 44 down flags 120000", "key 44 up flags 120000"}},
        {"Control with no shortcut key", {{controlL, true}, {0x1000416, true}, {0x1000416, false}},
         {"key 59 down flags 40000"}},
        {"Control_L with AltGr", {{controlL, true}, {altR, true}, {'[', true}, {'q', true}},
         {"key 59 down flags 40000", "key 61 down flags c0000", "key 33 down flags 0 text '['",
          "key 33 up flags 0 text '['", "key 12 down flags c0000"}},
        {"a tap on a held code keeps the key down", {{'a', true}, {0x10000E5, true}},
         {"key 0 down flags 0 text 'a'", "key 0 down flags 0 text '\\ue5'"}},
        {"Latin-1 é is tapped, Unicode é held", {{0xE9, true}, {0x10000E9, true}},
         {"key 14 down flags 0 text '\\ue9'", "key 14 up flags 0 text '\\ue9'", "key 14 down flags 0 text '\\ue9'"}},
    };
    for (const Case& c : cases) {
        auto poster = std::make_shared<RecordingPoster>();
        // A new input for each row keeps held keys and remembered taps from reaching the next one.
        auto input = std::make_shared<CGEventInput>(poster, std::make_shared<MacKeyTable>(withExtras()));
        for (const Key& key : c.keys) input->key(key.keysym, key.down);
        EXPECT_EQ(poster->events, c.expected) << c.name;
    }
}

TEST(CharacterTyping, ForgetsTheOldestUnreleasedTapsAtTheCap) {
    auto poster = std::make_shared<RecordingPoster>();
    auto input = std::make_shared<CGEventInput>(poster, std::make_shared<MacKeyTable>(MacKeyTable::usANSI()));
    // These are 257 different characters, one more than the input remembers, so 0x1000400 is
    // dropped and 0x1000401 becomes the oldest.
    for (std::uint32_t n = 0; n < 257; ++n) input->key(0x1000400 + n, true);
    poster->events.clear();
    // The first press was evicted: its release matches nothing and is absorbed;
    // the second is still remembered and is forgotten by its release.
    input->key(0x1000400, false);
    input->key(0x1000401, false);
    // A tap has already posted its key up, so forgetting one cannot leave a key down.
    EXPECT_TRUE(poster->events.empty());
}

TEST(CharacterTyping, FindsOtherCaseKeysyms) {
    // The Latin-1 keysym comes first, then the Unicode one. Letters beyond Latin-1 have only the
    // second form.
    EXPECT_EQ(CGEventInput::otherCaseKeysyms(U'a'), (std::vector<std::uint32_t>{0x41, 0x1000041}));
    EXPECT_EQ(CGEventInput::otherCaseKeysyms(U'A'), (std::vector<std::uint32_t>{0x61, 0x1000061}));
    EXPECT_EQ(CGEventInput::otherCaseKeysyms(U'\u0436'), (std::vector<std::uint32_t>{0x1000416}));
    // ß has no upper case of a single character, so there is nothing to match, yet it still counts
    // as a cased letter below.
    EXPECT_TRUE(CGEventInput::otherCaseKeysyms(U'\u00DF').empty());
    EXPECT_TRUE(CGEventInput::otherCaseKeysyms(U'1').empty());
    EXPECT_TRUE(CGEventInput::isCasedLetter(U'\u00DF'));
    EXPECT_FALSE(CGEventInput::isCasedLetter(U'\u4E2D'));
}
