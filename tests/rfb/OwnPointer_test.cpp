/*
 * Replays the viewer's own pointer events into an `OwnPointer` on a fake clock, moves the clock
 * on, and checks the judgement of where the pointer now is. A pointer away from the last own place
 * is blamed on something else only after a second has passed.
 */
#include "rfb/OwnPointer.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

using quenmire::rfb::OwnPointer;
using quenmire::rfb::PointerPlace;

// Whether something else put the pointer where it is, judged on a screen of
// 640 × 480, `after` seconds after the viewer's own last event.
TEST(OwnPointer, TellsWhereSomethingElsePutThePointer) {
    struct Case {
        const char* name;
        std::vector<PointerPlace> own;
        double after;
        PointerPlace pointer;
        OwnPointer::Judgement expected;
    };
    // Empty when there is no later moment to wait for.
    const std::optional<double> never;
    const Case cases[] = {
        {"no event yet", {}, 0, {10, 10}, {.elsewhere = true, .settlesAt = never, .moves = 0}},
        {"where it put it", {{10, 10}}, 0, {10, 10}, {.elsewhere = false, .settlesAt = never, .moves = 1}},
        {"where it put it, long since",
         {{10, 10}},
         60,
         {10, 10},
         {.elsewhere = false, .settlesAt = never, .moves = 1}},
        {"elsewhere, fresh", {{10, 10}}, 0.25, {20, 10}, {.elsewhere = false, .settlesAt = 1001, .moves = 1}},
        {"elsewhere, a second on",
         {{10, 10}},
         1,
         {20, 10},
         {.elsewhere = true, .settlesAt = never, .moves = 1}},
        {"the last event counts",
         {{20, 10}, {10, 10}},
         0,
         {20, 10},
         {.elsewhere = false, .settlesAt = 1001, .moves = 2}},
        {"past the screen, held to it",
         {{65535, 65535}},
         5,
         {639, 479},
         {.elsewhere = false, .settlesAt = never, .moves = 1}},
        {"before the screen, held to it",
         {{-3, 0}},
         5,
         {0, 0},
         {.elsewhere = false, .settlesAt = never, .moves = 1}},
    };
    for (const auto& c : cases) {
        // Starting at 1000 makes `settlesAt` an absolute time: an event at 1000 settles at 1001,
        // whether judged at once or 0.25 seconds later. At exactly 1001 it has settled.
        TestSupport::FakeClock clock(1000);
        OwnPointer own(clock.function());
        // `moves` counts these calls, though just the last place is compared with the pointer,
        // after being held to the screen: 65535 becomes 639 across and 479 down, and -3 becomes 0.
        for (const PointerPlace& place : c.own)
            own.moved(place.x, place.y);
        clock.advance(c.after);
        EXPECT_EQ(own.judge(c.pointer, 640, 480), c.expected) << c.name;
    }
}
