/*
 * Runs a whole controller in a harness and checks what turning start at login on or off, or
 * launching with it set, does to the log, the panel's state and the saved values. The password
 * store and saved values are filled before launch, because the launch acts on them. After that a
 * test presses switches through panelActions, lets queued work finish with settle and moves time
 * on with advance. Results are read back from state(), the log, and the counts of registrations,
 * unregistrations and exits.
 */
#include "ControllerHarness.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace ControllerTesting;
using namespace quenmire::tray;
using quenmire::tray::PanelDecisions::agentCannotStart;
using quenmire::tray::PanelDecisions::agentDidNotTakeOver;

TEST(StartAtLoginDriver, TurningStartAtLoginOnWaitsForTheAgentsCopyToTakeOver) {
    struct Case {
        const char* name;
        // Seconds between the presses of the switch.
        std::vector<double> pressesApart;
    };
    // Each press starts a wait of its own; an earlier wait that ran out
    // must not set the note.
    const std::vector<Case> cases{
        {"pressed once", {0}},
        {"pressed twice: only the second wait reports", {0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->write("secret");
        h.launch(Role::person);

        for (double apart : c.pressesApart) {
            h.advance(apart);
            h.controller->panelActions().setStartAtLogin(true);
            h.settle();
        }
        EXPECT_TRUE(h.log->has("Start at login turned on: registered"));
        EXPECT_GE(h.agent->registers, 1);
        EXPECT_TRUE(h.controller->state().startAtLogin().isOn);

        // The wait is ten seconds, bracketed here at 9.9 and 10.1 after the last press. With
        // presses at 0 and 5 seconds the first wait runs out at 10, inside this advance to 14.9,
        // and must leave the note alone; the second sets it at 15.
        h.advance(9.9);
        EXPECT_NE(h.controller->state().startAtLogin().note, std::optional<std::string>(agentDidNotTakeOver));
        h.advance(0.2);
        EXPECT_EQ(h.controller->state().startAtLogin().note, std::optional<std::string>(agentDidNotTakeOver));
    }
}

// While a new password is saved, the entry would start with a password not
// known yet: the row says so, whatever the keyring held before (nothing, or
// a password set up in the file alone), and once the save lands, where the
// password is kept.
TEST(StartAtLoginDriver, WhileANewPasswordIsSavedTheRowSaysSoAndThenWhereItIsKept) {
    using quenmire::password::PasswordPlace;
    using quenmire::unwired::InMemoryPasswordStore;
    const std::string file = "/home/u/.config/quenmire/password";
    struct Case {
        const char* name;
        std::optional<std::string> earlier;
        PasswordPlace place;
        std::string kept;
    };
    const Case cases[] = {
        {"nothing saved before", std::nullopt, PasswordPlace::inKeyring(), "Kept in the keyring."},
        {"set up in the file alone", "set-up", PasswordPlace::inFile(file),
         "No keyring can keep it, so it\u2019s kept in " + file + ", which only you can read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store = std::make_shared<InMemoryPasswordStore>(c.earlier, c.place);
        h.launch(Role::person);
        // Holding writes back only after launch keeps the save of the new password pending, which
        // is the state the row has to report.
        h.runWrites = false;
        h.controller->panelActions().setPassword("new-one");
        h.settle();
        const std::optional<std::string> saving =
            "The password is still being saved. Turn start at login on once it is.";
        EXPECT_EQ(h.controller->state().startAtLogin().note, saving);
        EXPECT_FALSE(h.controller->state().startAtLogin().canChange);
        // canChange is only what the row shows, so the action is called anyway: it too must turn
        // the press down while the save is pending.
        h.controller->panelActions().setStartAtLogin(true);
        h.settle();
        EXPECT_EQ(h.agent->registers, 0);

        // Writes run again and settle lets the held save land, which must clear the note and free
        // the switch without another press.
        h.runWrites = true;
        h.settle();
        EXPECT_EQ(h.controller->state().startAtLogin().note, std::nullopt) << "nothing stale is kept";
        EXPECT_TRUE(h.controller->state().startAtLogin().canChange);
        EXPECT_EQ(h.controller->state().passwordRow().detail, c.kept);
    }
}

// The copy started at login reads the password it shares with, and says
// where it is kept as the copy started from the menu does after a save.
TEST(StartAtLoginDriver, EveryCopySaysWhereThePasswordIsKept) {
    using quenmire::password::PasswordPlace;
    using quenmire::unwired::InMemoryPasswordStore;
    for (Role role : {Role::person, Role::agent}) {
        Harness h;
        h.store = std::make_shared<InMemoryPasswordStore>("secret", PasswordPlace::inKeyring());
        h.stored[Saved::Key::startAtLogin] = {true};
        h.launch(role);
        ASSERT_NE(h.item, nullptr);
        h.item->wiring.activated();
        h.settle();
        EXPECT_EQ(h.controller->state().passwordRow().detail, "Kept in the keyring.")
            << (role == Role::agent ? "agent" : "person");
    }
}

TEST(StartAtLoginDriver, AnAutostartEntryIsNotedOnlyWhenItCannotStartAtTheNextLogin) {
    struct Case {
        const char* name;
        // The entry as the desktop finds it during the wait.
        AgentStatus during;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases{
        {"an entry that works", AgentStatus::enabled(), std::nullopt},
        {"its program gone", AgentStatus::cannotStart(), agentCannotStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Registering then only prepares the next login, so no other copy is due during the wait
        // and its absence alone is no reason for a note.
        h.agent->startsAtOnce = false;
        h.store->write("secret");
        h.launch(Role::person);
        h.controller->panelActions().setStartAtLogin(true);
        h.settle();
        ASSERT_TRUE(h.log->has("Start at login turned on: registered"));
        // Changed after the registration succeeded and before the wait runs out, so the note has
        // to come from the status found later, not from the answer to registering.
        h.agent->current = c.during;

        h.advance(10.1);
        EXPECT_TRUE(h.controller->state().startAtLogin().isOn);
        EXPECT_EQ(h.controller->state().startAtLogin().note, c.note);
    }
}

TEST(StartAtLoginDriver, ARegistrationThisRunKeepsAHandOverFromPassingTheLastCrashOn) {
    struct Case {
        const char* name;
        bool turnedOn;
        std::optional<AgentFailure> registerAnswer;
        std::string line;
        // The run as saved by the hand-over: still unfinished when the crash
        // before it is passed on to the agent's copy.
        bool passedOn;
    };
    // Only a registration that succeeded in this run makes the saved run count as finished. A
    // press whose entry could not be written counts like no press at all: with EACCES the log line
    // says failed and the run is still handed over as unfinished.
    const std::vector<Case> cases{
        {"start at login untouched", false, std::nullopt, "", true},
        {"registered", true, std::nullopt, "Start at login turned on: registered", false},
        {"the entry could not be written", true, AgentFailure::fileError(EACCES),
         "Start at login turned on: failed(quenmire.tray.StartAtLogin.Failure.fileError(errno: 13, "
         "\"Permission denied\"))",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->write("secret");
        // Only keys that have a value are stored; the rest stay absent rather than being saved as
        // empty.
        for (const auto& [key, value] : unfinishedRun(h.wall.now() - 20, 0).pairs())
            if (value) h.stored[key] = *value;
        h.agent->registerAnswer = c.registerAnswer;
        h.launch(Role::person);
        if (c.turnedOn) {
            h.controller->panelActions().setStartAtLogin(true);
            h.settle();
            EXPECT_TRUE(h.log->has(c.line));
        }

        h.copies->others = 1;
        h.copies->onHandOver();
        h.settle();

        // Required before the last check, which reads a field through saved() and so needs it to
        // hold something.
        ASSERT_EQ(h.exits, 1);
        ASSERT_TRUE(h.saved());
        EXPECT_EQ(h.saved()->runUnfinished, c.passedOn);
    }
}

TEST(StartAtLoginDriver, APersonsLaunchKeepsTheStartAtLoginEntryCurrent) {
    struct Case {
        const char* name;
        bool startAtLogin;
        AgentStatus status;
        std::optional<AgentFailure> unregisterFails;
        std::string line;
        int registers;
        int unregisters;
        // The row's note afterwards, present or not.
        bool noted;
    };
    // Each row pairs the saved wish with the status the desktop reports, and the launch settles
    // the difference. Off but registered is unregistered, on but missing is registered again, and
    // on but switched off in the desktop is left as it is, with a note.
    const std::vector<Case> cases{
        {"off and registered: unregistered", false, AgentStatus::enabled(), std::nullopt,
         "the start-at-login entry at launch: enabled, so unregister", 0, 1, false},
        {"off, registered, unregistering fails: noted", false, AgentStatus::enabled(),
         AgentFailure::fileError(EACCES), "the start-at-login entry at launch: enabled, so unregister", 0, 1,
         true},
        {"on but not registered: registered again", true, AgentStatus::notRegistered(), std::nullopt,
         "the start-at-login entry at launch: notRegistered, so reRegister", 1, 1, false},
        {"on but switched off in the desktop: noted", true, AgentStatus::switchedOff(), std::nullopt,
         "the start-at-login entry at launch: switchedOff, so askToSwitchOn", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->write("secret");
        h.stored[Saved::Key::startAtLogin] = {c.startAtLogin};
        h.agent->current = c.status;
        h.agent->unregisterAnswer = c.unregisterFails;
        h.launch(Role::person);
        // Registering again pauses a second between its two steps.
        h.advance(1.5);

        EXPECT_TRUE(h.log->has(c.line));
        EXPECT_EQ(h.agent->registers, c.registers);
        // Registering again counts once in both, as it unregisters before it registers.
        EXPECT_EQ(h.agent->unregisters, c.unregisters);
        EXPECT_EQ(h.controller->state().startAtLogin().note.has_value(), c.noted);
        // The recorded build matters beyond this launch: one that finds start at login on with no
        // build recorded registers all over again.
        if (c.registers > 0) {
            EXPECT_TRUE(h.log->has("start-at-login entry registered again: registered"));
            EXPECT_EQ(h.saved()->registeredBuild, std::optional<std::string>("7"));
        }
    }
}

TEST(StartAtLoginDriver, TheAgentsCopyWhosePolicyIsToQuitNowEndsWhenStartAtLoginIsTurnedOff) {
    Harness h;
    // Under this policy the agent's copy ends at once, where the recommended one leaves the entry
    // until it quits or until the next launch.
    h.choices.agentSwitchedOff = quenmire::tray::SharingAtLogin::AgentSwitchedOff::quitNow;
    h.stored[Saved::Key::startAtLogin] = {true};
    h.launch(Role::agent);

    h.controller->panelActions().setStartAtLogin(false);
    h.settle();

    EXPECT_TRUE(h.log->has("Start at login turned off: quitNow"));
    // Exactly one ending line and one exit: turning off must lead into the quit once, not start it
    // twice.
    EXPECT_EQ(h.log->starting("ending (quit): ").size(), 1u);
    EXPECT_EQ(h.exits, 1);
}

} // namespace
