/*
 * Ends a running controller by a quit, a SIGTERM or a hand-over request, and checks what the
 * ending logs, stops, saves and unregisters on its way out. Each case builds a fresh harness,
 * launches the controller in it, then changes the harness's answers and starts the ending. Work
 * left for the main loop is run by settle, so the results are asserted after it. Exits are counted
 * instead of ending the process, which lets a test go on after one and look for a second.
 */
#include "ControllerHarness.h"
#include "tray/EndingDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ControllerTesting;

// The routes into an ending: a quit from the panel, a termination signal, or a request to hand
// over to another copy.
enum class Trigger { quit, sigterm, handOver };

// Pulls the trigger. With a password write held under way, its store call
// returns just before the ending looks at it, and its result has not reached
// the main loop yet: the write is under way but finished, so the wait for it
// returns at once.
void pull(Harness& h, Trigger trigger, bool writeHeld) {
    switch (trigger) {
    case Trigger::quit:
        // The quit ends the run before it returns.
        if (writeHeld) h.writes->runDue();
        h.controller->panelActions().quit();
        break;
    case Trigger::sigterm:
        // The signal can come before the held write here, unlike the quit: the ending is carried
        // out while the loop settles below, so the write still returns ahead of it.
        h.termination->signal();
        if (writeHeld) h.writes->runDue();
        break;
    case Trigger::handOver:
        h.copies->onHandOver();
        if (writeHeld) h.writes->runDue();
        break;
    }
    h.settle();
}

