/*
 * Checks how viewers' keysyms and pointer events become key codes, modifiers and buttons, with no
 * X server running. FakePoster writes what the input posts as short strings into a FakeServer that
 * the test also holds, and reads its keyboard map and state from there. A typical test builds a
 * Fixture, gets a sink for each viewer from forViewer(), sends it keysyms and compares take() with
 * the exact order of posts. Planning, key lookup, tap records and borrowable keysyms are also
 * tested directly. The last test types at random and checks only that nothing is left down.
 */
#include "x11/XTestInput.h"

#include "desktop/KeyFilter.h"
#include "x11/BorrowedKeys.h"
#include "x11/InputHolders.h"
#include "x11/KeyStroke.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros (None, Bool) would meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace quenmire::x11;

namespace {

// Keysyms and key codes of a small keyboard with two groups: a US-like one
// with a level-3 key, and a Russian-like one on the letter key.
constexpr std::uint32_t keysymA = 'A', keysymLowerA = 'a', keysymOne = '1', keysymBang = '!';
constexpr std::uint32_t keysymReturn = 0xff0d, keysymShiftL = 0xffe1, keysymCapsLock = 0xffe5;
constexpr std::uint32_t keysymControlL = 0xffe3, keysymAltL = 0xffe9, keysymAltR = 0xffea,
                        keysymSuperL = 0xffeb, keysymTab = 0xff09, keysymLeftTab = 0xfe20;
constexpr std::uint32_t keysymEuro = 0x20ac, keysymAe = 0xe6, keysymAE = 0xc6, keysymCent = 0xa2;
constexpr std::uint32_t keysymEacute = 0xe9, keysymEACUTE = 0xc9;
constexpr std::uint32_t keysymKeypadEnd = 0xff9c, keysymKeypad1 = 0xffb1, keysymEf = 0x6c6, keysymEF = 0x6e6;
// These codes follow the order of map.keys in twoGroupKeyboard(), without a gap: a key's code is
// minKeycode, 10, plus its index, so keyTab = 21 is entry 11. A key added in the middle there
// shifts every code after it.
constexpr int keyA = 10, keyOne = 11, keyReturn = 12, keyShiftL = 13, keyShiftR = 14, keyLevel3 = 15,
              keyCaps = 16, keyNumLock = 17, keyKeypad1 = 18, keyControlL = 19, keyAltL = 20, keyTab = 21,
              keySuperL = 22, keyF1 = 23, spareLow = 24, spareHigh = 25, keyEacute = 26, keyDelete = 27,
              keyBackSpace = 28, keyAogonek = 29;
constexpr std::uint32_t keysymDelete = 0xffff, keysymBackSpace = 0xff08, keysymTerminate = 0xfed5;
// ą and Ą as Unicode keysyms, and the legacy keysym of Ą.
constexpr std::uint32_t keysymAogonek = 0x1000105, keysymAOGONEK = 0x1000104, legacyAOGONEK = 0x1a1;
// The bits stand where the X core modifier mask has them, with alt on Mod1, numLock on Mod2, super
// on Mod4 and level3 on Mod5. Bit 5, Mod3, is left out because no key here sets it.
constexpr unsigned shift = 1u << 0, capsLock = 1u << 1, control = 1u << 2, alt = 1u << 3, numLock = 1u << 4,
                   super = 1u << 6, level3 = 1u << 7;
constexpr std::uint32_t keysymF1 = 0xffbe, keysymSwitchToVT1 = 0x1008fe01;

using Type = KeyboardMap::KeyType;
// A key type names the modifiers it looks at, then the level that each combination of them gives.
// Modifiers outside the first mask do not matter to the level, and a combination that is not
// listed gives level 0.
const Type oneLevel{0, {}};
const Type twoLevel{shift, {{shift, 1}}};
// Shift together with Caps Lock is not listed, so the two cancel out to level 0. That is why a
// lower-case letter under Caps Lock is typed by adding Shift.
const Type alphabetic{shift | capsLock, {{shift, 1}, {capsLock, 1}}};
const Type fourLevel{shift | level3, {{shift, 1}, {level3, 2}, {shift | level3, 3}}};
// Shift and Num Lock cancel out as Shift and Caps Lock do for letters: under Num Lock the key
// gives the digit, and with Shift added it is End again.
const Type keypad{shift | numLock, {{shift, 1}, {numLock, 1}}};
// Only both modifiers together reach level 1. With Control alone or Alt alone the key stays at
// level 0, which is what lets F1 and BackSpace be typed at all.
const Type controlAlt{control | alt, {{control | alt, 1}}};
using Effect = KeyboardMap::Effect;

// Makes a key whose missing groups wrap around; the lookup test sets overflow by hand to try the
// other two ways. The modifiers are those that the key puts into effect while it is down, and 0
// suits a key that only types.
KeyboardMap::Key key(std::vector<KeyboardMap::Group> groups, unsigned modifiers = 0) {
    return {std::move(groups), KeyboardMap::Overflow::wrap, 0, modifiers};
}

// Only the letter key has a second group, so with group 1 in effect it alone changes its meaning.
// The two keys without groups are the spare ones that can be borrowed. A group lists its type, the
// keysym of each level and the effect of each level's action; an empty effect list means that no
// level has one.
KeyboardMap twoGroupKeyboard() {
    KeyboardMap map;
    map.minKeycode = keyA;
    map.keys = {
        key({{fourLevel, {keysymLowerA, keysymA, keysymAe, keysymAE}, {}},
             {alphabetic, {keysymEf, keysymEF}, {}}}),
        key({{twoLevel, {keysymOne, keysymBang}, {}}}),
        key({{oneLevel, {keysymReturn}, {}}}),
        key({{oneLevel, {keysymShiftL}, {}}}, shift),
        key({{oneLevel, {0xffe2}, {}}}, shift),
        key({{oneLevel, {KeyboardMap::level3ShiftKeysym}, {}}}, level3),
        key({{oneLevel, {keysymCapsLock}, {}}}, capsLock),
        key({{oneLevel, {KeyboardMap::numLockKeysym}, {}}}, numLock),
        key({{keypad, {keysymKeypadEnd, keysymKeypad1}, {}}}),
        key({{oneLevel, {keysymControlL}, {}}}, control),
        key({{oneLevel, {0xffe9}, {}}}, alt),
        key({{twoLevel, {keysymTab, keysymLeftTab}, {}}}),
        key({{oneLevel, {0xffeb}, {}}}, super),
        // Ctrl+Alt+F1 switches the virtual terminal.
        key({{controlAlt, {keysymF1, keysymSwitchToVT1}, {Effect::none, Effect::actsOnServer}}}),
        key({}),
        key({}),
        // As on a French keyboard: é without its capital.
        key({{twoLevel, {keysymEacute, '2'}, {}}}),
        key({{oneLevel, {keysymDelete}, {}}}),
        // As with the option that lets Ctrl+Alt+BackSpace end the server.
        key({{controlAlt, {keysymBackSpace, keysymTerminate}, {Effect::none, Effect::actsOnServer}}}),
        key({{alphabetic, {keysymAogonek, keysymAOGONEK}, {}}}),
    };
    return map;
}

// The keysym is written in decimal, so the euro sign bound to key 25 reads "map 25=8364". A key
// that is given back reads "map 25=0".
std::string mapped(int keycode, std::uint32_t keysym) {
    return "map " + std::to_string(keycode) + "=" + std::to_string(keysym);
}
std::string press(int keycode) {
    return '+' + std::to_string(keycode);
}
std::string release(int keycode) {
    return '-' + std::to_string(keycode);
}

// A poster over a keyboard map in memory, recording what is posted. The
// modifiers in effect are those of the keys down and the locked ones.
struct FakeServer {
    // remapKey() changes this map in place, so a test can look here at which keys are still bound
    // after the input has given them back.
    KeyboardMap map = twoGroupKeyboard();
    // Holds only what a test sets: the group, and modifiers from the person's keyboard or a lock.
    // What viewers' keys add is worked out in keyboardState() and never stored here, so it goes
    // away with the keys.
    KeyboardState state;
    // Indexed by key code, and changed by FakePoster::key() alone. Tests check at the end that no
    // bit is left set.
    std::bitset<256> down;
    // Presses of keys already down, which the X server types nothing for.
    int pressesOfKeysDown = 0;
    // Keys, bindings, buttons and motions share one list, because their order relative to each
    // other is part of what the tests compare.
    std::vector<std::string> posted;
    InputPoster::ScreenSize size{640, 480};
    // Tells the input that the modifiers changed, as the X server's notice
    // does; empty once the poster is gone.
    std::function<void()> tellModifiers;
};

// Each test keeps the FakeServer by shared pointer while the input owns this poster, so the posts
// and the map can still be read once the input is gone.
class FakePoster final : public InputPoster {
  public:
    explicit FakePoster(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}
    // The callback belongs to the input that is going away, while the server lives on in the test.
    // Emptying it keeps a later modifier change from calling into a destroyed input.
    ~FakePoster() override { server_->tellModifiers = nullptr; }
    FakePoster(const FakePoster&) = delete;
    FakePoster& operator=(const FakePoster&) = delete;
    void onModifiersChanged(std::function<void()> told) override { server_->tellModifiers = std::move(told); }
    // The same map until a key is bound, as the X server's notices say.
    std::shared_ptr<const KeyboardMap> keyboardMap() override {
        // The map is copied, so one that has been handed out stays as it was when a later
        // remapKey() changes the server's. A test that puts another map into the server has to do
        // so before this copy is made.
        if (!map_) map_ = std::make_shared<const KeyboardMap>(server_->map);
        return map_;
    }
    KeyboardState keyboardState() override {
        // Works on a copy, so that the modifiers added below last for this one answer.
        KeyboardState state = server_->state;
        // Adding up the keys that are down, instead of counting presses, gives the right result
        // for doubled modifiers: with keys 13 and 14 both down, Shift stays in effect until the
        // second of them goes up.
        for (int keycode = 0; keycode < 256; ++keycode)
            if (server_->down.test(static_cast<std::size_t>(keycode)))
                state.modifiers |= server_->map.heldModifiers(keycode, state.group);
        return state;
    }
    // As the X server binds a core mapping: one group; a letter with both
    // its cases.
    void remapKey(int keycode, std::uint32_t keysym) override {
        // The key code has to lie within the map, because the index is not checked. Key 25 is
        // entry 25 - 10 = 15.
        auto& bound = server_->map.keys[static_cast<std::size_t>(keycode - server_->map.minKeycode)];
        // With noSymbol nothing is added afterwards, and a key without groups counts as spare
        // again. Binding and giving back therefore both go through here.
        bound.groups.clear();
        // The capital lies 0x20 below its small letter, as 'a' = 0x61 and 'A' = 0x41, so one
        // binding serves both and Shift chooses between them. Any other keysym gets a single level
        // that no modifier changes.
        if (keysym >= 'a' && keysym <= 'z')
            bound.groups.push_back({alphabetic, {keysym, keysym - 0x20}, {}});
        else if (keysym != KeyboardMap::noSymbol)
            bound.groups.push_back({oneLevel, {keysym}, {}});
        server_->posted.push_back(mapped(keycode, keysym));
        // Makes the next keyboardMap() take a new copy. Without it the input would go on planning
        // with a map in which the key just bound has no keysym.
        map_.reset();
    }
    ScreenSize screenSize() override { return server_->size; }
    void key(int keycode, bool down) override {
        // Has to look before the bit is set on the next line, since afterwards a second press
        // could not be told from a first one.
        if (down && server_->down.test(static_cast<std::size_t>(keycode))) ++server_->pressesOfKeysDown;
        server_->down.set(static_cast<std::size_t>(keycode), down);
        server_->posted.push_back(down ? press(keycode) : release(keycode));
    }
    // A stroke is recorded as if its actions had been posted one at a time, so the expected lists
    // need not say which keys went out together.
    void stroke(const std::vector<KeyAction>& actions) override {
        for (const auto& action : actions)
            key(action.keycode, action.down);
    }
    // Presses read "b+1" and releases "b-1", which cannot be mistaken for the "+10" and "-10" of
    // keys.
    void button(int button, bool down) override {
        server_->posted.push_back((down ? "b+" : "b-") + std::to_string(button));
    }
    void motion(int x, int y) override {
        server_->posted.push_back('@' + std::to_string(x) + ',' + std::to_string(y));
    }
    void flush() override {}

