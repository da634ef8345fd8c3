/*
 * Checks how keysyms and pointer states become posted key codes, buttons and motions, without an X
 * server. FakePoster answers questions about the keyboard from a map in memory and writes each
 * posted action as a short string, so the tests can compare exact sequences. KeyStroke::plan and
 * KeyboardMap::find are tested directly first; the later tests go through XTestInput, whose
 * viewers share one record of what is held. That sharing is why one viewer's Shift affects
 * another's digit, and why a key goes up only when its last holder lets go.
 */
#include "linux/XTestInput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace RemoteFramebufferServer;

namespace {

// Keysyms and key codes of a small US-like keyboard.
constexpr std::uint32_t keysymA = 'A', keysymLowerA = 'a', keysymOne = '1', keysymBang = '!';
constexpr std::uint32_t keysymReturn = 0xff0d, keysymShiftL = 0xffe1, keysymCapsLock = 0xffe5;
constexpr std::uint32_t keysymEuro = 0x20ac, keysymAe = 0xe6, keysymAE = 0xc6, keysymCent = 0xa2;
constexpr std::uint32_t keysymKeypadEnd = 0xff9c, keysymKeypad1 = 0xffb1;
constexpr int keyA = 10, keyOne = 11, keyReturn = 12, keyShiftL = 13, keyShiftR = 14, keyLevel3 = 15,
              keyCaps = 16, keyNumLock = 17, keyKeypad1 = 18, spareLow = 19, spareHigh = 20;
// A modifier's bit is its row in the map's modifier table: Num Lock is bit 4 because usKeyboard()
// puts keyNumLock in modifiers[4]. The two have to change together.
constexpr unsigned noModifiers = 0, capsLock = KeyboardState::lockMask, numLock = 1u << 4;

// Builds one row for each key code from minKeycode upwards, so the rows must follow the order of
// the codes without gaps: keyKeypad1 is 18, which makes it row 18 - 10 = 8. Columns 0 and 1 are
// plain and shifted, 4 and 5 the same with level 3. A row of zeros marks a key free to borrow.
KeyboardMap usKeyboard() {
    KeyboardMap map;
    map.minKeycode = keyA;
    map.keysymsPerKeycode = 6;
    // clang-format off
    map.keysyms = {
        keysymLowerA, keysymA, keysymLowerA, keysymA, keysymAe, keysymAE, // keyA
        keysymOne, keysymBang, keysymOne, keysymBang, 0, 0,               // keyOne
        keysymReturn, 0, keysymReturn, 0, 0, 0,                           // keyReturn
        keysymShiftL, 0, keysymShiftL, 0, 0, 0,                           // keyShiftL
        0xffe2, 0, 0xffe2, 0, 0, 0,                                       // keyShiftR
        KeyboardMap::level3ShiftKeysym, 0, 0, 0, 0, 0,                    // keyLevel3
        keysymCapsLock, 0, 0, 0, 0, 0,                                    // keyCaps
        KeyboardMap::numLockKeysym, 0, 0, 0, 0, 0,                        // keyNumLock
        keysymKeypadEnd, keysymKeypad1, 0, 0, 0, 0,                       // keyKeypad1
        0, 0, 0, 0, 0, 0,                                                 // spareLow
        0, 0, 0, 0, 0, 0,                                                 // spareHigh
    };
    // clang-format on
    map.modifiers[0] = {keyShiftL, keyShiftR};
    map.modifiers[1] = {keyCaps};
    map.modifiers[4] = {keyNumLock};
    map.modifiers[7] = {keyLevel3};
    return map;
}

// These three helpers give the exact strings that FakePoster records, such as "map 20=8364" for
// the euro sign on key 20, "+13" and "-13".
std::string mapped(int keycode, std::uint32_t keysym) {
    return "map " + std::to_string(keycode) + "=" + std::to_string(keysym);
}
std::string press(int keycode) {
    return "+" + std::to_string(keycode);
}
std::string release(int keycode) {
    return "-" + std::to_string(keycode);
}

// A poster over a keyboard map in memory, recording what is posted.
struct FakeServer {
    KeyboardMap map = usKeyboard();
    // Tests set this to stand for lock keys that are on. Posted keys do not change it, so a
    // pressed Shift never shows up here.
    unsigned modifiers = 0;
    std::vector<std::string> posted;
    InputPoster::ScreenSize size{640, 480};
};

class FakePoster final : public InputPoster {
  public:
    // The server is shared because XTestInput takes ownership of the poster, while the test still
    // has to change the map's state and read the record.
    explicit FakePoster(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}
    KeyboardMap keyboardMap() override { return server_->map; }
    unsigned modifiers() override { return server_->modifiers; }
    // Puts the keysym in the first column and clears the others. Key 20 fills entries (20 - 10) *
    // 6 = 60 to 65. Later calls of keyboardMap() see the change, and a keysym of 0 makes the key
    // spare again.
    void remapKey(int keycode, std::uint32_t keysym) override {
        for (int column = 0; column < server_->map.keysymsPerKeycode; ++column)
            server_->map.keysyms[static_cast<std::size_t>(
                (keycode - server_->map.minKeycode) * server_->map.keysymsPerKeycode + column)] =
                column == 0 ? keysym : 0;
        server_->posted.push_back(mapped(keycode, keysym));
    }
    ScreenSize screenSize() override { return server_->size; }
    void key(int keycode, bool down) override {
        server_->posted.push_back(down ? press(keycode) : release(keycode));
    }
    void button(int button, bool down) override {
        server_->posted.push_back((down ? "b+" : "b-") + std::to_string(button));
    }
    void motion(int x, int y) override {
        server_->posted.push_back("@" + std::to_string(x) + "," + std::to_string(y));
    }
    void flush() override {}

