/*
 * Drives the rules that decide whether a dark or saved display is woken for remote viewers, with
 * times passed in as plain seconds so no clock is needed. DisplayWakePolicy holds the viewer count
 * and the recent dark wakes. LockedWhileLit remembers the lock state last seen with the display
 * lit, and puts its own conditions in front of the policy it is handed. The last test covers the
 * status texts both sides rely on.
 */
#include "unwired/DisplayWakePolicy.h"

#include <gtest/gtest.h>

using namespace quenmire::unwired;

namespace quenmire::unwired {
namespace {

TEST(DisplayWakePolicy, WakesForArrivingViewersAtMostOnceASecond) {
    struct Step {
        int viewers;
        double at;
        bool wake;
        int stored;
    };
    // The second is counted from the last wake, not the last arrival: 10.5 is refused, yet 11
    // wakes because it is one second after 10. A falling count does not wake or start a new
    // second, so 30.2 wakes just after the drop at 30. A negative count is stored as 0.
    DisplayWakePolicy policy(true);
    for (Step step : {Step{1, 10, true, 1},
                      {2, 10.5, false, 2},
                      {3, 11, true, 3},
                      {1, 20, false, 1},
                      {-4, 30, false, 0},
                      {1, 30.2, true, 1}}) {
        EXPECT_EQ(policy.viewersChanged(step.viewers, step.at), step.wake)
            << step.viewers << " at " << step.at;
        EXPECT_EQ(policy.viewers, step.stored);
    }
}

TEST(DisplayWakePolicy, WakesADarkLockScreenThreeTimesInFiveMinutes) {
    DisplayWakePolicy policy(true);
    policy.viewersChanged(1, 0);
    for (double at : {0.0, 100.0, 200.0})
        EXPECT_TRUE(policy.displayWentDark(at, true));
    // At 299 the wakes at 0, 100 and 200 are all under 300 seconds old, so the limit holds. At 300
    // the first is exactly 300 old and drops out, making room. The refusal at 299 is not recorded,
    // or it would show in the list below.
    EXPECT_FALSE(policy.displayWentDark(299, true));
    EXPECT_TRUE(policy.displayWentDark(300, true));
    EXPECT_EQ(policy.darkWakes, (std::vector<double>{100, 200, 300}));
}

TEST(DisplayWakePolicy, LeavesTheWindowAloneWhenItDoesNotWake) {
    struct Case {
        bool wakesWhenDark;
        int viewers;
        bool locked;
    };
    // Each case breaks one condition: the setting, the lock, or having a viewer.
    for (Case c : {Case{false, 1, true}, {true, 1, false}, {true, 0, true}}) {
        DisplayWakePolicy policy(c.wakesWhenDark);
        policy.viewersChanged(c.viewers, 0);
        // Comparing whole copies shows that a refusal spends none of the three wakes.
        DisplayWakePolicy before = policy;
        EXPECT_FALSE(policy.displayWentDark(5, c.locked));
        EXPECT_EQ(policy, before);
    }
}

TEST(DisplayWakePolicy, ResetKeepsOnlyWhetherItWakesWhenDark) {
    DisplayWakePolicy policy(false);
    policy.viewersChanged(2, 4);
    policy.darkWakes = {1, 2};
    policy.reset();
    // Equality with a newly built policy covers the viewer count and the dark wakes together.
    EXPECT_EQ(policy, DisplayWakePolicy(false));
}

TEST(DisplayWakePolicy, SettleWaitIsClampedToOneSecond) {
    struct Case {
        std::optional<double> darkSince;
        double expected;
    };
    const double now = 50;
    // The wait is one second less the time already dark, held between 0 and 1. Dark since 49.75
    // leaves 0.75, since 45 gives -4 and so 0, and a start in the future at 55 gives 6 and so 1.
    // With no dark time there is nothing to wait for.
    for (Case c : {Case{std::nullopt, 0}, {now, 1.0}, {now - 0.25, 0.75}, {now - 5, 0}, {now + 5, 1.0}}) {
        EXPECT_DOUBLE_EQ(DisplayWakePolicy::settleWait(c.darkSince, now), c.expected);
    }
}

TEST(DisplayWakePolicy, WakesByInputWhileTheSaverRunsElseByTheIdleTimer) {
    using Wake = DisplayWakePolicy::Wake;
    EXPECT_EQ(DisplayWakePolicy::wake(DisplayStatus::on, true), Wake::input);
    EXPECT_EQ(DisplayWakePolicy::wake(DisplayStatus::on, false), std::nullopt);
    // An unknown status is woken like a dark one, although isDark() does not count it as dark.
    for (DisplayStatus status : {DisplayStatus::off, DisplayStatus::dimmed, DisplayStatus::unknown}) {
        EXPECT_EQ(DisplayWakePolicy::wake(status, false), Wake::resetIdleTimer);
    }
}

TEST(LockedWhileLit, WordsEachDecision) {
    struct Case {
        std::optional<bool> lockedWhileLit;
        std::optional<bool> locked;
        bool wakesWhenDark;
        int viewers;
        bool wake;
        std::string line;
    };
    // Each refusal differs from the last, waking row in a single input, so its line names exactly
    // the condition that failed.
    const Case cases[] = {
        {true, std::nullopt, true, 1, false,
         "left the display dark: could not tell whether the session is locked"},
        {true, false, true, 1, false, "left the display dark: the session is unlocked"},
        {std::nullopt, true, true, 1, false,
         "left the display dark: it has not been seen lit at the lock screen"},
        {false, true, true, 1, false, "left the display dark: the session was locked only as it went dark"},
        {true, true, false, 1, false,
         "left the display dark: this computer does not wake a lock screen gone dark"},
        {true, true, true, 0, false, "left the display dark: nobody is watching"},
        {true, true, true, 1, true, "woke the display: it went dark at the lock screen while watched"},
    };
    for (const Case& c : cases) {
        LockedWhileLit seen;
        seen.displayLit(c.lockedWhileLit);
        DisplayWakePolicy policy(c.wakesWhenDark);
        policy.viewersChanged(c.viewers, 0);
        auto decision = seen.displayWentDark(7, c.locked, policy);
        EXPECT_EQ(decision, (LockedWhileLit::Decision{c.wake, c.line}));
        // A wake is recorded in the caller's policy; a refusal must leave its list empty.
        EXPECT_EQ(policy.darkWakes.size(), c.wake ? 1u : 0u) << c.line;
    }
}

TEST(LockedWhileLit, LeavesItDarkOnceWokenThreeTimes) {
    LockedWhileLit seen;
    seen.displayLit(true);
    DisplayWakePolicy policy(true);
    policy.viewersChanged(1, 0);
    for (double at : {1.0, 2.0, 3.0})
        EXPECT_TRUE(seen.displayWentDark(at, true, policy).wake);
    // The lit lock screen was reported once and still counts after three wakes, so the limit alone
    // refuses here.
    EXPECT_EQ(seen.displayWentDark(4, true, policy),
              (LockedWhileLit::Decision{false,
                                        "left the display dark: woken three times in five minutes already"}));
}

TEST(DisplayStatus, ReadsExactlyItsFourTexts) {
    for (DisplayStatus status :
         {DisplayStatus::off, DisplayStatus::on, DisplayStatus::dimmed, DisplayStatus::unknown}) {
        EXPECT_EQ(displayStatus(text(status)), status);
    }
    // Matching is exact: case and a trailing space both count.
    for (const char* other : {"", "On", "asleep", "off "})
        EXPECT_EQ(displayStatus(other), std::nullopt) << other;
    EXPECT_TRUE(isDark(DisplayStatus::off));
    EXPECT_TRUE(isDark(DisplayStatus::dimmed));
    EXPECT_FALSE(isDark(DisplayStatus::unknown));
}

} // namespace
} // namespace quenmire::unwired