  private:
    std::shared_ptr<FakeServer> server_;
    std::shared_ptr<const KeyboardMap> map_;
};

// The input's clock, which moves only when the input waits.
struct FakeClock {
    // Counts in seconds, as the waits do. Tests add to it by hand to let time pass between two
    // keys.
    double now = 100;
    // Every wait that the input asked for, in order. An empty list shows that it went ahead
    // without waiting, which the posts alone could not tell.
    std::vector<double> waits;
};

// The first value is how long the keyboard must have been quiet before a key is bound. The two
// functions share the clock by pointer, so it lives as long as the input that calls them. The
// second one never sleeps: it notes the wait and moves the time on by that much, so the input
// finds the time passed when it looks again.
XTestInput::Timing timingOf(const std::shared_ptr<FakeClock>& clock) {
    return {0.05, [clock] { return clock->now; },
            [clock](double seconds) {
                clock->waits.push_back(seconds);
                clock->now += seconds;
            }};
}

// The order of the members matters: the input's initializer uses the server and the clock, so both
// must be declared before it. They are also destroyed after it, which lets the poster's destructor
// still reach the server.
struct Fixture {
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<XTestInput> input =
        std::make_shared<XTestInput>(std::make_unique<FakePoster>(server), timingOf(clock));

    // Hands over what was posted since the last call and leaves the list empty, so each check sees
    // only its own step. Tests also call it for its side effect alone, to drop the posts of their
    // setup.
    std::vector<std::string> take() { return std::exchange(server->posted, {}); }
};

} // namespace

namespace quenmire::x11 {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// KeyStroke. A capital typed with Shift around it prints as "{ +13 [10] -13 }".
void PrintTo(const KeyStroke& stroke, std::ostream* out) {
    const auto actions = [&](const std::vector<KeyAction>& list) {
        for (const auto& a : list)
            *out << (a.down ? " +" : " -") << a.keycode;
    };
    *out << "{";
    actions(stroke.before);
    *out << " [" << stroke.keycode << "]";
    actions(stroke.after);
    *out << " }";
}
} // namespace quenmire::x11

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

} // namespace

// Each expected stroke lists its key, the actions before it, those after it and the modifiers its
// key type sees. Those modifiers leave out what the type ignores: Return under Shift expects 0,
// and a capital under Control expects Shift alone. The actions after undo those before in reverse,
// so level 3 down, Shift down is followed by Shift up, level 3 up.
TEST(KeyStrokePlan, TheKeyTypeSaysWhichModifiersAreMadeOrLetGoForTheLevel) {
    struct Case {
        const char* name;
        std::uint32_t keysym;
        int group;
        std::vector<int> down;
        // Given apart from the keys that are down, so that a modifier can be in effect with no key
        // of the viewers behind it. That is how the local keyboard's Shift is told apart, and it
        // makes the digit impossible: there is no key to let go.
        unsigned modifiers;
        // Empty when the level cannot be reached from the given state.
        std::optional<KeyStroke> expected;
        // With levelOnly a modifier that is in the way may be let go around the key. With keep,
        // modifiers may only be added: ISO_Left_Tab can still get its Shift, but Tab under a held
        // Shift has no stroke.
        KeyStroke::Hold hold = KeyStroke::Hold::levelOnly;
    };
    const KeyAction shiftDown{keyShiftL, true}, shiftUp{keyShiftL, false};
    const KeyAction level3Down{keyLevel3, true}, level3Up{keyLevel3, false};
    // clang-format off
    const std::vector<Case> cases = {
        {"plain letter", keysymLowerA, 0, {}, 0, KeyStroke{keyA, {}, {}, 0}},
        {"shifted letter", keysymA, 0, {}, 0, KeyStroke{keyA, {shiftDown}, {shiftUp}, shift}},
        {"shifted letter, Shift held", keysymA, 0, {keyShiftR}, shift, KeyStroke{keyA, {}, {}, shift}},
        {"digit while both Shifts are held", keysymOne, 0, {keyShiftL, keyShiftR}, shift,
         KeyStroke{keyOne, {{keyShiftL, false}, {keyShiftR, false}}, {{keyShiftR, true}, {keyShiftL, true}}, 0}},
        {"Shift of the local keyboard cannot be let go", keysymOne, 0, {}, shift, std::nullopt},
        {"Return keeps the viewer's Shift", keysymReturn, 0, {keyShiftL}, shift, KeyStroke{keyReturn, {}, {}, 0}},
        {"second group's letter", keysymEf, 1, {}, 0, KeyStroke{keyA, {}, {}, 0}},
        {"lower case under Caps Lock", keysymEf, 1, {}, capsLock,
         KeyStroke{keyA, {shiftDown}, {shiftUp}, shift | capsLock}},
        {"upper case under Caps Lock", keysymEF, 1, {}, capsLock, KeyStroke{keyA, {}, {}, capsLock}},
        {"keypad digit under Num Lock", keysymKeypad1, 0, {}, numLock, KeyStroke{keyKeypad1, {}, {}, numLock}},
        {"keypad End under Num Lock", keysymKeypadEnd, 0, {}, numLock,
         KeyStroke{keyKeypad1, {shiftDown}, {shiftUp}, shift | numLock}},
        {"keypad digit without Num Lock", keysymKeypad1, 0, {}, 0,
         KeyStroke{keyKeypad1, {shiftDown}, {shiftUp}, shift}},
        {"level 3", keysymAe, 0, {}, 0, KeyStroke{keyA, {level3Down}, {level3Up}, level3}},
        {"level 3 with Shift", keysymAE, 0, {}, 0,
         KeyStroke{keyA, {level3Down, shiftDown}, {shiftUp, level3Up}, shift | level3}},
        {"plain letter while level 3 is held", keysymLowerA, 0, {keyLevel3}, level3,
         KeyStroke{keyA, {level3Up}, {level3Down}, 0}},
        {"Control is not the letter's business", keysymA, 0, {keyControlL}, control,
         KeyStroke{keyA, {shiftDown}, {shiftUp}, shift}},
        {"kept Shift: Tab cannot be had", keysymTab, 0, {keyShiftL}, shift, std::nullopt, KeyStroke::Hold::keep},
        {"kept modifiers: presses are still added", keysymLeftTab, 0, {keyControlL}, control,
         KeyStroke{keyTab, {shiftDown}, {shiftUp}, shift}, KeyStroke::Hold::keep},
    };
    // clang-format on
    const auto map = twoGroupKeyboard();
    for (const auto& c : cases) {
        KeyboardState state;
        for (const int keycode : c.down)
            state.down.set(static_cast<std::size_t>(keycode));
        state.modifiers = c.modifiers;
        state.group = c.group;
        // The lookup uses the group in effect, so a case with group 1 finds the Russian-like
        // letters, while the same key in group 0 has the Latin ones.
        const auto place = map.find(c.keysym, c.group);
        ASSERT_TRUE(place) << c.name;
        EXPECT_EQ(KeyStroke::plan(map, *place, state, c.hold), c.expected) << c.name;
    }
}

