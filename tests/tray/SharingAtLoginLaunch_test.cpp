/*
 * Checks the decision a starting server makes from its role, the other copies running and the
 * saved record of the run before. lastRun turns that record and the current time into an unclean
 * flag and a count of quick crashes in a row. decide chooses a Launch from them, and
 * savedAtRunStart puts the count and the start time back into the record for the next launch to
 * judge. One test runs this whole cycle seven times; the others call single functions with fixed
 * inputs.
 */
#include "tray/SharingAtLoginLaunch.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quenmire::tray;
using namespace quenmire::tray::SharingAtLogin;
using namespace quenmire::rfb;

const Choices recommended = Choices::recommended();
// Times are in seconds. Many cases use this value both as the stored launch time and as now, so no
// time has gone by and the crash counts as quick.
constexpr double launchedAt = 1765000000;

// A run that never ended in order, with sharing and start at login both on so that decide gets as
// far as the crash count. The count is the one stored before this launch is judged: crashed(4)
// relaunched at once gives a LastRun of 5.
Saved crashed(int quickCrashes, std::optional<double> lastLaunch = launchedAt) {
    return Saved{.sharingWanted = true,
                 .startAtLogin = true,
                 .runUnfinished = true,
                 .lastLaunch = lastLaunch,
                 .quickCrashes = quickCrashes};
}

// The value is compared as it stands. Another case or a trailing space gives the role person, just
// like a missing variable.
TEST(SharingAtLoginRole, OnlyTheExactAgentValueMeansTheAgent) {
    EXPECT_EQ(role({{"QUENMIRE_SERVER_LAUNCHED_BY", "agent"}}), Role::agent);
    for (const char* value : {"Agent", "agent ", "", "person"}) {
        EXPECT_EQ(role({{"QUENMIRE_SERVER_LAUNCHED_BY", value}}), Role::person) << value;
    }
    EXPECT_EQ(role({}), Role::person);
}

TEST(SharingAtLoginCrashPacing, PausesAfterQuickCrashes) {
    // The count picks the pause, and from 4 on the last pause repeats. Counts of 5 and more still
    // get 120 here, because stopping is left to decide.
    const std::vector<std::pair<int, double>> cases{{-3, 0}, {0, 0},   {1, 0},   {2, 30},
                                                    {3, 60}, {4, 120}, {5, 120}, {9, 120}};
    for (auto [crashes, pause] : cases)
        EXPECT_EQ(recommended.crashPacing.pause(crashes), pause) << crashes;
    // With an empty list there is no last pause to repeat, so the answer has to be 0.
    EXPECT_EQ(CrashPacing{.pauses = {}}.pause(3), 0);
    EXPECT_EQ(recommended.crashPacing.giveUpAfter, 5);
}

