/*
 * Checks the detector for Control+Alt+Delete, which answers every key event with pass, swallow or
 * fire. The table test feeds each sequence to one chord object, so an answer depends on the keys
 * that came before as well as on modifiers reported as held elsewhere. The last test checks that
 * unrelated keys pass through and leave the chord's state equal to a copy taken earlier.
 */
#include "rfb/SecureAttentionChord.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quenmire::rfb;

using quenmire::rfb::SecureAttentionChord;
using quenmire::rfb::SecureAttentionDecision;

namespace {

// X11 keysyms. Meta counts as Alt, and the keypad's Delete counts as Delete; the right Alt key
// counts only when the chord is built with RightAlt::alt.
constexpr std::uint32_t controlL = 0xFFE3, controlR = 0xFFE4, metaL = 0xFFE7, altL = 0xFFE9, altR = 0xFFEA;
constexpr std::uint32_t del = 0xFFFF, keypadDel = 0xFF9F, letterA = 0x61, shiftL = 0xFFE1;
constexpr bool down = true, up = false;
constexpr auto pass = SecureAttentionDecision::pass;
constexpr auto swallow = SecureAttentionDecision::swallow;
constexpr auto fire = SecureAttentionDecision::fire;

// One step of a sequence: the key event and the decision expected for it, given all the steps
// before.
struct Event {
    std::uint32_t keysym;
    bool down;
    SecureAttentionDecision decision;
};

} // namespace

// Both choices of the right Alt key: AltGr, as Windows viewers send it, and
// Alt, as on an X desktop.
TEST(SecureAttentionChord, DecisionsAlongKeySequences) {
    using RightAlt = SecureAttentionChord::RightAlt;
    // The modifiers in elsewhere go along with every event of the case and add to those the chord
    // has seen itself. Its two values are Control, then Alt; left out, neither is held.
    struct Case {
        const char* what;
        RightAlt rightAlt;
        std::vector<Event> events;
        SecureAttentionChord::Held elsewhere{};
    };
    // A release follows its press: it passes if the press passed and is swallowed if the press
    // fired, so that the receiver sees both or neither. This is why a Delete pressed before the
    // modifiers has its repeat swallowed but its release passed, and fires only at the next press.
    // The two Delete keys are tracked apart: pressing the keypad's while the other is still down
    // fires again.
    const Case cases[] = {
        {"fires once, swallows the repeat and the release, passes the modifiers",
         RightAlt::altGr,
         {{controlL, down, pass},
          {altL, down, pass},
          {del, down, fire},
          {del, down, swallow},
          {del, up, swallow},
          {altL, up, pass},
          {controlL, up, pass}}},
        {"right Control with Meta and keypad Delete",
         RightAlt::altGr,
         {{controlR, down, pass}, {metaL, down, pass}, {keypadDel, down, fire}, {keypadDel, up, swallow}}},
        {"the right Alt key is AltGr, not Alt",
         RightAlt::altGr,
         {{controlL, down, pass}, {altR, down, pass}, {del, down, pass}, {del, up, pass}}},
        {"the right Alt key holds Alt",
         RightAlt::alt,
         {{controlL, down, pass}, {altR, down, pass}, {del, down, fire}, {del, up, swallow}}},
        {"a Delete already down is passed on until released; its repeats under the chord are not",
         RightAlt::altGr,
         {{del, down, pass},
          {controlL, down, pass},
          {altL, down, pass},
          {del, down, swallow},
          {del, up, pass},
          {del, down, fire},
          {del, up, swallow}}},
        {"a Delete already down, then Control and the right Alt",
         RightAlt::alt,
         {{del, down, pass},
          {controlL, down, pass},
          {altR, down, pass},
          {del, down, swallow},
          {del, up, pass}}},
        {"Control without Alt",
         RightAlt::altGr,
         {{controlL, down, pass}, {del, down, pass}, {del, up, pass}}},
        {"a released modifier no longer counts",
         RightAlt::alt,
         {{controlL, down, pass}, {altL, down, pass}, {altL, up, pass}, {del, down, pass}, {del, up, pass}}},
        {"each press of Delete fires again",
         RightAlt::altGr,
         {{altL, down, pass},
          {controlL, down, pass},
          {del, down, fire},
          {del, up, swallow},
          {del, down, fire},
          {keypadDel, down, fire},
          {keypadDel, up, swallow},
          {del, up, swallow}}},
        {"a release that was never pressed",
         RightAlt::alt,
         {{del, up, pass}, {controlL, up, pass}, {letterA, up, pass}}},
        {"Control and Alt held elsewhere",
         RightAlt::alt,
         {{del, down, fire}, {del, up, swallow}},
         {true, true}},
        {"Control here, Alt elsewhere",
         RightAlt::altGr,
         {{controlL, down, pass}, {del, down, fire}},
         {false, true}},
        {"Alt alone elsewhere", RightAlt::alt, {{del, down, pass}, {del, up, pass}}, {false, true}},
    };
    for (const auto& c : cases) {
        // A new chord for each case, so that no held key carries over into the next.
        SecureAttentionChord chord(c.rightAlt);
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const auto& e = c.events[i];
            EXPECT_EQ(chord.handle(e.keysym, e.down, c.elsewhere), e.decision) << c.what << ", event " << i;
        }
    }
}

TEST(SecureAttentionChord, OtherKeysChangeNothing) {
    SecureAttentionChord chord;
    chord.handle(controlL, down);
    // Without Alt this Delete passes, and it stays down, so the copy below holds a pressed Delete
    // as well as Control.
    chord.handle(del, down);
    const SecureAttentionChord before = chord;
    // Each key is pressed and released before the states are compared, so what must not remain is
    // a trace of the whole stroke.
    for (std::uint32_t keysym : {letterA, shiftL, altR, 0xFFE5u, 0xFFEBu}) {
        EXPECT_EQ(chord.handle(keysym, down), pass);
        EXPECT_EQ(chord.handle(keysym, up), pass);
    }
    EXPECT_EQ(chord, before);
    EXPECT_TRUE(chord.held().control);
    EXPECT_FALSE(chord.held().alt);
}