// A place is a key code and a level, without the group, which the caller already knows. The letter
// key has two groups and the digit key one, so together they show a group that exists, one that
// wraps and one that stands in for all.
TEST(KeyboardMapFind, TheGroupInEffectDecidesAndKeysWithFewerGroupsWrap) {
    auto map = twoGroupKeyboard();
    EXPECT_EQ(map.find(keysymAe, 0), (KeyboardMap::Place{keyA, 2}));
    EXPECT_EQ(map.find(keysymLowerA, 1), std::nullopt);
    EXPECT_EQ(map.find(keysymEF, 1), (KeyboardMap::Place{keyA, 1}));
    EXPECT_EQ(map.find(keysymOne, 1), (KeyboardMap::Place{keyOne, 0})) << "one group serves every group";
    EXPECT_EQ(map.find(keysymLowerA, 2), (KeyboardMap::Place{keyA, 0})) << "group 3 wraps to the key's first";
    // Group 2 is past the key's two groups. Wrapping took it to 2 mod 2 = 0, where a is found, and
    // clamping takes it to the last one, 1, where the first level is the Cyrillic letter.
    map.keys[0].overflow = KeyboardMap::Overflow::clamp;
    EXPECT_EQ(map.find(keysymEf, 2), (KeyboardMap::Place{keyA, 0})) << "clamped to the key's last";
    // Redirecting goes to the group that key() filled in, which is 0. Group 3 shows the
    // difference, because wrapping would give 3 mod 2 = 1, and that group has no a.
    map.keys[0].overflow = KeyboardMap::Overflow::redirect;
    EXPECT_EQ(map.find(keysymLowerA, 3), (KeyboardMap::Place{keyA, 0}));
    EXPECT_THAT(map.spareKeycodes(), ElementsAre(spareLow, spareHigh));
    EXPECT_EQ(map.levelShiftModifiers(0), level3);
    // The first argument is the number of the modifier's bit and not its mask: 0 is Shift and 1 is
    // Caps Lock. Two keys give Shift, and the one with the lower code is chosen.
    EXPECT_EQ(map.presser(0, 1), keyShiftL);
    EXPECT_EQ(map.presser(1, 0), std::nullopt) << "Caps Lock toggles: it is never pressed for a level";
}

// A capital sent with no Shift held needs one made for it, so the whole stroke is over before the
// next key, and its release has nothing left to do. Return needs no modifier and stays down until
// it is let go.
TEST(XTestInput, TapsKeysTypedWithModifiersAroundThemAndReleasesWhatTheViewerHolds) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymA, true);
    viewer->key(keysymReturn, true);
    // The capital's key goes up before Shift, at the level it was typed at.
    EXPECT_THAT(f.take(), ElementsAre(press(keyShiftL), press(keyA), release(keyA), release(keyShiftL),
                                      press(keyReturn)));
    viewer->key(keysymA, false);
    EXPECT_THAT(f.take(), IsEmpty());
    viewer->releaseAll();
    EXPECT_THAT(f.take(), ElementsAre(release(keyReturn)));
    // The viewer's own release may still arrive after releaseAll(). It must post nothing, since
    // the key is no longer held for that viewer.
    viewer->key(keysymReturn, false);
    viewer->releaseAll();
    EXPECT_THAT(f.take(), IsEmpty());
}

// Both viewers type on one keyboard, so the first one's Shift would turn the second one's 1 into
// an exclamation mark. It is let go for that tap and pressed again at once, because the first
// viewer still holds it.
TEST(XTestInput, ShiftIsLetGoAroundADigitOnlyWhenThisInputHoldsIt) {
    Fixture f;
    const auto first = f.input->forViewer();
    const auto second = f.input->forViewer();
    first->key(keysymShiftL, true);
    second->key(keysymOne, true);
    EXPECT_THAT(f.take(), ElementsAre(press(keyShiftL), release(keyShiftL), press(keyOne), release(keyOne),
                                      press(keyShiftL)));
}

TEST(XTestInput, TheGroupInEffectTypesItsOwnKeysAndBorrowsForTheOthers) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    // Stands for the desktop switching its layout: from here on the letter key gives its second
    // group's keysyms.
    f.server->state.group = 1;
    viewer->key(keysymEf, true);
    viewer->key(keysymEf, false);
    // Only the first group has a: a borrowed key, bound with both cases and
    // let go at once, so the desktop's group is never switched.
    viewer->key(keysymLowerA, true);
    // The borrowed key already has the capital on its second level, so A is typed on it with Shift
    // around it and nothing is bound a second time. Both releases that follow find nothing held.
    viewer->key(keysymA, true);
    viewer->key(keysymA, false);
    viewer->key(keysymLowerA, false);
    EXPECT_THAT(f.take(), ElementsAre(press(keyA), release(keyA), mapped(spareHigh, keysymLowerA),
                                      press(spareHigh), release(spareHigh), press(keyShiftL),
                                      press(spareHigh), release(spareHigh), release(keyShiftL)));
}