TEST(SharingAtLoginLastRun, WhatCountsAsAQuickCrash) {
    struct Case {
        const char* name;
        Saved saved;
        double now;
        LastRun expected;
    };
    // A crash is quick when less than 300 s plus the pause for the stored count have passed since
    // lastLaunch. With 2 stored the pause is 30, so 329 s makes the count 3 and 330 s resets it to
    // 0; with 4 the pause is 120 and the limit 420. From 5 on the elapsed time no longer matters.
    // A missing start time, a now before it and a NaN now all count as quick.
    const std::vector<Case> cases{
        {"a run that ended in order clears the count", Saved{.quickCrashes = 7}, launchedAt, {false, 0}},
        {"no start time", crashed(0, std::nullopt), launchedAt, {true, 1}},
        {"relaunched at once", crashed(0), launchedAt, {true, 1}},
        {"just under 300 s", crashed(0), launchedAt + 299.9, {true, 1}},
        {"300 s is long enough", crashed(0), launchedAt + 300, {true, 0}},
        {"with 2, 329 s is quick", crashed(2), launchedAt + 329, {true, 3}},
        {"with 2, 330 s is not", crashed(2), launchedAt + 330, {true, 0}},
        {"with 4, 419 s is quick", crashed(4), launchedAt + 419, {true, 5}},
        {"with 4, 420 s is not", crashed(4), launchedAt + 420, {true, 0}},
        {"given up: any time counts", crashed(5), launchedAt + 86400, {true, 6}},
        {"the clock went back", crashed(1), launchedAt - 1, {true, 2}},
        {"now is not a number", crashed(1), std::numeric_limits<double>::quiet_NaN(), {true, 2}},
        {"the count stops at 1000", crashed(999), launchedAt, {true, 1000}},
        {"from 1000 it stays 1000", crashed(1000), launchedAt, {true, 1000}},
        {"a negative count counts from 0", crashed(-4), launchedAt, {true, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastRun(c.saved, c.now, recommended), c.expected) << c.name;
}

TEST(SharingAtLoginLastRun, TheAgentsRelaunchesArePacedAndThenGiveUp) {
    // Each launch comes at once after the last one crashed.
    Saved saved{.sharingWanted = true, .startAtLogin = true};
    std::vector<Launch> launches;
    double now = launchedAt;
    for (int launch = 0; launch < 7; ++launch) {
        Launch decision = decide(Role::agent, 0, false, false, saved, now, recommended);
        launches.push_back(decision);
        // The dereference needs a decision that carries a LastRun. stopAfterCrashes does, so the
        // count goes on from 5 to 6 after giving up. Without this step each pass would judge the
        // first record again.
        saved = savedAtRunStart(saved, *decision.lastRun(), now);
        now += 1;
    }
    EXPECT_EQ(launches, (std::vector<Launch>{
                            Launch::resume(0, {false, 0}),
                            Launch::resume(0, {true, 1}),
                            Launch::resume(30, {true, 2}),
                            Launch::resume(60, {true, 3}),
                            Launch::resume(120, {true, 4}),
                            Launch::stopAfterCrashes({true, 5}),
                            Launch::stopAfterCrashes({true, 6}),
                        }));
}

TEST(SharingAtLoginLaunch, TheNineRows) {
    struct Case {
        const char* row;
        Role role;
        int otherCopies;
        // Decides what the agent does about another copy: false hands over, true ends in
        // anotherCopyRunning.
        bool waited;
        // With start at login off, true makes the agent hand over where false makes it unregister.
        bool again;
        Saved saved;
        Launch expected;
    };
    const Saved wanted{.sharingWanted = true, .startAtLogin = true};
    const Saved unwanted{.startAtLogin = true};
    const Saved offAtLogin{.sharingWanted = true};
    // The rows also fix the order of the checks. Start at login being off wins over three other
    // copies, and sharing not wanted wins over giving up, so a stored 5 gives stayOff({true, 6}).
    // The agent's pause follows the new count: crashed(2) becomes 3 and waits 60, not 30. A person
    // gets a pause of 0 even at counts that stop the agent.
    const std::vector<Case> cases{
        {"person, another copy", Role::person, 1, false, false, wanted, Launch::showOtherCopyAndExit()},
        {"person, sharing wanted, never paced", Role::person, 0, false, false, crashed(4),
         Launch::resume(0, {true, 5})},
        {"person, sharing wanted after giving up", Role::person, 0, false, false, crashed(5),
         Launch::resume(0, {true, 6})},
        {"person, otherwise", Role::person, 0, false, false, Saved{}, Launch::stayOff({false, 0})},
        {"agent, start at login off", Role::agent, 3, true, false, offAtLogin, Launch::unregisterAndExit()},
        {"agent, start at login off but set up", Role::agent, 1, false, true, offAtLogin, Launch::handOver()},
        {"agent, copies after waiting", Role::agent, 1, true, false, wanted, Launch::anotherCopyRunning()},
        {"agent, copies", Role::agent, 2, false, false, wanted, Launch::handOver()},
        {"agent, sharing not wanted", Role::agent, 0, false, false,
         Saved{.startAtLogin = true, .runUnfinished = true, .lastLaunch = launchedAt, .quickCrashes = 5},
         Launch::stayOff({true, 6})},
        {"agent, given up", Role::agent, 0, false, false, crashed(4), Launch::stopAfterCrashes({true, 5})},
        {"agent, resume after the pause", Role::agent, 0, false, false, crashed(2),
         Launch::resume(60, {true, 3})},
        {"agent, clean run", Role::agent, 0, false, false, unwanted, Launch::stayOff({false, 0})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide(c.role, c.otherCopies, c.waited, c.again, c.saved, launchedAt, recommended),
                  c.expected)
            << c.row;
    }
}

TEST(SharingAtLoginLaunch, LastRunOnlyForTheRunningDecisions) {
    EXPECT_EQ(Launch::stayOff({true, 2}).lastRun(), (LastRun{true, 2}));
    EXPECT_EQ(Launch::resume(30, {true, 2}).lastRun(), (LastRun{true, 2}));
    // handOver has no LastRun, so a caller must not dereference the result without knowing the
    // kind of decision.
    EXPECT_EQ(Launch::handOver().lastRun(), std::nullopt);
}

TEST(SharingAtLoginLaunch, AtRunStartTheRecordIsMarkedAndOnlyThat) {
    Saved found{.sharingWanted = true, .registeredBuild = "41", .registeredPath = "/opt/q"};
    Saved marked = savedAtRunStart(found, {true, 3}, launchedAt);
    // Starting from a copy of found makes the comparison fail if any field besides these three
    // changes, such as the registered build or path.
    Saved expected = found;
    expected.runUnfinished = true;
    expected.lastLaunch = launchedAt;
    expected.quickCrashes = 3;
    EXPECT_EQ(marked, expected);
}

TEST(SharingAtLoginLaunch, NoFreeWrongPasswordsAfterAnUncleanExit) {
    EXPECT_EQ(throttlePolicy({false, 0}, recommended), AuthThrottle::Policy::standard);
    EXPECT_EQ(throttlePolicy({false, 0}, recommended).allowance, 5);
    // The unclean flag alone takes the allowance away. A count of 0, left by a crash after a long
    // run, gets the same strict policy as 6.
    for (int crashes : {0, 1, 6}) {
        auto policy = throttlePolicy({true, crashes}, recommended);
        EXPECT_EQ(
            policy,
            (AuthThrottle::Policy{
                .allowance = 0, .baseDelay = 2, .maxDelay = 600, .quietPeriod = 86400, .maxSources = 4096}));
    }
}

TEST(SharingAtLoginLaunch, APersonsCopyHandsOverOnlyToAnotherCopy) {
    EXPECT_TRUE(handsOver(Role::person, 1));
    EXPECT_FALSE(handsOver(Role::person, 0));
    EXPECT_FALSE(handsOver(Role::agent, 1));
}

} // namespace
