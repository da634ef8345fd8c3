/*
 * Feeds keysyms and pointer states to a CGEventInput and compares the event lines that a
 * RecordingPoster kept in place of posting them. Each test has an Injector of its own, with the
 * built-in US ANSI table. Taking the events also empties the record, so an expectation covers just
 * what was posted since the last take, while keys and buttons held in the input carry over from
 * one step to the next.
 */
#include "mac-host/CGEventInput.h"
#include "mac-host/MacKeyTable.h"
#include "RecordingPoster.h"

#include <gtest/gtest.h>

using namespace RemoteFramebufferServer;
using TestSupport::RecordingPoster;
using Events = std::vector<std::string>;

namespace {

// The poster has to be declared before the input, since members are initialized in order and the
// input is built with it.
struct Injector {
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<CGEventInput> input =
        std::make_shared<CGEventInput>(poster, std::make_shared<MacKeyTable>(MacKeyTable::usANSI()));
    Events press(std::initializer_list<std::pair<std::uint32_t, bool>> keys) {
        for (auto [keysym, down] : keys) input->key(keysym, down);
        return poster->take();
    }
};

} // namespace

TEST(CGEventInput, SwallowsControlAltDelete) {
    Injector in;
    in.press({{0xFFE3, true}, {0xFFE9, true}});
    // With Control and Alt down, the press, the repeat and the release of Delete all post nothing.
    // The modifiers still go up: after Control, Option's 80000 is left, then 0.
    EXPECT_EQ(in.press({{0xFFFF, true}, {0xFFFF, true}, {0xFFE3, false}, {0xFFE9, false}, {0xFFFF, false}}),
              (Events{"key 59 up flags 80000", "key 58 up flags 0"}));
    // Meta counts as Alt; KP_Delete as Delete.
    in.press({{0xFFE4, true}, {0xFFE8, true}});
    EXPECT_EQ(in.press({{0xFF9F, true}, {0xFF9F, false}}), Events{});
}

TEST(CGEventInput, DeleteHeldBeforeControlAltIsStillReleased) {
    Injector in;
    // This Delete was posted before the chord was complete. Its repeat is swallowed but its
    // release is not, or key 117 would stay down. The flags are Control's 40000 plus Option's
    // 80000.
    in.press({{0xFFFF, true}, {0xFFE3, true}, {0xFFE9, true}});
    EXPECT_EQ(in.press({{0xFFFF, true}, {0xFFFF, false}}), Events{"key 117 up flags c0000"});
}

TEST(CGEventInput, PostsModifierAndFixedKeys) {
    Injector in;
    EXPECT_EQ(in.press({{0xFFE2, false}}), Events{"key 60 up flags 0"}); // never pressed: the table's code
    // 0xFE20 brings Shift with it: Command's 100000 plus 20000 gives 120000, with no event for a
    // Shift key.
    EXPECT_EQ(in.press({{0xFFEB, true}, {0xFE20, true}, {0xFE20, false}, {0xFFEB, false}}),
              (Events{"key 55 down flags 100000", "key 48 down flags 120000", "key 48 up flags 120000",
                      "key 55 up flags 0"}));
    EXPECT_EQ(in.press({{0xFFE5, true}, {0xFFE5, false}}), Events{}); // Caps Lock injects nothing
}

TEST(CGEventInput, PointerMovesPressesAndScrolls) {
    Injector in;
    struct Step {
        int x, y;
        std::uint8_t buttons;
        Events expected;
    };
    // The rows run on one input, so each depends on the position and mask left by the row above.
    // Going from mask 4 to 6 adds only bit 0x02, so just button 2 goes down. A state that changes
    // no click button posts a move even where the pointer already is. The types are CGEventType
    // numbers, such as 1 and 2 for left down and up, 6 for a left drag and 25 for another button
    // down.
    const Step steps[] = {
        {0, 0, 0, {"mouse 5 at 0,0 button 0 flags 0"}}, // the first event always moves
        {0, 0, 1, {"mouse 1 at 0,0 button 0 flags 0"}}, // a press where the pointer is: no move
        {5, 6, 1, {"mouse 6 at 5,6 button 0 flags 0"}},
        {7, 8, 0, {"mouse 6 at 7,8 button 0 flags 0", "mouse 2 at 7,8 button 0 flags 0"}},
        {9, 9, 4, {"mouse 5 at 9,9 button 0 flags 0", "mouse 3 at 9,9 button 1 flags 0"}},
        {9, 9, 6, {"mouse 25 at 9,9 button 2 flags 0"}},
        {9, 9, 0, {"mouse 26 at 9,9 button 2 flags 0", "mouse 4 at 9,9 button 1 flags 0"}},
        {9, 9, 8, {"mouse 5 at 9,9 button 0 flags 0", "scroll 1 3 0"}},
        {9, 9, 8, {"mouse 5 at 9,9 button 0 flags 0"}}, // a held wheel bit scrolls once
        {9, 9, 0, {"mouse 5 at 9,9 button 0 flags 0"}},
        {9, 9, 0x70, {"mouse 5 at 9,9 button 0 flags 0", "scroll 1 -3 0", "scroll 2 0 3", "scroll 2 0 -3"}},
    };
    for (const Step& step : steps) {
        in.input->pointer(step.x, step.y, step.buttons);
        EXPECT_EQ(in.poster->take(), step.expected) << step.x << "," << step.y << " " << int(step.buttons);
    }
}

TEST(CGEventInput, ReleaseAllLetsGoNewestFirst) {
    Injector in;
    // The first two keysyms share code 58, and the next two share code 115. Below, code 58 goes up
    // once per keysym and keeps the flag 80000 until the second, while code 115 goes up once.
    // Buttons follow the keys.
    in.press({{0xFFE9, true}, {0xFFE7, true}, {0xFF50, true}, {0xFF95, true}, {0xFFE1, true}, {U'a', true}});
    in.input->pointer(3, 4, 5);
    in.poster->take();
    in.input->releaseAll();
    EXPECT_EQ(in.poster->take(),
              (Events{"key 0 up flags a0000", "key 56 up flags 80000", "key 115 up flags 80000",
                      "key 58 up flags 80000", "key 58 up flags 0", "mouse 2 at 3,4 button 0 flags 0",
                      "mouse 4 at 3,4 button 1 flags 0"}));
    in.input->releaseAll();
    EXPECT_EQ(in.poster->take(), Events{});
}

TEST(CGEventInput, NudgesThePointerAsideAndBack) {
    Injector in;
    // The pointer is in the last column, 99 of a display 100 wide, so the nudge goes left. With no
    // display known it goes right, from 10 to 11.
    in.poster->where = MacPointerAndDisplay{99, 5, MacRect{0, 0, 100, 50}};
    EXPECT_TRUE(in.input->nudgePointer());
    EXPECT_EQ(in.poster->take(), (Events{"mouse 5 at 98,5 button 0 flags 0", "mouse 5 at 99,5 button 0 flags 0"}));
    in.poster->where = MacPointerAndDisplay{10, 5, std::nullopt};
    EXPECT_TRUE(in.input->nudgePointer());
    EXPECT_EQ(in.poster->take(), (Events{"mouse 5 at 11,5 button 0 flags 0", "mouse 5 at 10,5 button 0 flags 0"}));
    in.poster->isTrusted = false;
    EXPECT_FALSE(in.input->nudgePointer());
    in.poster->isTrusted = true;
    in.poster->where.reset();
    EXPECT_FALSE(in.input->nudgePointer());
}