// Control and Alt held together, without Super, are taken for AltGr when the character is neither
// an ASCII letter nor a key like Return. They are let go in reverse order, and come back once the
// character is typed. For æ that is 20 and 19 up, 15 down, a tap of 10, 15 up, then 19 and 20
// down. In the other cases the keysym is a shortcut, and Control, Alt and Super stay down through
// it.
TEST(XTestInput, AltGrOfOtherSystemsIsLetGoAroundTextButShortcutsKeepEveryModifier) {
    struct Case {
        const char* name;
        // Pressed in this order before the keysym under test, and still held when the posts are
        // compared.
        std::vector<std::uint32_t> held;
        std::uint32_t keysym;
        std::vector<std::string> posted;
    };
    // clang-format off
    const std::vector<Case> cases = {
        // No Alt_R key: Alt_L stands in for it.
        {"Control_L and Alt_R, a level-3 character", {keysymControlL, keysymAltR}, keysymAe,
         {release(keyAltL), release(keyControlL), press(keyLevel3), press(keyA), release(keyA),
          release(keyLevel3), press(keyControlL), press(keyAltL)}},
        {"Control and Alt as Windows sends AltGr, a level-3 character", {keysymControlL, keysymAltL}, keysymAe,
         {release(keyAltL), release(keyControlL), press(keyLevel3), press(keyA), release(keyA),
          release(keyLevel3), press(keyControlL), press(keyAltL)}},
        {"Control_L and Alt_R, a character on no level shift", {keysymControlL, keysymAltR}, keysymBang,
         {release(keyAltL), release(keyControlL), press(keyShiftL), press(keyOne), release(keyOne),
          release(keyShiftL), press(keyControlL), press(keyAltL)}},
        {"Control_L and Alt_R, an ASCII letter: a shortcut, tapped under Control and Alt",
         {keysymControlL, keysymAltR}, keysymLowerA, {press(keyA), release(keyA)}},
        {"Control alone, a level-3 character: a shortcut, Control kept", {keysymControlL}, keysymAE,
         {press(keyLevel3), press(keyShiftL), press(keyA), release(keyA), release(keyShiftL),
          release(keyLevel3)}},
        {"Control and Shift, a level-3 character without Shift: Shift let go, Control kept",
         {keysymControlL, keysymShiftL}, keysymAe,
         {press(keyLevel3), release(keyShiftL), press(keyA), release(keyA), press(keyShiftL),
          release(keyLevel3)}},
        {"Alt alone, a level-3 character: Alt kept", {keysymAltL}, keysymAe,
         {press(keyLevel3), press(keyA), release(keyA), release(keyLevel3)}},
        {"Control, Alt and Super, a level-3 character: a shortcut, not AltGr", {keysymControlL, keysymAltL,
         keysymSuperL}, keysymAe, {press(keyLevel3), press(keyA), release(keyA), release(keyLevel3)}},
        {"Control and Alt, a letter: Ctrl+Alt+A, tapped", {keysymControlL, keysymAltL}, keysymA,
         {press(keyShiftL), press(keyA), release(keyA), release(keyShiftL)}},
        {"Control and Alt, Return: tapped", {keysymControlL, keysymAltL}, keysymReturn,
         {press(keyReturn), release(keyReturn)}},
        {"Control and Shift, a capital", {keysymControlL, keysymShiftL}, keysymA, {press(keyA)}},
        {"Control and Shift, a lower-case letter keeps Shift", {keysymControlL, keysymShiftL}, keysymLowerA,
         {press(keyA)}},
        {"Shift and Tab", {keysymShiftL}, keysymTab, {press(keyTab)}},
        {"Shift and ISO_Left_Tab", {keysymShiftL}, keysymLeftTab, {press(keyTab)}},
        {"Control and a keyless character: a shortcut on a borrowed key", {keysymControlL}, keysymEuro,
         {mapped(spareHigh, keysymEuro), press(spareHigh), release(spareHigh)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Fixture f;
        const auto viewer = f.input->forViewer();
        for (const std::uint32_t keysym : c.held)
            viewer->key(keysym, true);
        // Drops the presses of the held modifiers, so that each case lists only what the keysym
        // itself brought about.
        f.take();
        viewer->key(c.keysym, true);
        EXPECT_EQ(f.take(), c.posted) << c.name;
    }
}

TEST(XTestInput, ALevelKeyIsTypedAsAnyKeyAndModifiersTypeOnTheirPairsKey) {
    // The sharing host's key filter keeps a viewer's level keys away; the
    // input itself types what it is given.
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(KeyboardMap::level3ShiftKeysym, true);
    // Level 3 is already down for this viewer, so æ posts its key with nothing around it.
    viewer->key(keysymAe, true);
    viewer->key(keysymAe, false);
    viewer->key(KeyboardMap::level3ShiftKeysym, false);
    viewer->key(0xffe8, true); // Meta_R: no key; Alt stands in
    viewer->key(0xffe8, false);
    EXPECT_THAT(f.take(), ElementsAre(press(keyLevel3), press(keyA), release(keyA), release(keyLevel3),
                                      press(keyAltL), release(keyAltL)));
}

namespace {

// One step of viewers' typing: which viewer (0 or 1, or `person`), the
// keysym, pressed or released. The person at the computer presses or lets
// go of the modifiers `keysym` names as bits (Control and Alt when 0), and
// the X server tells the input. A `mark` posts "|", to show where a key
// went up.
constexpr int person = -1, mark = -2;
struct ViewerStep {
    // Used as an index into the two sinks of expectPosted(), so besides the two negative values
    // only 0 and 1 will do.
    int viewer;
    std::uint32_t keysym;
    bool down;
};

struct ViewerCase {
    const char* name;
    std::vector<ViewerStep> steps;
    std::vector<std::string> posted;
};

// Two viewers type each case's steps: what reaches the X server, and every
// key up at the end.
void expectPosted(const std::vector<ViewerCase>& cases) {
    for (const auto& c : cases) {
        Fixture f;
        // Both sinks stay alive until the posts have been compared. When the last viewer leaves,
        // borrowed keys are given back, and that would add posts which no case lists.
        const std::shared_ptr<quenmire::rfb::InputSink> viewers[] = {f.input->forViewer(),
                                                                     f.input->forViewer()};
        for (const auto& step : c.steps)
            if (step.viewer == mark) {
                // Goes straight into the record without passing through the input, so it marks the
                // exact place between the posts of the step before and those of the step after.
                f.server->posted.emplace_back("|");
            } else if (step.viewer == person) {
                // Replaces all of the person's modifiers at once: a step for Control and Shift
                // after one for Control leaves both in effect, and a step that lets go clears
                // everything, whatever it names.
                f.server->state.modifiers = step.down ? (step.keysym != 0 ? step.keysym : control | alt) : 0;
                // The input is told within the step, so the keys it lets go because of the change
                // are recorded before the next step begins.
                if (f.server->tellModifiers) f.server->tellModifiers();
            } else {
                viewers[step.viewer]->key(step.keysym, step.down);
            }
        EXPECT_EQ(f.take(), c.posted) << c.name;
        // Checked apart from the list of posts, so a case whose expected list itself forgets a
        // release fails as well.
        EXPECT_TRUE(f.server->down.none()) << c.name << ": every key is up";
    }
}

} // namespace

// What viewers press and release, in order, and what reaches the X server:
// only letters are held, everything else typed is tapped; a release is
// matched to the letter held for it, then to the one held for its other
// case, then to a tapped press of either, and then by the Shift state it
// came in; a held key always goes up once its holders let go, and a
// character is typed even on a key that another viewer holds down.
TEST(XTestInput, OnlyLettersAreHeldAndReleasesAreMatchedToTheHoldThenItsOtherCaseThenATap) {
    // In the case of two viewers holding a, the first press puts key 10 down. The second press
    // finds it down, where pressing again would type nothing, so the key goes up and down once
    // more. The first viewer's release then posts nothing, because the second still holds the key,
    // and the second one's release lets it go. A viewer's own repeat is different: the X server
    // repeats a held key by itself, so nothing is posted for it.
    constexpr std::uint32_t a = keysymLowerA, A = keysymA, shiftL = keysymShiftL;
    // clang-format off
    const std::vector<ViewerCase> cases = {
        {"a down, a again, a up: the repeat posts nothing",
         {{0, a, true}, {0, a, true}, {0, a, false}},
         {press(keyA), release(keyA)}},
        {"a, Shift, A down, A up: the hold renewed as A",
         {{0, a, true}, {0, shiftL, true}, {0, A, true}, {0, A, false}, {0, shiftL, false}},
         {press(keyA), press(keyShiftL), release(keyA), release(keyShiftL)}},
        {"a, Shift, A up with no repeat",
         {{0, a, true}, {0, shiftL, true}, {0, A, false}, {0, shiftL, false}},
         {press(keyA), press(keyShiftL), release(keyA), release(keyShiftL)}},
        {"a, Shift, A down, Shift up, a up",
         {{0, a, true}, {0, shiftL, true}, {0, A, true}, {0, shiftL, false}, {0, a, false}},
         {press(keyA), press(keyShiftL), release(keyShiftL), release(keyA)}},
        {"Shift, A, Shift up, a down, a up",
         {{0, shiftL, true}, {0, A, true}, {0, shiftL, false}, {0, a, true}, {0, a, false}},
         {press(keyShiftL), press(keyA), release(keyShiftL), release(keyA)}},
        {"Shift, A, Shift up, a up: released under the other Shift state",
         {{0, shiftL, true}, {0, A, true}, {0, shiftL, false}, {0, a, false}},
         {press(keyShiftL), press(keyA), release(keyShiftL), release(keyA)}},
        {"1 down: tapped; 1 up does nothing",
         {{0, keysymOne, true}, {0, keysymOne, false}},
         {press(keyOne), release(keyOne)}},
        {"Shift held, ! down: tapped under the viewer's Shift",
         {{0, shiftL, true}, {0, keysymBang, true}, {0, keysymBang, false}, {0, shiftL, false}},
         {press(keyShiftL), press(keyOne), release(keyOne), release(keyShiftL)}},
        {"1 down, Shift, ! up: charged to the tap of the other Shift state",
         {{0, keysymOne, true}, {0, shiftL, true}, {0, keysymBang, false}, {0, shiftL, false}},
         {press(keyOne), release(keyOne), press(keyShiftL), release(keyShiftL)}},
        {"1, 1, Shift, !, !, ! up, Shift up: each press and repeat tapped",
         {{0, keysymOne, true}, {0, keysymOne, true}, {0, shiftL, true}, {0, keysymBang, true},
          {0, keysymBang, true}, {0, keysymBang, false}, {0, shiftL, false}},
         {press(keyOne), release(keyOne), press(keyOne), release(keyOne), press(keyShiftL), press(keyOne),
          release(keyOne), press(keyOne), release(keyOne), release(keyShiftL)}},
        {"1 and 2 tapped, Shift, ! up, @ up, 1 up: two releases of the other Shift state charged to two taps",
         {{0, keysymOne, true}, {0, '2', true}, {0, shiftL, true}, {0, keysymBang, false}, {0, '@', false},
          {0, shiftL, false}, {0, keysymOne, false}},
         {press(keyOne), release(keyOne), press(keyShiftL), press(keyEacute), release(keyEacute),
          release(keyShiftL), press(keyShiftL), release(keyShiftL)}},
        {"é (Latin-1), Shift, É up: tapped, and released as its other case",
         {{0, keysymEacute, true}, {0, shiftL, true}, {0, keysymEACUTE, false}, {0, shiftL, false}},
         {press(keyEacute), release(keyEacute), press(keyShiftL), release(keyShiftL)}},
        {"ą (Unicode) held, Shift, released as the legacy keysym of Ą: the one letter of the other Shift state",
         {{0, keysymAogonek, true}, {0, shiftL, true}, {0, legacyAOGONEK, false}, {0, shiftL, false}},
         {press(keyAogonek), press(keyShiftL), release(keyAogonek), release(keyShiftL)}},
        {"a, Shift, A released by a client that names keys by their state, Caps Lock then on",
         {{0, shiftL, true}, {0, a, true}, {0, shiftL, false}, {0, A, false}},
         {press(keyShiftL), release(keyShiftL), press(keyA), release(keyA), press(keyShiftL),
          release(keyShiftL)}},
        {"a held, then A without Shift: the key goes up before A's tap, whose release is A's own",
         {{0, a, true}, {0, A, true}, {0, A, false}, {0, a, false}},
         {press(keyA), release(keyA), press(keyShiftL), press(keyA), release(keyA), release(keyShiftL)}},
        {"releases of nothing held post nothing",
         {{0, A, false}, {0, keysymBang, false}, {0, keysymReturn, false}},
         {}},
        {"two viewers hold a: it goes up when the last lets go",
         {{0, a, true}, {1, a, true}, {0, a, false}, {1, a, false}},
         {press(keyA), release(keyA), press(keyA), release(keyA)}},
        {"one holds Shift, the other a, Shift, A, Shift up, a up",
         {{1, shiftL, true}, {0, a, true}, {0, shiftL, true}, {0, A, true}, {0, shiftL, false}, {0, a, false},
          {1, shiftL, false}},
         {press(keyShiftL), release(keyShiftL), press(keyA), release(keyA), press(keyShiftL),
          release(keyShiftL), press(keyShiftL), press(keyA), release(keyA), release(keyShiftL)}},
        {"one holds a, the other holds Shift, the first's repeat and release",
         {{0, a, true}, {1, shiftL, true}, {0, a, true}, {0, a, false}, {1, shiftL, false}},
         {press(keyA), press(keyShiftL), release(keyA), release(keyShiftL), press(keyA), release(keyA),
          press(keyShiftL), release(keyShiftL)}},
        {"one holds Shift and Return, the other taps 1",
         {{1, shiftL, true}, {1, keysymReturn, true}, {0, keysymOne, true}, {0, keysymOne, false},
          {1, keysymReturn, false}, {1, shiftL, false}},
         {press(keyShiftL), press(keyReturn), release(keyShiftL), press(keyOne), release(keyOne),
          press(keyShiftL), release(keyReturn), release(keyShiftL)}},
        {"one holds a, the other types Shift+A on the same key",
         {{1, a, true}, {0, shiftL, true}, {0, A, true}, {0, A, false}, {0, shiftL, false}, {1, a, false}},
         {press(keyA), press(keyShiftL), release(keyA), press(keyA), release(keyShiftL), release(keyA)}},
    };
    // clang-format on
    expectPosted(cases);
}

// No key a viewer holds is repeated by the X server under Control and Alt,
// whoever holds them: the desktop would take the repeats of a held Delete
// for Ctrl+Alt+Delete, and a layout's Ctrl+Alt+BackSpace ends the server.
TEST(XTestInput, NoKeyAViewerHoldsStaysDownUnderControlAndAlt) {
    // When a viewer completes Control and Alt, the held key goes up before the second of the two
    // is posted, so it is never down under both, even briefly. When the person at the computer
    // presses them, the input hears of it only afterwards, and lets the key go in answer. In both
    // cases later repeats of that key are ignored while the two are held, and its release has
    // nothing left to do. Control alone, or with Shift, lets nothing go.
    constexpr std::uint32_t ret = keysymReturn, ctl = keysymControlL, altL = keysymAltL;
    // clang-format off
    const std::vector<ViewerCase> cases = {
        {"Return held, then Control and Alt: it goes up before Alt, its repeat and release do nothing",
         {{0, ret, true}, {0, ctl, true}, {0, altL, true}, {0, ret, true}, {0, ret, false}, {0, altL, false},
          {0, ctl, false}},
         {press(keyReturn), press(keyControlL), release(keyReturn), press(keyAltL), release(keyAltL),
          release(keyControlL)}},
        {"the Alt of Control_L with Alt_R counts: Alt_L types it",
         {{0, ret, true}, {0, ctl, true}, {0, keysymAltR, true}, {0, ret, false}, {0, keysymAltR, false},
          {0, ctl, false}},
         {press(keyReturn), press(keyControlL), release(keyReturn), press(keyAltL), release(keyAltL),
          release(keyControlL)}},
        {"one viewer holds Return, the other presses Control and Alt; the next press types it",
         {{0, ret, true}, {1, ctl, true}, {1, altL, true}, {0, ret, true}, {0, ret, false}, {1, altL, false},
          {1, ctl, false}, {0, ret, true}, {0, ret, false}},
         {press(keyReturn), press(keyControlL), release(keyReturn), press(keyAltL), release(keyAltL),
          release(keyControlL), press(keyReturn), release(keyReturn)}},
        {"Control and Alt of the person at the computer: a viewer's Return goes up at once",
         {{0, ret, true}, {person, 0, true}, {mark, 0, true}, {0, ret, true}, {0, keysymLowerA, true},
          {0, keysymLowerA, false}, {0, ret, false}, {person, 0, false}, {0, ret, true}, {0, ret, false}},
         {press(keyReturn), release(keyReturn), "|", press(keyA), release(keyA), press(keyReturn),
          release(keyReturn)}},
        {"the person's Control and Alt over what two viewers hold: their keys go up, their Shift stays",
         {{0, keysymLowerA, true}, {1, keysymShiftL, true}, {1, ret, true}, {person, 0, true}, {mark, 0, true},
          {0, keysymLowerA, true}, {0, keysymLowerA, false}, {1, ret, false}, {1, keysymShiftL, false},
          {person, 0, false}},
         {press(keyA), press(keyShiftL), press(keyReturn), release(keyA), release(keyReturn), "|",
          release(keyShiftL)}},
        {"the person's Control alone, or Control and Shift, lets nothing go",
         {{0, ret, true}, {person, control, true}, {person, control | shift, true}, {mark, 0, true},
          {person, 0, false}, {0, ret, false}},
         {press(keyReturn), "|", release(keyReturn)}},
        {"Control and Alt of the person at the computer: a viewer's Delete does nothing",
         {{person, 0, true}, {0, keysymDelete, true}, {0, keysymDelete, true}, {person, 0, false},
          {0, keysymDelete, false}},
         {}},
        {"Delete is tapped, so that it never repeats under anyone's Control and Alt",
         {{0, keysymDelete, true}, {0, keysymDelete, true}, {0, keysymDelete, false}},
         {press(keyDelete), release(keyDelete), press(keyDelete), release(keyDelete)}},
        {"BackSpace, whose Ctrl+Alt level ends the server, is tapped, and not typed under Control and Alt",
         {{0, keysymBackSpace, true}, {0, keysymBackSpace, false}, {0, ctl, true}, {0, altL, true},
          {0, keysymBackSpace, true}, {0, keysymBackSpace, false}, {0, altL, false}, {0, ctl, false}},
         {press(keyBackSpace), release(keyBackSpace), press(keyControlL), press(keyAltL), release(keyAltL),
          release(keyControlL)}},
        {"a letter held, then Control and Alt, released as its other case; a later press types it",
         {{0, keysymLowerA, true}, {0, ctl, true}, {0, altL, true}, {0, keysymA, false}, {0, altL, false},
          {0, ctl, false}, {0, keysymLowerA, true}, {0, keysymLowerA, false}},
         {press(keyA), press(keyControlL), release(keyA), press(keyAltL), release(keyAltL),
          release(keyControlL), press(keyA), release(keyA)}},
        {"a letter held, then Control and Alt: it goes up; Ctrl+Alt+a is tapped",
         {{0, keysymLowerA, true}, {0, ctl, true}, {0, altL, true}, {0, keysymLowerA, false},
          {0, keysymLowerA, true}, {0, keysymLowerA, true}, {0, keysymLowerA, false}, {0, altL, false},
          {0, ctl, false}},
         {press(keyA), press(keyControlL), release(keyA), press(keyAltL), press(keyA), release(keyA),
          press(keyA), release(keyA), release(keyAltL), release(keyControlL)}},
        {"Control and Shift held: a letter is held as usual",
         {{0, ctl, true}, {0, keysymShiftL, true}, {0, keysymA, true}, {0, keysymA, true}, {0, keysymA, false},
          {0, keysymShiftL, false}, {0, ctl, false}},
         {press(keyControlL), press(keyShiftL), press(keyA), release(keyA), release(keyShiftL),
          release(keyControlL)}},
    };
    // clang-format on
    expectPosted(cases);
}

TEST(InputHolders, KeepsTheNewest256TappedPressesAndWhatTheirReleasesWereCharged) {
    InputHolders::Held held;
    // Puts in one press more than fits, so keysym 1 drops out and the list runs from 2 to 257. The
    // last argument is the Shift state of the press, which makes it true for the even keysyms.
    for (std::uint32_t keysym = 1; keysym <= 257; ++keysym)
        InputHolders::tapped(held, keysym, keysym % 2 == 0);
    ASSERT_EQ(held.tapped.size(), InputHolders::maxTapped);
    EXPECT_EQ(held.tapped.front().keysym, 2u) << "the oldest made way";
    EXPECT_EQ(held.tapped.back().keysym, 257u);
    // Counts the releases already charged to taps, with one place for each Shift state: index 0
    // without Shift and index 1 with it.
    held.upsTaken = {1, 1};
    // The oldest tap is now keysym 2, recorded with Shift. Forgetting it takes one from index 1
    // and leaves index 0 alone, so {1, 1} becomes {1, 0}.
    InputHolders::forgetTap(held, 0);
    EXPECT_EQ(held.upsTaken, (std::array<int, 2>{1, 0})) << "one release of its Shift state less";
}

// The viewer's keyboard repeats only the key pressed last, and a client
// may name a key's repeats and release at whatever level is in effect: a
// character tapped while letters are held lets them go (q held, then AltGr:
// its key repeats as @, and is released as @), and the release of a tapped
// press lets go of the letters pressed since (Shift+AltGr+y typed Ý, and the
// key repeats as Y once AltGr is up, to be released as Ý).
TEST(XTestInput, ACharacterTappedWhileALetterIsHeldLetsItGoAndTakesLaterLettersWithItsRelease) {
    // In the case of the euro sign, the spare key is bound while a is still down. Then a goes up
    // and the spare key is tapped, and the repeat taps it again without a new binding. A later
    // press of a starts a fresh hold, and the second release of a finds nothing. In the case of æ,
    // its own key is long up when its release comes, but that release lets go of the a pressed
    // after it.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, bool>> keys;
        std::vector<std::string> posted;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a held, the euro sign tapped and released, a again",
         {{keysymLowerA, true}, {keysymEuro, true}, {keysymEuro, true}, {keysymEuro, false}, {keysymLowerA, true},
          {keysymLowerA, false}, {keysymLowerA, false}},
         {press(keyA), mapped(spareHigh, keysymEuro), release(keyA), press(spareHigh), release(spareHigh),
          press(spareHigh), release(spareHigh), press(keyA), release(keyA)}},
        {"æ tapped, then a held, æ released",
         {{keysymAe, true}, {keysymLowerA, true}, {keysymAe, false}},
         {press(keyLevel3), press(keyA), release(keyA), release(keyLevel3), press(keyA), release(keyA)}},
        {"a held, 1 pressed, a released: the release of nothing held",
         {{keysymLowerA, true}, {keysymOne, true}, {keysymLowerA, false}, {keysymOne, false}},
         {press(keyA), release(keyA), press(keyOne), release(keyOne)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Fixture f;
        const auto viewer = f.input->forViewer();
        for (const auto& [keysym, down] : c.keys)
            viewer->key(keysym, down);
        EXPECT_EQ(f.take(), c.posted) << c.name;
        // No case ends with releaseAll(), so a letter that the rules failed to let go would show
        // up here.
        EXPECT_TRUE(f.server->down.none()) << c.name;
    }
}

// A hold belongs to a key code as well as to a keysym. After the switch, a is no longer on key 10,
// so the repeat binds spare key 25 for it, lets key 10 go and taps the spare one. Key 10 is then
// free to be pressed for the second group's letter.
TEST(XTestInput, AHeldKeyWhoseKeysymMovedWithTheLayoutIsLetGoBeforeTheNewOne) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymLowerA, true);
    f.server->state.group = 1;
    viewer->key(keysymLowerA, true); // the viewer's repeat, after the switch
    viewer->key(keysymLowerA, false);
    viewer->key(keysymEf, true);
    viewer->key(keysymEf, false);
    // Finds nothing to let go: the expected list ends with the letter's own release.
    f.input->releaseAll();
    EXPECT_THAT(f.take(), ElementsAre(press(keyA), mapped(spareHigh, keysymLowerA), release(keyA),
                                      press(spareHigh), release(spareHigh), press(keyA), release(keyA)));
}

