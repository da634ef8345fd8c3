/*
 * Checks the functions that read display, lock and power assertion records and word what they
 * find. Some match or search timed events, taking times in seconds and giving lags in whole
 * milliseconds; others parse an assertion listing into AssertionHolder values, which othersLive
 * can then put into a phrase. The resulting texts are compared in full, so a change of wording
 * fails here too.
 */
#include "editions/macos/MacWakeReadings.h"

#include <gtest/gtest.h>

#include <climits>

using namespace quenmire::macos;

namespace quenmire::macos {
namespace {

using namespace MacWakeReadings;

TEST(MacWakeReadings, PairsEachChangeWithTheClosestEvent) {
    struct Case {
        std::vector<DisplayEvent> changes, events;
        Pairing expected;
    };
    // A lag is the event's time minus the change's, and both must carry the same flag. In the
    // first row 10.2 pairs with 10.0 for 200 ms; 10.1 has the other flag and 13.5 comes 3.5
    // seconds later, so 2 stay unpaired. In the second, 0.9 lies within reach of both changes but
    // goes to the closer one, 1.0. The third shows that lags come out sorted, not in the order of
    // the changes.
    const Case cases[] = {
        {{{10.0, true}}, {{10.2, true}, {10.1, false}, {13.5, true}}, {{200}, 2}},
        {{{0.0, true}, {1.0, true}}, {{0.9, true}}, {{-100}, 0}},
        {{{5.0, false}, {8.0, false}}, {{5.25, false}, {7.75, false}}, {{-250, 250}, 0}},
        // Outside -0.5 to 3 seconds, both ends excluded.
        {{{0.0, true}}, {{-0.5, true}, {3.0, true}}, {{}, 2}},
        {{}, {}, {{}, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pair(c.changes, c.events), c.expected);
}

TEST(MacWakeReadings, WordsLags) {
    struct Case {
        std::vector<int> lags;
        std::string text;
    };
    // Negative lags read as before, zero as after. Ends of different sign each get their own unit
    // and word; ends of one sign share them, and before the change the larger magnitude comes
    // first. The lags need not be sorted: 10, 30, 20 gives 10 to 30.
    const Case cases[] = {
        {{}, ""},
        {{-120, 40}, " (120 ms before to 40 ms after)"},
        {{-300, -100}, " (300 to 100 ms before)"},
        {{7}, " (7 ms after)"},
        {{0, 0}, " (0 ms after)"},
        {{-5, -5}, " (5 ms before)"},
        {{10, 30, 20}, " (10 to 30 ms after)"},
        // The most negative lag still reads as its magnitude.
        {{INT_MIN, 0}, " (2147483648 ms before to 0 ms after)"},
        {{INT_MIN}, " (2147483648 ms before)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spread(c.lags), c.text);
    EXPECT_EQ(unpaired(0), "");
    EXPECT_EQ(unpaired(2), ", and 2 more matched no change");
}

TEST(MacWakeReadings, SettleReading) {
    using Texts = std::vector<std::string>;
    struct Case {
        Texts atOnce, afterSettle, neither, late;
        std::string text;
    };
    // Any entry in afterSettle means keeping the settle, and atOnce then goes unmentioned, as in
    // the first row. Otherwise atOnce makes the settle unneeded for its entries, and for the whole
    // Mac only if neither and late are empty too. Where atOnce is empty as well, no verdict is
    // given.
    const Case cases[] = {
        {{"local"}, {"remote"}, {}, {}, "keep the settle: remote held only after it"},
        {{}, {"remote"}, {"local"}, {}, "keep the settle: remote held only after it; local held neither way"},
        {{"local"},
         {},
         {"remote"},
         {},
         "the settle is not needed for local; remote held neither way, so the settle did not help it"},
        {{}, {}, {"local", "remote"}, {}, "no word on the settle: local and remote held neither way"},
        {{"local"},
         {},
         {},
         {"remote"},
         "the settle is not needed for local; remote was not declared at once, which says nothing of "
         "declaring at "
         "once"},
        {{"local", "remote"}, {}, {}, {}, "the settle is not needed on this Mac"},
        {{}, {}, {}, {}, "no word on the settle"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settleReading(c.atOnce, c.afterSettle, c.neither, c.late), c.text);
}

TEST(MacWakeReadings, FirstAsleepExcludesItsEndFirstLockIncludesIt) {
    std::vector<DisplayEvent> events{{1, false}, {2, true}, {3, true}};
    // Both searches leave out their start: the event at 2 is not found from 2, nor the lock at 3
    // from 3. A LockEvent without a value is passed over like an unlocked one.
    EXPECT_EQ(firstAsleep(1, 3, events), 2.0);
    EXPECT_EQ(firstAsleep(2, 3, events), std::nullopt);
    std::vector<LockEvent> timeline{{1, std::nullopt}, {2, false}, {3, true}, {4, true}};
    EXPECT_EQ(firstLock(0, 3, timeline), 3.0);
    EXPECT_EQ(firstLock(3, 4, timeline), 4.0);
    EXPECT_EQ(firstLock(0, 2.9, timeline), std::nullopt);
}

TEST(MacWakeReadings, LockAtOff) {
    const std::vector<LockEvent> timeline{{10.5, false}, {11.3, true}, {30.0, true}};
    // A sleep counts only if its third field is false. True and nullopt are both left out, and
    // here that leaves no sleep to measure.
    EXPECT_EQ(lockAtOff({{10, 11, true, std::nullopt}, {20, 21, std::nullopt, std::nullopt}}, timeline, 40),
              "not measured: the screen was locked before every sleep");
    EXPECT_EQ(lockAtOff({}, timeline, 40), "not measured: the screen was locked before every sleep");
    // Locked 300 ms after reading asleep; the second sleep is searched up
    // to its waking and is not locked; the third, never woken, up to the end.
    EXPECT_EQ(
        lockAtOff({{10, 11, false, 12}, {20, 21, false, 25.3}, {26, 27, false, std::nullopt}}, timeline, 40),
        "turning the display off locked the session 2 of 3 times it was unlocked (300 ms after, 3000 ms "
        "after "
        "it read asleep); the other times it was not locked before the run lit the display again (dark 4.3 s "
        "at most)");
    // A sleep without a waking is measured up to the last argument: 40.04 - 32 = 8.04 seconds,
    // shown as 8.0. Darkness runs from the second time of a sleep, as the 4.3 above does, being
    // 25.3 - 21.
    EXPECT_EQ(
        lockAtOff({{31, 32, false, std::nullopt}}, timeline, 40.04),
        "turning the display off locked the session 0 of 1 times it was unlocked; the other times it was not "
        "locked before the run lit the display again (dark 8.0 s at most)");
}

TEST(MacWakeReadings, ReadsHoldersOfOneTypeFromTheOwnersSection) {
    const std::string listing =
        "Assertion status system-wide:\n"
        "   PreventUserIdleSystemSleep     1\n"
        "Listed by owning process:\n"
        "   pid 88(powerd): [0x0000000a00000123] 00:01:02 PreventUserIdleSystemSleep named: \"Powerd - "
        "sleep\"\n"
        "\n"
        "\tpid 412(coreaudiod): [0x00000001] 00:00:09 PreventUserIdleSystemSleep named: \"audio\"\n"
        "   pid 99(other): [0x2] 00:00:01 UserIsActive named: \"x\"\n"
        "   not a holder line\n"
        "Kernel Assertions: 0x4=USB\n"
        "   pid 7(after): [0x3] 00:00:01 PreventUserIdleSystemSleep named: \"outside\"\n"
        "Listed by owning process:\n"
        "   pid 8(again): [0x4] 01:00:00 PreventUserIdleSystemSleep plain\n";
    // The "Kernel Assertions" line closes the section, so pid 7 is left out, and a second heading
    // opens it again for pid 8. A blank line does not close it, since pid 412 follows one. pid 99
    // drops out for its type.
    EXPECT_EQ(holders("PreventUserIdleSystemSleep", listing),
              (std::vector<AssertionHolder>{
                  {88, "powerd", "00:01:02", "PreventUserIdleSystemSleep", "Powerd - sleep"},
                  {412, "coreaudiod", "00:00:09", "PreventUserIdleSystemSleep", "audio"},
                  {8, "again", "01:00:00", "PreventUserIdleSystemSleep", "plain"}}));
    // The line itself would parse, but no heading comes before it.
    EXPECT_EQ(holders("PreventUserIdleSystemSleep", "   pid 1(a): [0] 0 PreventUserIdleSystemSleep x\n"),
              std::vector<AssertionHolder>{});
}

TEST(MacWakeReadings, ReadsOneHolderLine) {
    struct Case {
        std::string line;
        std::optional<AssertionHolder> expected;
    };
    // "named:" and one pair of quotes are taken off the name, while a lone quote is kept as it is.
    // The pid may be negative but must be a plain number within range. The name is required, so
    // the line that ends at T is refused.
    const Case cases[] = {
        {"  pid 5(a b): [1] 00:00:01  T   named:   \"quoted name\"  ",
         AssertionHolder{5, "a b", "00:00:01", "T", "quoted name"}},
        {"pid -3(p): [x] age T two words", AssertionHolder{-3, "p", "age", "T", "two words"}},
        {"pid 5(p): [x] age T \"", AssertionHolder{5, "p", "age", "T", "\""}},
        {"pid 5(p): [x] age T", std::nullopt},
        {"pid 5): [x] (p age T name", std::nullopt},
        {"pid (p): [x] age T name", std::nullopt},
        {"pid 5x(p): [x] age T name", std::nullopt},
        {"pid 99999999999(p): [x] age T name", std::nullopt},
        {"pid 5(p): [x age T name", std::nullopt},
        {"process 5(p): [x] age T name", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(holder(c.line), c.expected) << c.line;
}

TEST(MacWakeReadings, OthersLive) {
    const std::string type = "PreventUserIdleDisplaySleep";
    // A listing that could not be read is worded apart from one that holds nothing but the
    // caller's own pid, given as the last argument.
    EXPECT_EQ(othersLive(std::nullopt, type, 1), "the other PreventUserIdleDisplaySleep assertions not read");
    EXPECT_EQ(othersLive(std::vector<AssertionHolder>{{1, "me", "0", type, "mine"}}, type, 1),
              "with no other PreventUserIdleDisplaySleep live");
    // Two letters over the limit: the name is cut to 48 and gets three dots.
    std::string longName(50, 'n');
    EXPECT_EQ(
        othersLive(std::vector<AssertionHolder>{{1, "me", "0", type, "mine"},
                                                {2, "a", "00:00:01", type, "short"},
                                                {3, "b", "00:00:02", type, longName}},
                   type, 1),
        "with 2 other PreventUserIdleDisplaySleep live (a pid 2, 00:00:01, \"short\"; b pid 3, 00:00:02, \"" +
            std::string(48, 'n') + "...\")");
}

TEST(InputCounts, RisesModulo32BitsBeyondTheirAllowance) {
    InputCounts earlier({{"keys", 5}, {"clicks", 10}, {"moves", 4294967295u}, {"scrolls", 1}, {"gone", 3}});
    InputCounts later({{"keys", 3}, {"clicks", 12}, {"moves", 1}, {"scrolls", 1}, {"new", 9}});
    // Counts wrap at 32 bits, so moves going from 4294967295 to 1 is a rise of 2, and keys going
    // from 5 to 3 reads as 4294967294, not as a fall. Names found on one side only, "gone" and
    // "new", are left out, and so is scrolls, which did not rise.
    EXPECT_EQ(later.rises(earlier, {}),
              (std::vector<std::string>{"clicks +2", "keys +4294967294", "moves +2"}));
    // The allowance comes off the rise: clicks has 2 - 2 = 0 left and is dropped, moves keeps 1.
    // For scrolls the allowance of 5 exceeds the rise of 0, and the difference must not wrap into
    // a huge count.
    EXPECT_EQ(later.rises(earlier, {{"clicks", 2}, {"moves", 1}, {"scrolls", 5}}),
              (std::vector<std::string>{"keys +4294967294", "moves +1"}));
    EXPECT_TRUE(InputCounts().allZero());
    EXPECT_TRUE(InputCounts({{"a", 0}, {"b", 0}}).allZero());
    EXPECT_FALSE(later.allZero());
}

} // namespace
} // namespace quenmire::macos