  private:
    std::shared_ptr<FakeServer> server_;
};

struct Fixture {
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::shared_ptr<XTestInput> input = std::make_shared<XTestInput>(std::make_unique<FakePoster>(server));

    // Empties the record as it returns it, so each expectation covers only what was posted since
    // the previous call.
    std::vector<std::string> take() { return std::exchange(server->posted, {}); }
};

} // namespace

namespace RemoteFramebufferServer {
// Lets Google Test print a stroke readably when a comparison fails; it has to be in KeyStroke's
// own namespace to be found. A shifted letter prints as "{ +13 [10] -13 }".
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
} // namespace RemoteFramebufferServer

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

} // namespace

TEST(KeyStrokePlan, ModifiersArePressedOrLetGoAroundTheKeyAsTheKeysymNeeds) {
    struct Case {
        const char* name;
        std::uint32_t keysym;
        // Keys that are down are given apart from the lock state: in the cases with Shift held,
        // modifiers has no Shift bit, so the plan has to work it out from these codes.
        std::vector<int> down;
        unsigned modifiers;
        KeyStroke expected;
    };
    // Each expected stroke lists the key, the actions before it and those after it. The second
    // list undoes the first in reverse order: with both Shifts held, a digit lets go of left then
    // right, and presses right then left again.
    const KeyAction shiftDown{keyShiftL, true}, shiftUp{keyShiftL, false};
    const KeyAction level3Down{keyLevel3, true}, level3Up{keyLevel3, false};
    // clang-format off
    const std::vector<Case> cases = {
        {"plain letter", keysymLowerA, {}, noModifiers, {keyA, {}, {}}},
        {"shifted letter", keysymA, {}, noModifiers, {keyA, {shiftDown}, {shiftUp}}},
        {"shifted letter, Shift held", keysymA, {keyShiftR}, noModifiers, {keyA, {}, {}}},
        {"digit while both Shifts are held", keysymOne, {keyShiftL, keyShiftR}, noModifiers,
         {keyOne, {{keyShiftL, false}, {keyShiftR, false}}, {{keyShiftR, true}, {keyShiftL, true}}}},
        {"Return keeps the viewer's Shift", keysymReturn, {keyShiftL}, noModifiers, {keyReturn, {}, {}}},
        {"lower case under Caps Lock", keysymLowerA, {}, capsLock, {keyA, {shiftDown}, {shiftUp}}},
        {"upper case under Caps Lock", keysymA, {}, capsLock, {keyA, {}, {}}},
        {"digit under Caps Lock", keysymOne, {}, capsLock, {keyOne, {}, {}}},
        {"keypad digit under Num Lock", keysymKeypad1, {}, numLock, {keyKeypad1, {}, {}}},
        {"keypad End under Num Lock", keysymKeypadEnd, {}, numLock, {keyKeypad1, {shiftDown}, {shiftUp}}},
        {"level 3", keysymAe, {}, noModifiers, {keyA, {level3Down}, {level3Up}}},
        {"level 3 with Shift", keysymAE, {}, noModifiers, {keyA, {level3Down, shiftDown}, {shiftUp, level3Up}}},
        {"plain letter while level 3 is held", keysymLowerA, {keyLevel3}, noModifiers,
         {keyA, {level3Up}, {level3Down}}},
    };
    // clang-format on
    const auto map = usKeyboard();
    // Caps Lock swaps the need for Shift on letters only, so 'a' gains a Shift and '1' does not.
    // Num Lock does the same on the keypad. Return has no shifted keysym, so a held Shift can
    // stay.
    for (const auto& c : cases) {
        KeyboardState state;
        for (const int keycode : c.down)
            state.down.set(static_cast<std::size_t>(keycode));
        state.modifiers = c.modifiers;
        const auto place = map.find(c.keysym);
        ASSERT_TRUE(place) << c.name;
        EXPECT_EQ(KeyStroke::plan(map, *place, state), c.expected) << c.name;
    }
    // Column 1 of the keypad key has no plan while Num Lock is off; the caller must find another
    // way to type it.
    EXPECT_EQ(KeyStroke::plan(map, {keyKeypad1, 1}, KeyboardState{}), std::nullopt)
        << "a keypad digit without Num Lock";
}