TEST(XTestInput, ReleasesTheKeyOfTheOtherCaseWhenShiftWentUpFirst) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymShiftL, true);
    viewer->key(keysymA, true);
    viewer->key(keysymShiftL, false);
    // The viewer names the key by its level of the moment, so the release says a although A was
    // pressed. It still has to find the hold, or key 10 would stay down and repeat.
    viewer->key(keysymLowerA, false);
    EXPECT_THAT(f.take(), ElementsAre(press(keyShiftL), press(keyA), release(keyShiftL), release(keyA)));
}

// Mask 1 | 4 stands for buttons 1 and 3. The second viewer holds everything that the first does,
// so the first one's releaseAll() posts nothing; Return and button 1 go up only with the second,
// together with button 3, which was its alone.
TEST(XTestInput, AKeyTwoViewersHoldStaysDownUntilBothLetGo) {
    Fixture f;
    const auto first = f.input->forViewer();
    const auto second = f.input->forViewer();
    first->key(keysymReturn, true);
    second->key(keysymReturn, true);
    first->pointer(5, 5, 1);
    second->pointer(5, 5, 1 | 4);
    f.take();
    first->releaseAll();
    EXPECT_THAT(f.take(), IsEmpty());
    second->releaseAll();
    EXPECT_THAT(f.take(), ElementsAre(release(keyReturn), "b-1", "b-3"));
}

