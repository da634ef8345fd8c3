/*
 * Launches the controller as a person's copy or as the start-at-login agent and checks the
 * decision it takes and what follows from it. What the decision rests on, the stored settings and
 * the number of other copies, is put into the harness before launch. Later events are driven by
 * advance, which moves the harness's clock through hand-over requests, polls and retry pauses. Two
 * stages are told apart throughout: being set up, when the tray item exists, and the run having
 * begun, when it is marked unfinished in the settings. A copy waiting behind another is set up
 * without having begun its run.
 */
#include "ControllerHarness.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace ControllerTesting;
using quenmire::tray::SharingAtLogin::Problem;
using PasswordState = quenmire::password::SavedPasswordState;
using quenmire::tray::StartupIdentity;

TEST(LaunchDriver, CarriesOutEachDecision) {
    struct Case {
        const char* name;
        Role role;
        int otherCopies;
        Saved saved;
        // Empty lets the unregistering succeed; a value is the failure it answers with.
        std::optional<AgentFailure> unregisterFails;
        std::vector<std::string> lines;
        int exits;
        int showPanels;
        bool setUp;
        bool runBegan;
    };
    // The harness's wall clock reads this same time, as the saved launch time in a later test
    // shows, so stored launches can be placed some seconds before it.
    const double now = 1'800'000'000;
    // The last row shows the crash count: the stored run began 10 seconds ago, was left unfinished
    // and had 5 quick crashes before it, so this launch counts a sixth and holds instead of
    // sharing again.
    const std::vector<Case> cases{
        {"a second copy by a person shows the first and exits",
         Role::person,
         1,
         {},
         std::nullopt,
         {"launched as the app: showOtherCopyAndExit"},
         1,
         1,
         false,
         false},
        {"the agent with start at login off unregisters and exits",
         Role::agent,
         0,
         {},
         std::nullopt,
         {"launched as the start-at-login copy: unregisterAndExit"},
         1,
         0,
         false,
         false},
        {"a failed unregistering is logged and the copy exits all the same",
         Role::agent,
         0,
         {},
         AgentFailure::fileError(EACCES),
         {"launched as the start-at-login copy: unregisterAndExit",
          "unregistering at launch failed: fileError(errno: 13, \"Permission denied\")"},
         1,
         0,
         false,
         false},
        {"a person's launch with sharing off runs",
         Role::person,
         0,
         {},
         std::nullopt,
         {"launched as the app: stayOff(quenmire.tray.SharingAtLogin.LastRun(uncleanExit: false, "
          "quickCrashes: 0))",
          "the start-at-login entry at launch: notRegistered, so nothingToDo"},
         0,
         0,
         true,
         true},
        {"the agent after too many quick crashes runs and holds",
         Role::agent,
         0,
         unfinishedRun(now - 10, 5),
         std::nullopt,
         {"launched as the start-at-login copy: stopAfterCrashes(quenmire.tray.SharingAtLogin.LastRun("
          "uncleanExit: true, quickCrashes: 6))",
          "sharing again: attention(quenmire.tray.SharingAtLogin.Problem.stoppedAfterCrashes(6))"},
         0,
         0,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Only values that are set are stored, so a default Saved leaves those keys absent, as on
        // a first launch.
        for (const auto& [key, value] : c.saved.pairs())
            if (value) h.stored[key] = *value;
        h.copies->others = c.otherCopies;
        h.agent->unregisterAnswer = c.unregisterFails;
        h.launch(c.role);

        for (const auto& line : c.lines)
            EXPECT_TRUE(h.log->has(line)) << line;
        // A find from the back limited to position 0 matches only at the start, which makes this a
        // prefix test that leaves the rest of the line open.
        EXPECT_EQ(h.log->lines.front().rfind("Quenmire Server ", 0), 0u) << "the start line comes first";
        EXPECT_EQ(h.exits, c.exits);
        // The vector holds the copy's own identity showPanels times, so both the number of
        // requests and the identity sent with them are compared.
        EXPECT_EQ(h.copies->showPanels, std::vector<StartupIdentity>(c.showPanels, h.identity));
        EXPECT_EQ(h.controller->isSetUp(), c.setUp);
        EXPECT_EQ(h.item != nullptr, c.setUp) << "the tray item exists once set up";
        EXPECT_EQ(h.controller->runBegan(), c.runBegan);
        if (!c.runBegan) {
            EXPECT_TRUE(h.savedHistory.empty()) << "a copy that exits writes no settings";
        }
    }
}

TEST(LaunchDriver, TheAgentAsksTheOtherCopyToHandOverEveryFifthOfASecond) {
    Harness h;
    // Start at login has to be on, or the agent would unregister and exit instead of asking for
    // the hand-over.
    h.stored[Saved::Key::startAtLogin] = {true};
    h.copies->others = 1;
    // Taken before the launch, because the first request is expected at once, at offset 0.
    const double began = h.uptime.now();
    h.launch(Role::agent);
    ASSERT_TRUE(h.log->has("launched as the start-at-login copy: handOver"));

    h.advance(1.0);
    // The other copy goes away between two requests, and a further 0.2 seconds is enough for the
    // next round to notice.
    h.copies->others = 0;
    h.advance(0.2);

    // Offsets 0, 0.2, 0.4, 0.6 and 0.8 must be there. A further one near 1.0 is allowed, so the
    // count is a lower bound.
    ASSERT_GE(h.copies->handOvers.size(), 5u);
    // Each request is held against its own multiple of 0.2 from the start, so small delays that
    // add up from one to the next would show.
    for (std::size_t i = 0; i < h.copies->handOvers.size(); ++i)
        EXPECT_NEAR(h.copies->handOvers[i] - began, 0.2 * static_cast<double>(i), 1e-9);
    EXPECT_TRUE(h.log->has("launched as the start-at-login copy: stayOff(quenmire.tray.SharingAtLogin."
                           "LastRun(uncleanExit: false, quickCrashes: 0))"))
        << "with the other copy gone the decision is taken again";
    EXPECT_TRUE(h.controller->runBegan());
}

TEST(LaunchDriver, AfterTwelveSecondsTheAgentWaitsBehindTheOtherCopyUntilItEnds) {
    Harness h;
    h.stored[Saved::Key::startAtLogin] = {true};
    h.copies->others = 1;
    const double began = h.uptime.now();
    h.launch(Role::agent);

    // Just short of the twelve-second limit; the 0.3 seconds added below carry the clock to 12.2,
    // past it.
    h.advance(11.9);
    EXPECT_FALSE(h.controller->isSetUp());
    EXPECT_EQ(h.item, nullptr) << "no tray item while waiting for the hand-over";
    EXPECT_TRUE(h.savedHistory.empty()) << "nothing is saved while waiting for the hand-over";
    h.advance(0.3);

    ASSERT_TRUE(h.log->has("launched as the start-at-login copy: anotherCopyRunning"));
    EXPECT_LT(h.copies->handOvers.back() - began, 12.0);
    // One request every 0.2 seconds over 12 seconds makes 60, from offset 0 to 11.8.
    EXPECT_GE(h.copies->handOvers.size(), 60u);
    // The copy now has its tray item and can show the problem, but the run stays unbegun as long
    // as the other copy lives.
    EXPECT_TRUE(h.controller->isSetUp());
    EXPECT_FALSE(h.controller->runBegan());
    EXPECT_EQ(h.controller->state().resumeProblem(), Problem::anotherCopyRunning());
    EXPECT_TRUE(h.savedHistory.empty()) << "the run is not marked behind another copy";

    const std::size_t handOvers = h.copies->handOvers.size();
    // Several polls pass with the other copy still there, to show that time alone does not start
    // the run.
    h.advance(5);
    EXPECT_FALSE(h.controller->runBegan());
    h.copies->others = 0;
    h.advance(1);

    EXPECT_TRUE(h.controller->runBegan()) << "polled once a second, the decision is taken again";
    // The prefix search returns all matching lines, so a size of one also rules out a decision
    // taken twice.
    EXPECT_EQ(h.log->starting("launched as the start-at-login copy: stayOff").size(), 1u);
    EXPECT_EQ(h.copies->handOvers.size(), handOvers) << "no more hand-over requests";
    EXPECT_EQ(h.controller->state().resumeProblem(), std::nullopt);
}

TEST(LaunchDriver, ADecisionTakenAgainForgetsWhatReadsFoundAndMarksTheRunOnce) {
    Harness h;
    h.store->write("first-password");
    h.stored[Saved::Key::startAtLogin] = {true};
    h.copies->others = 1;
    h.launch(Role::agent);
    // Past the twelve-second limit, so the agent has stopped asking and waits behind the other
    // copy.
    h.advance(12.2);
    ASSERT_TRUE(h.log->has("launched as the start-at-login copy: anotherCopyRunning"));

    // The panel opened behind the other copy reads the password it saved.
    h.copies->onShowPanel({});
    h.settle();
    ASSERT_TRUE(h.item->shown);
    // The agent's launch does not read the password by itself, so this value came from opening the
    // panel.
    EXPECT_EQ(h.controller->state().password(), PasswordState::known("first-password"));

    // That copy changes the password and ends; this copy takes the decision
    // again and must not keep the password it read meanwhile.
    h.store->write("second-password");
    h.copies->others = 0;
    h.advance(1);

    ASSERT_TRUE(h.controller->runBegan());
    EXPECT_EQ(h.controller->state().password(), PasswordState::known("second-password"));
    // Taking the decision again keeps the tray item made the first time; a second one would leave
    // two in the tray.
    EXPECT_EQ(h.itemsMade, 1);
    // Later saves that still carry the unfinished flag would count as well, so a total of one also
    // means that nothing else was saved with it.
    int marks = 0;
    for (const auto& saved : h.savedHistory)
        marks += saved.runUnfinished ? 1 : 0;
    EXPECT_EQ(marks, 1) << "the run is marked once";
}

TEST(LaunchDriver, TheRunIsMarkedAndItsThrottleChosenByHowTheLastRunEnded) {
    struct Case {
        const char* name;
        Saved found;
        // Password guesses that are free of throttling in this run: 5 after a clean exit, 0 after
        // an unclean one, whether or not the crash was quick.
        int allowance;
        std::optional<std::string> uncleanLine;
        int quickCrashes;
    };
    const double now = 1'800'000'000;
    // runUnfinished keeps its default, which is what makes this last run a clean one.
    Saved ended;
    ended.startAtLogin = true;
    ended.lastLaunch = now - 5000;
    // A crash counts as quick by the age of the last launch. At 20 seconds the stored 0 becomes 1;
    // at 5000 seconds the stored 3 falls back to 0, although the run is still reported as unclean.
    const std::vector<Case> cases{
        {"after a clean exit", ended, 5, std::nullopt, 0},
        {"after a quick crash", unfinishedRun(now - 20, 0), 0,
         "the last run did not end cleanly (1 quick in a row): no free password guesses this run", 1},
        {"after a long run that crashed", unfinishedRun(now - 5000, 3), 0,
         "the last run did not end cleanly (0 quick in a row): no free password guesses this run", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        for (const auto& [key, value] : c.found.pairs())
            if (value) h.stored[key] = *value;
        h.launch(Role::person);

        ASSERT_TRUE(h.controller->runBegan());
        EXPECT_EQ(h.controller->throttle()->policy().allowance, c.allowance);
        if (c.uncleanLine) {
            EXPECT_TRUE(h.log->has(*c.uncleanLine));
        } else {
            EXPECT_TRUE(h.log->starting("the last run did not end cleanly").empty());
        }
        ASSERT_FALSE(h.savedHistory.empty());
        // The mark is built from the settings found, with three fields changed, so the comparison
        // also shows that marking the run leaves the others as they were.
        Saved mark = c.found;
        mark.runUnfinished = true;
        mark.lastLaunch = now;
        mark.quickCrashes = c.quickCrashes;
        EXPECT_EQ(h.savedHistory.front(), mark);
        // The order matters when the program dies early: a mark already flushed lets the next
        // launch see that this run did not end.
        EXPECT_EQ(h.flushesWhenItemMade, 1) << "the mark is written before the tray item exists";
    }
}

TEST(LaunchDriver, APersonsLaunchReadsThePasswordAndKeepsTheAgentCurrentTheAgentsDoesNeither) {
    struct Case {
        Role role;
        bool readsPassword;
        bool checksAgent;
    };
    for (const auto& c : {Case{Role::person, true, true}, Case{Role::agent, false, false}}) {
        SCOPED_TRACE(c.role == Role::person ? "person" : "agent");
        Harness h;
        h.store->write("secret");
        h.stored[Saved::Key::startAtLogin] = {true};
        h.launch(c.role);

        // Both sides are truth values, so the agent's row fails if the password is read, just as
        // the person's row fails if it is not.
        EXPECT_EQ(h.controller->state().password() == PasswordState::known("secret"), c.readsPassword);
        EXPECT_EQ(h.log->starting("the start-at-login entry at launch: ").size(), c.checksAgent ? 1u : 0u);
    }
}

TEST(LaunchDriver, ResumesAfterTheCrashPauseAndRetriesAFailingStartWithinAMinute) {
    Harness h;
    const double now = 1'800'000'000;
    h.store->write("secret");
    // Two quick crashes: the crash pacing pauses 30 seconds.
    for (const auto& [key, value] : unfinishedRun(now - 20, 1).pairs())
        if (value) h.stored[key] = *value;
    h.launch(Role::agent);
    ASSERT_TRUE(h.log->has("launched as the start-at-login copy: resume(after: 30.0, quenmire."
                           "tray.SharingAtLogin.LastRun(uncleanExit: true, quickCrashes: 2))"));
    EXPECT_TRUE(h.controller->state().resumeWaiting());

    // Start times are measured on the uptime clock, separate from the wall-clock times kept in the
    // settings.
    const double began = h.uptime.now();
    // Set before the pause is over, so that the first try already fails, and the later ones with
    // it.
    h.hostAnswer = HostFailure::listenerFailed("no network");
    // Far beyond the last expected try at 90 seconds, so a try too many would be recorded as well.
    h.advance(200);
    ASSERT_EQ(h.hosts.size(), 1u) << "one host serves every try";
    std::vector<double> startTimes;
    for (double at : h.host().startedAt)
        startTimes.push_back(at - began);

    // The 30-second crash pause, then waits of 5, 10, 15 and 30 seconds: 30, 35, 45, 60, 90. The
    // last try comes 60 seconds after the first, and its failure is the one reported.
    const std::vector<double> expected{30, 35, 45, 60, 90};
    ASSERT_EQ(startTimes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(startTimes[i], expected[i], 1e-6) << i;
    // startFailed takes over the host's failure, which is why the log line below names the problem
    // listenerFailed.
    EXPECT_EQ(h.controller->state().resumeProblem(),
              Problem::startFailed(HostFailure::listenerFailed("no network")));
    EXPECT_FALSE(h.controller->state().resumeWaiting());
    EXPECT_EQ(h.host().passwords.back(), std::optional<std::string>("secret"));
    EXPECT_TRUE(h.log->has(
        "sharing again: attention(quenmire.tray.SharingAtLogin.Problem.listenerFailed(\"no network\"))"));
}

TEST(LaunchDriver, WorkHandedOverDoesNothingOnceTheControllerIsGone) {
    Harness h;
    h.store->write("secret");
    h.launch(Role::person);
    // Kept beyond the controller's life on purpose: the calls below go through these actions after
    // it is gone.
    const quenmire::tray::PanelActions actions = h.controller->panelActions();
    h.controller->toggleSharing();
    h.settle();
    ASSERT_EQ(h.hosts.size(), 1u);
    // Work under way in the parts: the host's start and a status on its way,
    // a host-name look-up and the open panel's refresh, a take-over wait.
    h.controller->showPanel();
    actions.setStartAtLogin(true);
    // A copy of the host's status, so it can be published again after the controller is gone.
    HostStatus sharing = h.host().status;
    sharing.sharing = true;
    h.host().publish(sharing);
    const std::size_t lines = h.log->lines.size();

    // The weak pointer does not keep the controller alive. If it has expired after the reset, then
    // neither the handed-out actions nor the pending work in the parts holds an owning reference.
    std::weak_ptr<AppController> gone = h.controller;
    h.controller.reset();
    ASSERT_TRUE(gone.expired());

    // Answers the host's start late and with success, the answer that would have led the
    // controller on to further work.
    h.host().starts.front()(std::nullopt);
    h.host().publish(sharing);
    actions.toggleSharing();
    actions.setPassword("another");
    actions.quit();
    h.copies->onHandOver();
    h.copies->onShowPanel({});
    h.termination->signal();
    // Long enough for waits and refreshes begun before the reset to come due, should they still be
    // scheduled.
    h.advance(30);
    EXPECT_EQ(h.log->lines.size(), lines);
    EXPECT_EQ(h.exits, 0);
}

} // namespace