TEST(KeyboardMapFind, LevelThreeColumnsNeedALevelThreeKey) {
    auto map = usKeyboard();
    EXPECT_EQ(map.find(keysymAe), (KeyboardMap::Place{keyA, 4}));
    // With no key left to reach level 3, columns 4 and 5 cannot be typed and must not be offered,
    // while the shifted column is still found.
    map.modifiers[7].clear();
    EXPECT_EQ(map.find(keysymAe), std::nullopt);
    EXPECT_EQ(map.find(keysymA), (KeyboardMap::Place{keyA, 1}));
    EXPECT_THAT(map.spareKeycodes(), ElementsAre(spareLow, spareHigh));
}

TEST(XTestInput, TypesShiftedKeysAndReleasesWhatTheViewerHolds) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymA, true);
    viewer->key(keysymOne, true);
    // Shift is wrapped around the press of 'A' alone and is up again before the digit goes down.
    EXPECT_THAT(f.take(), ElementsAre(press(keyShiftL), press(keyA), release(keyShiftL), press(keyOne)));
    viewer->key(keysymA, false);
    EXPECT_THAT(f.take(), ElementsAre(release(keyA)));
    viewer->releaseAll();
    EXPECT_THAT(f.take(), ElementsAre(release(keyOne)));
    // The digit is already up, so a late release from the viewer must not post a second one.
    viewer->key(keysymOne, false);
    viewer->releaseAll();
    EXPECT_THAT(f.take(), IsEmpty());
}

TEST(XTestInput, ShiftIsLetGoAroundADigitOnlyWhenThisInputHoldsIt) {
    Fixture f;
    const auto first = f.input->forViewer();
    const auto second = f.input->forViewer();
    first->key(keysymShiftL, true);
    second->key(keysymOne, true);
    // The second viewer's '1' needs Shift up although the first viewer holds it, so Shift is let
    // go for the press and put back at once.
    EXPECT_THAT(f.take(), ElementsAre(press(keyShiftL), release(keyShiftL), press(keyOne), press(keyShiftL)));
    f.server->modifiers = capsLock;
    second->key(0x1000000 + keysymLowerA, true); // the Unicode keysym of a Latin-1 letter
    EXPECT_THAT(f.take(), ElementsAre(press(keyA))) << "Shift held, Caps Lock on: a lower-case a";
}

TEST(XTestInput, AKeypadDigitWithoutNumLockIsTypedOnASpareKey) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    // Shift is not used to reach the digit here: the keysym is mapped to a spare key instead, and
    // the highest spare is taken first.
    viewer->key(keysymKeypad1, true);
    // The lock state is read again for each press, so turning Num Lock on between two keys changes
    // the second one.
    f.server->modifiers = numLock;
    viewer->key(keysymKeypadEnd, true);
    EXPECT_THAT(f.take(), ElementsAre(mapped(spareHigh, keysymKeypad1), press(spareHigh), press(keyShiftL),
                                      press(keyKeypad1), release(keyShiftL)));
}