// Called on the input and not on one viewer's sink, so it lets go of the first viewer's key and
// the second one's button alike.
TEST(XTestInput, TheInputsOwnReleaseAllReleasesEveryViewersInput) {
    Fixture f;
    const auto first = f.input->forViewer();
    const auto second = f.input->forViewer();
    first->key(keysymLowerA, true);
    second->pointer(1, 1, 2);
    f.take();
    f.input->releaseAll();
    EXPECT_THAT(f.take(), ElementsAre(release(keyA), "b-2"));
}

TEST(XTestInput, PointerIsClampedAndTheMaskBitsBecomeButtonsOneToSeven) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    // On the screen of 640 by 480 the last pixel is (639, 479), so -3 becomes 0 and 9000 becomes
    // 479.
    viewer->pointer(-3, 9000, 0x01);
    viewer->pointer(700, 20, 0x01 | 0x08);
    // Bit n of the mask is button n + 1, so 0x40 is button 7. The buttons missing from the new
    // mask go up before the new one goes down, and the motion comes first even though the pointer
    // has not moved.
    viewer->pointer(700, 20, 0x40);
    EXPECT_THAT(f.take(), ElementsAre("@0,479", "b+1", "@639,20", "b+4", "@639,20", "b-1", "b-4", "b+7"));
}

// Spare keys are taken from the highest code down, 25 and then 24. The second euro sign finds its
// binding still there and is only tapped, so the whole desktop need not hear of a new keyboard map
// each time.
TEST(XTestInput, AKeysymWithNoKeyIsTappedOnASpareKeyThatStaysBoundUntilClosed) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymEuro, true);
    viewer->key(keysymEuro, false);
    viewer->key(keysymEuro, true);
    viewer->key(keysymEuro, false);
    viewer->key(keysymCent, true);
    EXPECT_THAT(f.take(), ElementsAre(mapped(spareHigh, keysymEuro), press(spareHigh), release(spareHigh),
                                      press(spareHigh), release(spareHigh), mapped(spareLow, keysymCent),
                                      press(spareLow), release(spareLow)));
    // Gives back both keys, so that the desktop keeps no bindings that nobody uses. After it the
    // input ignores what viewers send.
    f.input->close();
    EXPECT_THAT(f.take(), ElementsAre(mapped(spareHigh, 0), mapped(spareLow, 0)));
    viewer->key(keysymLowerA, true);
    EXPECT_THAT(f.take(), IsEmpty());
}

TEST(XTestInput, BorrowedKeysAreReusedLeastRecentlyUsedFirst) {
    Fixture f;
    // Only the two spare keys: the third keysym takes one of them back.
    const auto viewer = f.input->forViewer();
    // The second euro sign makes key 25 the one used last, which leaves the cent sign's key 24 as
    // the one to give up. Had the keys been reused in the order they were bound, the euro sign
    // would have lost its own.
    for (const std::uint32_t keysym : {keysymEuro, keysymCent, keysymEuro})
        viewer->key(keysym, true);
    f.take();
    viewer->key(0x1000416, true);
    viewer->key(keysymEuro, true);
    EXPECT_THAT(f.take(), ElementsAre(mapped(spareLow, 0x1000416), press(spareLow), release(spareLow),
                                      press(spareHigh), release(spareHigh)));
}

TEST(BorrowedKeys, OnlyCharactersWhoseBindingGetsNoActionAreBound) {
    using Match = KeyboardMap::Interpretation::Match;
    KeyboardMap map = twoGroupKeyboard();
    // An entry names a keysym, how the key's modifiers must match, the modifiers meant and the
    // effect of its action. A spare key has no modifiers, so an entry that asks for any of them
    // passes it by, as for the cent sign, while one that wants exactly none applies, as for the
    // sterling sign. Effect::none is an action that does no harm here, so KP_1 may still be bound.
    map.interpretations = {
        {0xfed5, Match::anyOfOrNone, 0xff, Effect::actsOnServer}, // Terminate_Server
        {0xffb1, Match::anyOfOrNone, 0xff, Effect::none},         // KP_1: the pointer's, under Mouse Keys
        {0xffb2, Match::anyOfOrNone, 0xff, Effect::changesState}, // KP_2, as a desktop might have it
        {0xa2, Match::anyOf, 0xff, Effect::holdsState},           // cent, only on a key with modifiers
        {0xa3, Match::exactly, 0, Effect::actsOnServer},          // sterling, on any key without modifiers
        {0xa5, Match::anyOfOrNone, 0xff, std::nullopt},           // yen: no action
        {KeyboardMap::noSymbol, Match::anyOf, 0xff, Effect::holdsState},
    };
    struct Case {
        const char* name;
        std::uint32_t keysym;
        bool bindable;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a Latin-1 character", 0xe6, true},
        {"a legacy Cyrillic character", keysymEf, true},
        {"a Unicode character", 0x1002a74, true},
        {"the euro sign", keysymEuro, true},
        {"a dead key", 0xfe51, true},
        {"a legacy value with no name", 0x0c00, false},
        {"a Unicode control", 0x1000085, false},
        {"a surrogate", 0x100d800, false},
        {"past Unicode", 0x1110000, false},
        {"a random 32-bit value", 0xdeadbeef, false},
        {"a function key", 0xffca, false},
        {"Terminate_Server", 0xfed5, false},
        {"SlowKeys_Enable", 0xfe73, false},
        {"XF86Switch_VT_1", keysymSwitchToVT1, false},
        {"XF86Ungrab", 0x1008fe20, false},
        {"a keypad key whose action is the pointer's", 0xffb1, true},
        {"a keypad key whose action changes the state", 0xffb2, false},
        {"a character that an entry for keys with modifiers names", 0xa2, true},
        {"a character that the server's map gives an action", 0xa3, false},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(BorrowedKeys::bindable(c.keysym, map), c.bindable) << c.name;

    // The entry for any keysym already in the list asks for a modifier, which a spare key does not
    // have. This one also takes keys without any, so it reaches the euro sign, which could be
    // bound until now.
    map.interpretations.push_back({KeyboardMap::noSymbol, Match::anyOfOrNone, 0xff, Effect::holdsState});
    EXPECT_FALSE(BorrowedKeys::bindable(keysymEuro, map))
        << "an entry for any keysym gives every key an action";
    EXPECT_TRUE(BorrowedKeys::bindable(0xa5, map)) << "one naming the keysym comes first";
}

TEST(XTestInput, KeysymsWithNoKeyThatAreNoCharactersAreDropped) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    // Bindings are recorded along with presses, so the empty list below also shows that no spare
    // key was bound for any of these.
    for (const std::uint32_t keysym : {0xfed5u, 0xfe73u, 0x1008fe20u, 0xdeadbeefu, 0xffcau}) {
        viewer->key(keysym, true);
        viewer->key(keysym, false);
    }
    EXPECT_THAT(f.take(), IsEmpty());
}

