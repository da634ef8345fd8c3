/*
 * Runs a table of event sequences through a backlog bounded at four and checks what comes out.
 * Small helpers build the events, so that a row reads as the input posted. Every row gets a fresh
 * backlog, pushes its events in order, then compares the drop count and the kept events.
 */
#include "x11/InputPostBacklog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quenmire::x11::InputPostBacklog;
using Event = InputPostBacklog::Event;
using Kind = Event::Kind;

Event key(int code, bool down) {
    return {Kind::key, down, code, 0};
}
Event button(int number, bool down) {
    return {Kind::button, down, number, 0};
}
// A move carries x where a key carries its code, and y in the unsigned last field, which keys and
// buttons leave at 0.
Event motion(int x, int y) {
    return {Kind::motion, false, x, static_cast<std::uint32_t>(y)};
}
Event remap(int code, std::uint32_t keysym) {
    return {Kind::remap, false, code, keysym};
}

// In the third row the press of 39 is the fifth event and the one drop counted; its release goes
// uncounted, while the releases of 56 and 50 stay because their presses were kept. In the last row
// four bindings after four key events make eight, so the ninth event is dropped.
TEST(InputPostBacklog, KeepsWhatWasPostedInOrderAndDropsOnlyPastItsBound) {
    struct Case {
        const char* what;
        std::vector<Event> posted;
        std::vector<Event> kept;
        std::size_t dropped;
    };
    // Bound 4 throughout.
    const std::vector<Case> cases{
        {"within the bound, all of it",
         {key(38, true), key(38, false), button(1, true), button(1, false)},
         {key(38, true), key(38, false), button(1, true), button(1, false)},
         0},
        {"a move after a move takes its place; one after a button stays",
         {motion(1, 1), motion(2, 2), button(1, true), motion(3, 3), motion(4, 4)},
         {motion(2, 2), button(1, true), motion(4, 4)},
         0},
        {"past the bound, presses go with their releases, other releases stay",
         {key(50, true), key(38, true), key(38, false), key(56, true), key(39, true), key(39, false),
          key(56, false), key(50, false)},
         {key(50, true), key(38, true), key(38, false), key(56, true), key(56, false), key(50, false)},
         1},
        {"past the bound, moves and button presses are dropped and counted",
         {key(38, true), key(38, false), key(39, true), key(39, false), motion(5, 5), button(3, true),
          button(3, false)},
         {key(38, true), key(38, false), key(39, true), key(39, false)},
         2},
        {"bindings stay past the bound, up to twice it",
         {key(38, true), key(38, false), key(39, true), key(39, false), remap(200, 0x20ac), remap(200, 0),
          remap(201, 0x20ac), remap(201, 0), remap(202, 0)},
         {key(38, true), key(38, false), key(39, true), key(39, false), remap(200, 0x20ac), remap(200, 0),
          remap(201, 0x20ac), remap(201, 0)},
         1},
    };
    for (const Case& c : cases) {
        InputPostBacklog backlog(4);
        for (const Event& event : c.posted)
            backlog.push(event);
        EXPECT_EQ(backlog.takeDropped(), c.dropped) << c.what;
        EXPECT_EQ(backlog.take(), c.kept) << c.what;
        // Reading must also empty the backlog and reset the count, so a second read finds nothing.
        EXPECT_TRUE(backlog.take().empty()) << c.what;
        EXPECT_EQ(backlog.takeDropped(), 0u) << c.what;
    }
}

} // namespace