TEST(XTestInput, ReleasesTheKeyOfTheOtherCaseWhenShiftWentUpFirst) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymShiftL, true);
    viewer->key(keysymA, true);
    viewer->key(keysymShiftL, false);
    // The viewer now names the key 'a', although it was pressed as 'A'. The release has to find
    // the same key code, or keyA would stay down.
    viewer->key(keysymLowerA, false);
    EXPECT_THAT(f.take(), ElementsAre(press(keyShiftL), press(keyA), release(keyShiftL), release(keyA)));
}

TEST(XTestInput, AKeyTwoViewersHoldStaysDownUntilBothLetGo) {
    Fixture f;
    const auto first = f.input->forViewer();
    const auto second = f.input->forViewer();
    first->key(keysymReturn, true);
    second->key(keysymReturn, true);
    first->pointer(5, 5, 1);
    // The mask 1 | 4 sets bits 0 and 2, which are buttons 1 and 3, so button 1 is held by both
    // viewers.
    second->pointer(5, 5, 1 | 4);
    f.take();
    first->releaseAll();
    EXPECT_THAT(f.take(), IsEmpty());
    second->releaseAll();
    EXPECT_THAT(f.take(), ElementsAre(release(keyReturn), "b-1", "b-3"));
}

TEST(XTestInput, TheInputsOwnReleaseAllReleasesEveryViewersInput) {
    Fixture f;
    const auto first = f.input->forViewer();
    const auto second = f.input->forViewer();
    first->key(keysymLowerA, true);
    second->pointer(1, 1, 2);
    f.take();
    // Called on the shared input and not on a viewer, so it covers keys and buttons whoever holds
    // them.
    f.input->releaseAll();
    EXPECT_THAT(f.take(), ElementsAre(release(keyA), "b-2"));
}

TEST(XTestInput, PointerIsClampedAndTheMaskBitsBecomeButtonsOneToSeven) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    // The screen is 640 by 480, so -3 becomes 0 and 9000 becomes 479. Bit n of the mask is button
    // n + 1, which makes 0x08 button 4 and 0x40 button 7.
    viewer->pointer(-3, 9000, 0x01);
    viewer->pointer(700, 20, 0x01 | 0x08);
    viewer->pointer(700, 20, 0x40);
    // The motion comes before the buttons, so a click lands at the new position. It is posted even
    // when the position has not changed.
    EXPECT_THAT(f.take(), ElementsAre("@0,479", "b+1", "@639,20", "b+4", "@639,20", "b-1", "b-4", "b+7"));
}

TEST(XTestInput, AKeysymWithNoKeyBorrowsASpareKeyUntilClosed) {
    Fixture f;
    const auto viewer = f.input->forViewer();
    viewer->key(keysymEuro, true);
    viewer->key(keysymEuro, false);
    // The mapping stays after the key is released, so typing the same keysym again posts no second
    // remap.
    viewer->key(keysymEuro, true);
    viewer->key(keysymEuro, false);
    viewer->key(keysymCent, true);
    EXPECT_THAT(f.take(), ElementsAre(mapped(spareHigh, keysymEuro), press(spareHigh), release(spareHigh),
                                      press(spareHigh), release(spareHigh), mapped(spareLow, keysymCent),
                                      press(spareLow)));
    f.input->close();
    // The held key goes up before its mapping is cleared; after that, both borrowed keys are spare
    // again.
    EXPECT_THAT(f.take(), ElementsAre(release(spareLow), mapped(spareHigh, 0), mapped(spareLow, 0)));
    viewer->key(keysymLowerA, true);
    // Once the input is closed, a viewer that is still around posts nothing, even for an ordinary
    // key.
    EXPECT_THAT(f.take(), IsEmpty());
}

TEST(XTestInput, BorrowedKeysAreReusedLeastRecentlyUsedFirstButNeverWhileHeld) {
    Fixture f;
    // Only the two spare keys: the third keysym must take one of them back.
    const auto viewer = f.input->forViewer();
    viewer->key(keysymEuro, true); // held: its key cannot be taken
    viewer->key(keysymCent, true);
    viewer->key(keysymCent, false);
    f.take();
    // Key 20 holds the euro sign and is down, so key 19, whose cent sign was released, is
    // remapped.
    viewer->key(0x1000416, true);
    EXPECT_THAT(f.take(), ElementsAre(mapped(spareLow, 0x1000416), press(spareLow)));
    viewer->key(0x1000417, true); // both borrowed keys are held now
    // With no key free to take, the press is dropped, as remapping a held key would change its
    // meaning while it is down.
    EXPECT_THAT(f.take(), IsEmpty());
}