TEST(XTestInput, ALevelWhoseActionActsOnTheServerIsNeverTyped) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    // The keyboard does have this keysym, on the second level of F1's key, but the action of that
    // level acts on the server. It is neither typed there nor put on a borrowed key.
    viewer->key(keysymSwitchToVT1, true); // Ctrl+Alt+F1's keysym
    viewer->key(keysymF1, true);          // F1 is fine...
    viewer->key(keysymF1, false);
    EXPECT_THAT(f.take(), ElementsAre(press(keyF1), release(keyF1)));
    viewer->key(keysymControlL, true);
    viewer->key(keysymAltL, true);
    f.take();
    // The key would now be at its second level, where it switches the virtual terminal, so even
    // the harmless keysym F1 must not reach it.
    viewer->key(keysymF1, true); // ...but not under Control and Alt
    EXPECT_THAT(f.take(), IsEmpty());
}

TEST(XTestInput, AKeyIsBoundOnlyOnceTheKeyboardHasBeenQuiet) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymEuro, true);
    EXPECT_THAT(f.clock->waits, IsEmpty()) << "nothing typed before it";
    viewer->key(keysymLowerA, true);
    // Of the 0.05 seconds of quiet that a binding needs, 0.02 have passed since the letter, so the
    // input waits for the other 0.03. The letter itself waited for nothing, since it has a key of
    // its own.
    f.clock->now += 0.02;
    viewer->key(keysymCent, true);
    EXPECT_THAT(f.clock->waits, ElementsAre(testing::DoubleNear(0.03, 1e-9)));
    // One second is well over the quiet time, so the next binding adds no entry to the list of
    // waits.
    f.clock->now += 1;
    viewer->key(0x1000416, true);
    EXPECT_THAT(f.clock->waits, ElementsAre(testing::DoubleNear(0.03, 1e-9))) << "quiet long enough";
}

TEST(XTestInput, BorrowedKeysAreGivenBackWhenTheLastViewerLeaves) {
    Fixture f;
    auto first = f.input->forViewer();
    auto second = f.input->forViewer();
    first->key(keysymEuro, true);
    f.take();
    // The euro sign's key was borrowed for this viewer, yet it stays bound: borrowed keys belong
    // to the input as a whole, and the other viewer may use them too.
    first.reset();
    EXPECT_THAT(f.take(), IsEmpty()) << "another viewer is still there";
    second->key(keysymCent, true);
    f.take();
    // With nobody left, both keys are given back, the one bound for the first viewer included.
    second.reset();
    EXPECT_THAT(f.take(), ElementsAre(mapped(spareHigh, 0), mapped(spareLow, 0)));
    EXPECT_EQ(f.server->map.spareKeycodes(), (std::vector<int>{spareLow, spareHigh}));
}

// A viewer whose key is to be bound waits for the keyboard to settle with
// the lock let go: another viewer's keys go on meanwhile.
TEST(XTestInputConcurrency, AViewerWaitingToBindAKeyHoldsNobodyElseBack) {
    struct Gate {
        // Guards both flags. One condition variable serves both directions, so each side waits
        // with a predicate on its own flag.
        std::mutex mutex;
        std::condition_variable changed;
        // Set by the binding thread once it has reached its wait.
        bool waiting = false;
        // Set by the test to let that wait end.
        bool open = false;
    };
    auto server = std::make_shared<FakeServer>();
    auto gate = std::make_shared<Gate>();
    // The time stands still at 0, so a key typed earlier always seems to have been typed just now,
    // and a binding after it has to wait.
    XTestInput::Timing timing{0.05, [] { return 0.0; },
                              [gate](double) {
                                  std::unique_lock lock(gate->mutex);
                                  gate->waiting = true;
                                  gate->changed.notify_all();
                                  // The predicate makes the wait end at once if the gate is
                                  // already open, and go on if the thread wakes for no reason.
                                  gate->changed.wait(lock, [&] { return gate->open; });
                              }};
    auto input = std::make_shared<XTestInput>(std::make_unique<FakePoster>(server), timing);
    const auto first = input->forViewer();
    const auto second = input->forViewer();
    // Without a key typed before it, the binding would not wait at all, and the test would hang
    // below for a wait that never begins.
    second->key(keysymLowerA, true);
    // Needs a thread of its own, because this call does not return until the gate opens.
    std::thread binding([first] { first->key(keysymEuro, true); });
    {
        std::unique_lock lock(gate->mutex);
        // Goes on only once the first viewer is inside its wait, so the next key is sure to arrive
        // in the middle of it.
        gate->changed.wait(lock, [&] { return gate->waiting; });
    }
    // If the input kept its lock during the wait, this call would block, and the gate that ends
    // the wait would never be opened.
    second->key(keysymReturn, true);
    EXPECT_THAT(server->posted, ElementsAre(press(keyA), press(keyReturn)));
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // The binding's posts are complete only when the thread has ended, so the list is not read
    // again before this.
    binding.join();
    EXPECT_THAT(server->posted, ElementsAre(press(keyA), press(keyReturn), mapped(spareHigh, keysymEuro),
                                            press(spareHigh), release(spareHigh)));
}

namespace {

// A US desktop keyboard, as small as the viewers' keys below need.
KeyboardMap usKeyboard() {
    KeyboardMap map;
    map.minKeycode = 10;
    // Takes small letters only, since the capital is found by taking away 0x20.
    const auto letter = [](char c) {
        return key({{alphabetic, {std::uint32_t(c), std::uint32_t(c - 0x20)}, {}}});
    };
    const auto pair = [](std::uint32_t plain, std::uint32_t shifted) {
        return key({{twoLevel, {plain, shifted}, {}}});
    };
    // There is one group and no level-3 key, so characters such as é, æ or the euro sign have no
    // key here. They have to share the four empty keys at the end, codes 31 to 34, and take them
    // from one another when more are needed. That brings binding and reuse into the random typing
    // as well.
    map.keys = {
        letter('q'),
        letter('a'),
        letter('e'),
        letter('y'),
        letter('z'),
        letter('m'),
        pair('2', '@'),
        pair('7', '&'),
        pair(',', '<'),
        pair('.', '>'),
        pair('\'', '"'),
        pair(';', ':'),
        pair('/', '?'),
        pair('5', '%'),
        pair('`', '~'),
        pair('[', '{'),
        key({{oneLevel, {keysymShiftL}, {}}}, shift),
        key({{oneLevel, {keysymControlL}, {}}}, control),
        key({{oneLevel, {keysymAltL}, {}}}, alt),
        key({{oneLevel, {keysymAltR}, {}}}, alt),
        key({{oneLevel, {keysymCapsLock}, {}}}, capsLock),
        key({}),
        key({}),
        key({}),
        key({}),
    };
    return map;
}

// A viewer's keyboard layout: for each of its physical keys, the keysyms
// of its plain, Shift, AltGr and Shift+AltGr levels, and the keysym its
// AltGr key sends.
struct Layout {
    const char* name;
    // The order of the four keysyms is what keysymOf() counts on: Shift adds 1 to the index and
    // AltGr adds 2.
    std::vector<std::array<std::uint32_t, 4>> keys;
    std::uint32_t altGr;
};

const std::vector<Layout>& layouts() {
    constexpr std::uint32_t euro = 0x20ac, levelThree = KeyboardMap::level3ShiftKeysym;
    // Built once and kept until the program ends, since each SimulatedViewer keeps a reference to
    // its layout. The layouts disagree on purpose about which key gives a character: @ is on Shift
    // and 2 in one, on AltGr and q in others. The us layout repeats its plain levels under AltGr,
    // so that key changes nothing about what it types.
    static const std::vector<Layout> all = {
        {"us",
         {{'q', 'Q', 'q', 'Q'},
          {'a', 'A', 'a', 'A'},
          {'e', 'E', 'e', 'E'},
          {'y', 'Y', 'y', 'Y'},
          {'2', '@', '2', '@'},
          {'7', '&', '7', '&'},
          {',', '<', ',', '<'},
          {'\'', '"', '\'', '"'},
          {';', ':', ';', ':'}},
         keysymAltR},
        {"de",
         {{'q', 'Q', '@', '@'},
          {'a', 'A', 0xe6, 0xc6},
          {'e', 'E', euro, euro},
          {'z', 'Z', 0xab, 0xab},
          {'2', '"', 0xb2, 0xb2},
          {'7', '/', '{', '{'},
          {',', ';', 0xb7, 0xd7},
          {0xe4, 0xc4, 0xe6, 0xc6},
          {0xf6, 0xd6, 0xf8, 0xd8}},
         levelThree},
        {"fr",
         {{'a', 'A', 0xe6, 0xc6},
          {'q', 'Q', '@', '@'},
          {'e', 'E', euro, euro},
          {'y', 'Y', 0xa5, 0xa5},
          {0xe9, '2', '~', '~'},
          {0xe8, '7', '`', '`'},
          {';', '.', 0xb7, 0xb7},
          {0xf9, '%', 0xb4, 0xb4},
          {'m', 'M', 0xb5, 0xba}},
         levelThree},
        {"gb",
         {{'q', 'Q', '@', '@'},
          {'a', 'A', 0xe1, 0xc1},
          {'e', 'E', 0xe9, 0xc9},
          {'y', 'Y', 0xfd, 0xdd},
          {'2', '"', 0xb2, 0xb2},
          {'7', '&', '{', '{'},
          {',', '<', 0xb7, 0xd7},
          {'\'', '@', '^', '^'},
          {';', ':', 0xb4, 0xb4}},
         levelThree},
    };
    return all;
}

// One viewer as a client sends its keys: each physical key pressed names
// the keysym its layout gives at the levels of the moment; a repeat names
// the keysym of the moment, and either becomes the name of its release
// (TigerVNC) or not; a release is named as at its press, or as at the
// release.
class SimulatedViewer {
  public:
    // The layout and the log are kept by reference, so both have to outlive the viewer. All
    // viewers of a sequence write to the same log, which gives one history in the order things
    // happened.
    SimulatedViewer(std::shared_ptr<quenmire::rfb::InputSink> sink, const Layout& layout,
                    bool renamesAtRepeat, bool namesAtRelease, std::vector<std::string>& log, int number)
        : sink_(std::move(sink)), layout_(layout), renamesAtRepeat_(renamesAtRepeat),
          namesAtRelease_(namesAtRelease), log_(log), number_(number) {}