TEST(EndingDriver, EachEndingLogsAndCarriesOutItsSteps) {
    struct Case {
        const char* name;
        Role role;
        Trigger trigger;
        int otherCopies;
        AgentStatus agent;
        // A password save held under way when the ending comes.
        bool passwordBeingSaved;
        std::vector<std::string> lines;
        // How many times the ending itself unregisters the agent. The first two rows differ only
        // in otherCopies: with 0 the agent is unregistered once, with 1 it stays registered.
        int unregisters;
    };
    const std::vector<Case> cases{
        {"a person quits with start at login off and the agent registered",
         Role::person,
         Trigger::quit,
         0,
         AgentStatus::enabled(),
         false,
         {R"x(ending (quit): ["stopSharing", "save", "unregister", "exit"])x"},
         1},
        {"a person quits while another copy runs",
         Role::person,
         Trigger::quit,
         1,
         AgentStatus::enabled(),
         false,
         {R"x(ending (quit): ["stopSharing", "save", "exit"])x"},
         0},
        {"SIGTERM during a password save",
         Role::person,
         Trigger::sigterm,
         0,
         AgentStatus::notRegistered(),
         true,
         {R"x(ending (terminate): ["stopSharing", "save", "waitForPasswordChange(seconds: 10.0)", "exit"])x",
          "the password change under way landed: ending"},
         0},
        {"a quit waits for a password save as well",
         Role::person,
         Trigger::quit,
         1,
         AgentStatus::notRegistered(),
         true,
         {R"x(ending (quit): ["stopSharing", "save", "waitForPasswordChange(seconds: 10.0)", "exit"])x",
          "the password change under way landed: ending"},
         0},
        {"the agent's copy asks a person's copy to hand over",
         Role::person,
         Trigger::handOver,
         1,
         AgentStatus::enabled(),
         false,
         {"handing over to the start-at-login copy",
          R"x(ending (handOver): ["stopSharing", "save", "exit"])x"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->write("secret");
        h.launch(c.role);
        // Set after the launch, so that the launch does not act on this status and the ending is
        // the first to meet it.
        h.agent->current = c.agent;
        const int unregistersBefore = h.agent->unregisters;
        h.controller->toggleSharing();
        h.settle();
        // The toggle only asks for sharing; this status reports that it runs, which gives the
        // ending a share to stop.
        h.host().publish([] {
            HostStatus s;
            s.sharing = true;
            return s;
        }());
        // Raised only after the launch, because a person's copy that starts beside another one
        // shows that one and exits instead of running.
        h.copies->others = c.otherCopies;
        if (c.passwordBeingSaved) {
            // Holding the writes keeps the new password under way through the settle, until pull
            // lets it reach the store.
            h.runWrites = false;
            h.controller->panelActions().setPassword("newer-secret");
            h.settle();
        }

        pull(h, c.trigger, c.passwordBeingSaved);

        // Each line is looked for on its own, so neither their order nor extra lines in the log
        // are checked here.
        for (const auto& line : c.lines)
            EXPECT_TRUE(h.log->has(line)) << line;
        EXPECT_EQ(h.exits, 1);
        EXPECT_EQ(h.termination->endings, 1);
        EXPECT_EQ(h.host().stops, 1);
        EXPECT_EQ(h.agent->unregisters - unregistersBefore, c.unregisters);
        // An assertion, since the checks after it dereference the saved settings.
        ASSERT_TRUE(h.saved());
        EXPECT_FALSE(h.saved()->runUnfinished) << "the run is marked finished";
        EXPECT_TRUE(h.saved()->sharingWanted) << "quitting keeps the wish to share";
        if (c.passwordBeingSaved) {
            EXPECT_EQ(h.store->heldBytes(), std::optional<std::string>("newer-secret"))
                << "the new password is kept";
        }
    }
}

TEST(EndingDriver, APasswordWriteThatDoesNotLandIsGivenUp) {
    Harness h;
    // Zero seconds in place of the 10.0 logged in the cases above, so the wait runs out without
    // the test having to move the clock.
    h.choices.passwordChangeWait = 0;
    h.launch(Role::person);
    // Nothing runs the held write later in this test, so it cannot land and the ending has to go
    // on without it.
    h.runWrites = false;
    h.controller->panelActions().setPassword("secret");
    h.settle();

    h.termination->signal();
    h.settle();

    EXPECT_TRUE(h.log->has("the password change under way did not land within 0.0 s: ending without it"));
    EXPECT_EQ(h.exits, 1);
    // Stopping the share and saving may each wait a step's time on what
    // they stop; the wait for the write may wait its own time besides.
    constexpr double step = quenmire::tray::EndingDriver::stepSeconds;
    // With its own time set to 0, the wait for the write adds nothing to a step, so the three
    // allowances come out equal.
    EXPECT_EQ(h.termination->allowed, (std::vector<double>{step, step, step}));
}

TEST(EndingDriver, OnlyTheFirstEndingCountsAndALaterSigtermExitsAtOnce) {
    Harness h;
    h.launch(Role::person);
    h.controller->panelActions().quit();
    h.settle();
    ASSERT_EQ(h.exits, 1);
    // The log length after the first ending is the baseline: an equal count later shows that the
    // further requests left no trace.
    const std::size_t lines = h.log->lines.size();

    h.controller->end(AppController::Ending::terminate);
    // With no other copy a hand-over request is ignored anyway, so one is needed for the ending to
    // be what stops it.
    h.copies->others = 1;
    h.copies->onHandOver();
    h.copies->onShowPanel({});
    h.settle();
    EXPECT_EQ(h.log->lines.size(), lines) << "nothing more is decided or logged";
    EXPECT_FALSE(h.item->shown) << "no panel is shown once the ending began";
    EXPECT_EQ(h.exits, 1);

    // A SIGTERM that the watcher saw before it learnt of the ending.
    h.termination->signal();
    h.settle();
    // The signal adds a second exit but no log line: the steps are not decided or carried out
    // again.
    EXPECT_EQ(h.exits, 2);
    EXPECT_EQ(h.log->lines.size(), lines);
}

TEST(EndingDriver, AHandOverRequestIsIgnoredByTheAgentsCopyAndWithNoOtherCopy) {
    struct Case {
        const char* name;
        Role role;
        int otherCopies;
    };
    for (const auto& c :
         {Case{"the agent's own copy", Role::agent, 1}, Case{"no other copy", Role::person, 0}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        // With start at login off, the agent's copy would unregister and exit at launch, and the
        // exit count below would not be about the request.
        h.stored[Saved::Key::startAtLogin] = {true};
        h.launch(c.role);
        h.copies->others = c.otherCopies;
        h.copies->onHandOver();
        h.settle();
        EXPECT_FALSE(h.controller->ending());
        EXPECT_EQ(h.exits, 0);
    }
}

} // namespace