    // Does one random thing. Of ten equal chances, one each goes to turning Shift, AltGr or Caps
    // Lock the other way, three to pressing a key and four to releasing one. A press of a key that
    // is already down is a repeat, and a release of one that is not down sends nothing.
    void act(std::mt19937& random) {
        const auto physical = std::uniform_int_distribution<std::size_t>(0, layout_.keys.size() - 1)(random);
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
            // The assignment's value is what is sent, so the viewer's own idea of Shift changes
            // before the event goes out, and true means down.
            return send(keysymShiftL, shift_ = !shift_);
        case 1:
            return send(layout_.altGr, altGr_ = !altGr_);
        case 2:
            caps_ = !caps_;
            send(keysymCapsLock, true);
            return send(keysymCapsLock, false);
        case 3:
        case 4:
        case 5:
            return press(physical);
        default:
            return release(physical);
        }
    }

    // Lets go of every key, in a random order, then of the modifiers.
    void releaseEverything(std::mt19937& random) {
        // release() erases from down_, so the keys are copied first; walking the map itself would
        // use an iterator that has just been erased.
        std::vector<std::size_t> keys;
        for (const auto& [physical, keysym] : down_)
            keys.push_back(physical);
        std::shuffle(keys.begin(), keys.end(), random);
        for (const std::size_t physical : keys)
            release(physical);
        // The modifiers go last, so a viewer that names its keys at their release still names them
        // by the levels in effect. Caps Lock needs nothing, since act() sends its press and
        // release together.
        if (shift_) send(keysymShiftL, shift_ = false);
        if (altGr_) send(layout_.altGr, altGr_ = false);
    }

  private:
    std::uint32_t keysymOf(std::size_t physical) const {
        const auto& levels = layout_.keys[physical];
        KeySym lower = NoSymbol, upper = NoSymbol;
        // Only a key whose plain keysym has two cases follows Caps Lock. On the us layout 2 stays
        // 2 under it, while on the fr one the key for é counts as a letter and gives its second
        // level, the digit 2.
        XConvertCase(levels[0], &lower, &upper);
        // Caps Lock on a letter turns Shift around, so both together give the plain level again.
        // With Caps Lock and AltGr, q on the de layout has index 1 + 2 = 3, which is @.
        const bool shifted = shift_ != (caps_ && lower != upper);
        return levels[(shifted ? 1 : 0) + (altGr_ ? 2 : 0)];
    }

    void press(std::size_t physical) {
        const std::uint32_t keysym = keysymOf(physical);
        const auto held = down_.find(physical);
        // The first press always sets the name, and a repeat changes it only for a client that
        // renames. If a is pressed, then Shift, and the key repeats as A, its release is named A
        // by such a client and a by the other kind.
        if (held == down_.end() || renamesAtRepeat_) down_[physical] = keysym;
        send(keysym, true);
    }

    void release(std::size_t physical) {
        const auto held = down_.find(physical);
        // Keeps the viewer honest: each release it sends belongs to a key it has pressed.
        if (held == down_.end()) return;
        // The name is read before the entry is erased, because held is no longer valid afterwards.
        const std::uint32_t keysym = namesAtRelease_ ? keysymOf(physical) : held->second;
        down_.erase(held);
        send(keysym, false);
    }

    void send(std::uint32_t keysym, bool down) {
        char line[64];
        std::snprintf(line, sizeof line, "viewer %d (%s): 0x%x %s", number_, layout_.name, keysym,
                      down ? "down" : "up");
        // Written before the input is called, so the log also has the event that was being handled
        // when something went wrong.
        log_.push_back(line);
        sink_->key(keysym, down);
    }

    std::shared_ptr<quenmire::rfb::InputSink> sink_;
    const Layout& layout_;
    const bool renamesAtRepeat_, namesAtRelease_;
    std::vector<std::string>& log_;
    const int number_;
    // What this viewer believes about its own keyboard. It knows nothing of the other viewers'
    // modifiers or the desktop's, and that disagreement is what the input has to cope with.
    bool shift_ = false, altGr_ = false, caps_ = false;
    // From each physical key that is down to the keysym its release will have, unless the client
    // names keys at their release.
    std::map<std::size_t, std::uint32_t> down_;
};

} // namespace

// One to three viewers, each with a layout of its own, over a US desktop,
// through the key filter and the input as the sharing programs have them:
// whatever they press and release, with Shift, AltGr and Caps Lock in any
// order, no key is down once every viewer has let go of every key.
TEST(XTestInputRandomTyping, NoKeyIsDownOnceEveryViewerHasLetGo) {
    constexpr int sequences = 2000;
    for (int seed = 1; seed <= sequences; ++seed) {
        // Everything random in a sequence comes from this one generator, so the seed printed by a
        // failure is enough to run that sequence again.
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        Fixture f;
        // Put in place before any viewer types, since FakePoster keeps the map it has copied until
        // a key is bound.
        f.server->map = usKeyboard();
        const auto filter = std::make_shared<quenmire::desktop::KeyFilter>(f.input);
        // Declared before the viewers, which hold references to it.
        std::vector<std::string> log;
        std::vector<SimulatedViewer> viewers;
        // With more than one viewer, keys are also shared, taken over and let go while another
        // still holds them.
        const int count = std::uniform_int_distribution<int>(1, 3)(random);
        for (int number = 0; number < count; ++number) {
            const auto& layout =
                layouts()[std::uniform_int_distribution<std::size_t>(0, layouts().size() - 1)(random)];
            const bool renames = std::bernoulli_distribution(0.5)(random);
            const bool atRelease = std::bernoulli_distribution(0.5)(random);
            log.push_back(std::string("viewer ") + std::to_string(number) + ": " + layout.name +
                          (renames ? ", repeats rename" : "") +
                          (atRelease ? ", releases named at release" : ""));
            viewers.emplace_back(filter->forViewer(), layout, renames, atRelease, log, number);
        }
        const int steps = std::uniform_int_distribution<int>(4, 40)(random);
        for (int step = 0; step < steps; ++step)
            viewers[std::uniform_int_distribution<std::size_t>(0, viewers.size() - 1)(random)].act(random);
        // The viewers let go one after another, so the later ones still hold their keys and
        // modifiers while the earlier ones release theirs.
        for (auto& viewer : viewers)
            viewer.releaseEverything(random);
        // Looks for a second fault that the final state could not show: a press of a key already
        // down leaves nothing stuck, but its character would be lost.
        const bool up = f.server->down.none() && f.server->pressesOfKeysDown == 0;
        std::vector<int> down;
        for (int keycode = 0; keycode < 256; ++keycode)
            if (f.server->down.test(static_cast<std::size_t>(keycode))) down.push_back(keycode);
        EXPECT_TRUE(up) << "seed " << seed << ": keys down " << testing::PrintToString(down)
                        << ", presses of keys down " << f.server->pressesOfKeysDown << "\n"
                        << [&] {
                               // EXPECT_TRUE evaluates what is streamed into it only when it
                               // fails, so the whole log is put together for a failing sequence
                               // alone.
                               std::string lines;
                               for (const auto& line : log)
                                   lines += line + "\n";
                               return lines;
                           }();
        // Stops at the first sequence that fails, so the output has one history to follow instead
        // of up to 2000.
        if (!up) break;
    }
}
