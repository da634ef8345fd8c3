/*
 * Checks the rules behind the start-at-login switch, with settings kept in memory and a
 * registration that answers from a script. turnOn, turnOff and reRegister work on both the saved
 * values and the desktop's entry, so their tests compare the outcome, what is saved and the number
 * of calls. The order of writing matters too and is read from the settings' history. unavailable,
 * maintenance, agentNotStartedAfterWait and otherCopies are checked by their answers to the values
 * passed in. The last test fixes the wording a person reads.
 */
#include "tray/StartAtLogin.h"

#include "unwired/InMemorySharingSettings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

namespace {

using namespace quenmire::tray;
using namespace quenmire::tray::StartAtLogin;
using namespace quenmire::tray::SharingAtLogin;
using quenmire::password::PasswordPlace;
using quenmire::unwired::InMemorySharingSettings;
using SharingAtLogin::Choices;
using SharingAtLogin::Role;
using SharingAtLogin::Saved;

const Choices recommended = Choices::recommended();

// A registration that answers from scripts and counts the calls.
class FakeControl : public StartAtLoginControl {
  public:
    Status current = Status::notRegistered();
    // For this answer and the next, empty means success.
    std::optional<Failure> registerAnswer;
    std::optional<Failure> unregisterAnswer;
    int registers = 0;
    int unregisters = 0;
    // Asynchronous unregisters, answered when the test says.
    std::deque<Completion> pending;

    Status status() override { return current; }
    std::optional<Failure> registerEntry() override {
        ++registers;
        return registerAnswer;
    }
    std::optional<Failure> unregister() override {
        ++unregisters;
        return unregisterAnswer;
    }
    // The form reRegister uses, where turnOff uses the one above. The call is counted but its
    // completion only kept, and unregisterAnswer plays no part: the test gives the answer when it
    // calls the completion.
    void unregister(Completion completion) override {
        ++unregisters;
        pending.push_back(std::move(completion));
    }
};

// Switched off in the desktop still counts as registered, while an entry that cannot start its
// program does not. The upkeep at launch agrees: with start at login off it unregisters the first
// and leaves the second.
TEST(StartAtLoginStatus, AnEntryThereIsRegisteredEvenWhenItCannotStartItsProgram) {
    EXPECT_FALSE(Status::notRegistered().isRegistered());
    EXPECT_TRUE(Status::enabled().isRegistered());
    EXPECT_TRUE(Status::switchedOff().isRegistered());
    EXPECT_FALSE(Status::cannotStart().isRegistered());
}

TEST(StartAtLoginRules, WhyStartAtLoginIsUnavailable) {
    Choices noPasswordNeeded = recommended;
    noPasswordNeeded.startAtLoginNeedsPassword = false;
    EXPECT_EQ(unavailable(false, true, recommended), Unavailable::needsPassword());
    EXPECT_EQ(unavailable(true, false, recommended), Unavailable::passwordInUseNotSaved());
    // The first flag stands for a password being saved, the second for the one in use being the
    // one saved. Waiving the need for a password lifts only the first check; a password in use
    // that is not saved still stands in the way.
    EXPECT_EQ(unavailable(false, false, noPasswordNeeded), Unavailable::passwordInUseNotSaved());
    EXPECT_EQ(unavailable(true, true, recommended), std::nullopt);
}

TEST(StartAtLoginRules, TurningOn) {
    // An older build and a wish to share are set so that a failure can be seen to put back the
    // whole earlier record, build 40 included, and not just clear the switch.
    const Saved before{.sharingWanted = true, .registeredBuild = "40"};
    Saved registered = before;
    registered.startAtLogin = true;
    registered.registeredBuild = "41";
    registered.registeredPath = "/opt/q";
    struct Case {
        const char* name;
        std::optional<Failure> answer;
        TurnedOn expected;
        Saved after;
    };
    const std::vector<Case> cases{
        {"registered", std::nullopt, TurnedOn::registered(), registered},
        {"the folder cannot be written", Failure::fileError(EACCES),
         TurnedOn::failed(Failure::fileError(EACCES)), before},
        {"a program path the entry cannot start", Failure::unsafeProgramPath(),
         TurnedOn::failed(Failure::unsafeProgramPath()), before},
    };
    for (const auto& c : cases) {
        InMemorySharingSettings settings(before);
        FakeControl control;
        control.registerAnswer = c.answer;
        EXPECT_EQ(turnOn(Role::person, settings, control, true, true, "41", "/opt/q", recommended),
                  c.expected)
            << c.name;
        EXPECT_EQ(settings.saved(), c.after) << c.name;
        // The first write already holds the switch, build and path, in the failing cases too:
        // turnOn saves, then registers, and on failure puts the old values back. With EACCES the
        // saved build goes from 40 to 41 and ends at 40.
        EXPECT_EQ(settings.history.front(), registered) << "stored before registering: " << c.name;
        EXPECT_EQ(control.registers, 1);
    }
}

TEST(StartAtLoginRules, TurningOnThatIsRefusedOrTheAgentsOwn) {
    InMemorySharingSettings settings;
    FakeControl control;
    EXPECT_EQ(turnOn(Role::person, settings, control, false, true, "41", "/q", recommended),
              TurnedOn::unavailable(Unavailable::needsPassword()));
    EXPECT_EQ(turnOn(Role::person, settings, control, true, false, "41", "/q", recommended),
              TurnedOn::unavailable(Unavailable::passwordInUseNotSaved()));
    // Checked before the agent's call below, which does write: a refusal must leave no trace in
    // the settings.
    EXPECT_TRUE(settings.history.empty());
    // The agent's copy gets past both checks with neither met. It only takes back an earlier off:
    // the switch is saved as on, no build or path is recorded, and nothing is registered.
    EXPECT_EQ(turnOn(Role::agent, settings, control, false, false, "41", "/q", recommended),
              TurnedOn::offTakenBack());
    EXPECT_EQ(settings.saved(), Saved{.startAtLogin = true});
    EXPECT_EQ(control.registers, 0);
}

TEST(StartAtLoginRules, TurningOff) {
    const Saved on{.startAtLogin = true, .registeredBuild = "41", .registeredPath = "/q"};
    struct Case {
        const char* name;
        Role role;
        std::optional<Failure> answer;
        Choices choices;
        TurnedOff expected;
        Saved after;
        int unregisters;
    };
    Choices quitNow = recommended;
    quitNow.agentSwitchedOff = SharingAtLogin::AgentSwitchedOff::quitNow;
    // Only the person's copy removes the entry. Where that is refused, or the agent's copy turns
    // it off, the switch is saved as off but build and path stay. A person's next launch that
    // finds it off yet enabled then unregisters it.
    const std::vector<Case> cases{
        {"person", Role::person, std::nullopt, recommended, TurnedOff::unregistered(), Saved{}, 1},
        {"person, refused", Role::person, Failure::fileError(EACCES), recommended,
         TurnedOff::failed(Failure::fileError(EACCES)),
         Saved{.registeredBuild = "41", .registeredPath = "/q"}, 1},
        {"agent", Role::agent, std::nullopt, recommended, TurnedOff::atQuitOrNextLaunch(),
         Saved{.registeredBuild = "41", .registeredPath = "/q"}, 0},
        {"agent, quit now", Role::agent, std::nullopt, quitNow, TurnedOff::quitNow(),
         Saved{.registeredBuild = "41", .registeredPath = "/q"}, 0},
    };
    for (const auto& c : cases) {
        InMemorySharingSettings settings(on);
        FakeControl control;
        control.unregisterAnswer = c.answer;
        EXPECT_EQ(turnOff(c.role, settings, control, c.choices), c.expected) << c.name;
        EXPECT_EQ(settings.saved(), c.after) << c.name;
        EXPECT_EQ(control.unregisters, c.unregisters) << c.name;
    }
}

TEST(StartAtLoginRules, UpkeepAtLaunch) {
    const Saved current{.startAtLogin = true, .registeredBuild = "41", .registeredPath = "/q"};
    Choices startAgent = recommended;
    startAgent.handLaunchWhileRegistered = SharingAtLogin::HandLaunchWhileRegistered::startAgent;
    struct Case {
        const char* name;
        Role role;
        Saved saved;
        Status status;
        // A reference, so a row must name choices that outlive the table, as recommended and
        // startAgent do; a temporary would be gone by the time the loop reads it.
        const Choices& choices;
        Maintenance expected;
    };
    // The loop passes build 41 and path /q, which current matches, so a row that registers again
    // shows one reason that is enough by itself: the status, the path, a missing build, or the
    // startAgent policy with nothing out of date. An entry switched off in the desktop is asked
    // about instead of registered over.
    const std::vector<Case> cases{
        {"the agent's launch", Role::agent, Saved{}, Status::enabled(), recommended,
         Maintenance::nothingToDo()},
        {"off but enabled", Role::person, Saved{}, Status::enabled(), recommended, Maintenance::unregister()},
        {"off but switched off in the desktop", Role::person, Saved{}, Status::switchedOff(), recommended,
         Maintenance::unregister()},
        {"off, with an entry that cannot start", Role::person, Saved{}, Status::cannotStart(), recommended,
         Maintenance::nothingToDo()},
        {"switched off in the desktop", Role::person, current, Status::switchedOff(), recommended,
         Maintenance::askToSwitchOn()},
        {"not registered", Role::person, current, Status::notRegistered(), recommended,
         Maintenance::reRegister()},
        {"cannot start", Role::person, current, Status::cannotStart(), recommended,
         Maintenance::reRegister()},
        {"path changed", Role::person,
         Saved{.startAtLogin = true, .registeredBuild = "41", .registeredPath = "/old"}, Status::enabled(),
         recommended, Maintenance::reRegister()},
        {"no build", Role::person, Saved{.startAtLogin = true, .registeredPath = "/q"}, Status::enabled(),
         recommended, Maintenance::reRegister()},
        {"current", Role::person, current, Status::enabled(), recommended, Maintenance::nothingToDo()},
        {"current, policy starts the agent", Role::person, current, Status::enabled(), startAgent,
         Maintenance::reRegister()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maintenance(c.role, c.saved, c.status, "41", "/q", c.choices), c.expected) << c.name;
    }
}

TEST(StartAtLoginRules, RegisteringAgainPausesThenRecordsAndRegisters) {
    struct Case {
        const char* name;
        std::optional<Failure> unregistered;
        std::optional<Failure> registered;
        std::vector<double> pauses;
        TurnedOn expected;
        Saved after;
        int registers;
    };
    const Saved before{.startAtLogin = true, .registeredBuild = "40", .registeredPath = "/old"};
    const Saved recorded{.startAtLogin = true, .registeredBuild = "41", .registeredPath = "/q"};
    // A register that fails leaves start at login on with build and path cleared, so the next
    // launch finds no build recorded and tries again. An unregister that fails changes nothing
    // saved, does not go on to register, and reports through a pause of 0 instead of 1.
    const std::vector<Case> cases{
        {"registered", std::nullopt, std::nullopt, {1}, TurnedOn::registered(), recorded, 1},
        {"register failed",
         std::nullopt,
         Failure::fileError(ENOSPC),
         {1},
         TurnedOn::failed(Failure::fileError(ENOSPC)),
         Saved{.startAtLogin = true},
         1},
        {"unregister failed",
         Failure::fileError(EACCES),
         std::nullopt,
         {0},
         TurnedOn::failed(Failure::fileError(EACCES)),
         before,
         0},
    };
    for (const auto& c : cases) {
        // Settings and control are shared, because reRegister returns before its work is done and
        // the later steps still need both.
        auto settings = std::make_shared<InMemorySharingSettings>(before);
        auto control = std::make_shared<FakeControl>();
        control->registerAnswer = c.registered;
        std::vector<double> pauses;
        std::vector<std::function<void()>> later;
        std::vector<TurnedOn> outcomes;
        // Nothing runs by itself here: the pause and the work after it are kept, so the test
        // decides when time passes.
        reRegister(
            control, settings, "41", "/q", recommended,
            [&](double seconds, std::function<void()> work) {
                pauses.push_back(seconds);
                later.push_back(std::move(work));
            },
            [&](TurnedOn outcome) { outcomes.push_back(outcome); });
        ASSERT_EQ(control->pending.size(), 1U);
        EXPECT_EQ(settings->saved(), before) << "nothing changes before the unregister answers";
        auto answer = std::move(control->pending.front());
        control->pending.pop_front();
        answer(c.unregistered);
        EXPECT_TRUE(outcomes.empty()) << "every completion goes through after: " << c.name;
        // The work must not ask for a further pause, since adding to this list during the loop
        // could invalidate it. The single pause each case expects holds it to that.
        for (auto& work : later)
            work();
        EXPECT_EQ(pauses, c.pauses) << c.name;
        EXPECT_EQ(outcomes, std::vector{c.expected}) << c.name;
        EXPECT_EQ(settings->saved(), c.after) << c.name;
        EXPECT_EQ(control->registers, c.registers) << c.name;
    }
}

TEST(StartAtLoginRules, SaysTheAgentHasNotStartedOnlyWhereItShouldHaveOrCannot) {
    // With startsWhenRegistered, an enabled entry whose copy has not appeared is already worth
    // telling. Without it, only cannotStart and switchedOff are; enabled and notRegistered stay
    // silent.
    struct Case {
        bool startsWhenRegistered;
        Status status;
        bool says;
    };
    const std::vector<Case> cases{
        // The agent's copy would have taken over by now.
        {true, Status::enabled(), true},
        {true, Status::cannotStart(), true},
        // An autostart entry starts it at the next login, if it can.
        {false, Status::enabled(), false},
        {false, Status::notRegistered(), false},
        {false, Status::cannotStart(), true},
        {false, Status::switchedOff(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(agentNotStartedAfterWait(c.startsWhenRegistered, c.status), c.says)
            << c.startsWhenRegistered << " " << c.status.description();
    }
}

TEST(StartAtLoginRules, OtherCopiesCountEachProcessOnceWithoutOurOwn) {
    // Our own process 10 is dropped however often it is listed, which leaves 20 and a count of 1.
    // In the next list 20 counts once beside 30, which makes 2.
    EXPECT_EQ(otherCopies({10, 20, 10}, 10), 1);
    EXPECT_EQ(otherCopies({20, 20, 30}, 10), 2);
    EXPECT_EQ(otherCopies({}, 10), 0);
}

TEST(StartAtLoginTexts, WordsForEveryOutcome) {
    using SharingAtLogin::message;
    using SharingAtLogin::messageForFailure;
    const std::string couldNot = "Couldn\u2019t change start at login.";
    // The error number chooses the words: EPERM gets a hint to try again, while EACCES gets the
    // general text with its number, 13.
    const std::vector<std::pair<Failure, std::string>> failures{
        {Failure::fileError(EPERM), "This computer didn\u2019t allow that just now. Try again in a moment."},
        {Failure::fileError(EACCES), "Couldn\u2019t change start at login (error 13)."},
        {Failure::unsafeProgramPath(),
         "This copy of Quenmire Server is missing what it needs to start at login."},
    };
    for (const auto& [failure, text] : failures)
        EXPECT_EQ(messageForFailure(failure), text) << failure.description();

    EXPECT_EQ(message(Unavailable::needsPassword()),
              "Save a password first. Quenmire Server never shares at login without one.");
    // Where the password saved before is, as it stands: the keyring only
    // where it holds one.
    const std::string withThatOne =
        " Quenmire Server would start at login with that one. Save the password you want first.";
    const std::string file = "/home/u/.config/quenmire/password";
    // A place with both the keyring flag and a file reads as the keyring, as the second row shows;
    // with no place given, the text names none.
    const std::pair<Unavailable, std::string> inUse[] = {
        {Unavailable::passwordInUseNotSaved(PasswordPlace::inKeyring()),
         "The keyring still has the password saved before, and" + withThatOne},
        {Unavailable::passwordInUseNotSaved(PasswordPlace{true, file}),
         "The keyring still has the password saved before, and" + withThatOne},
        {Unavailable::passwordInUseNotSaved(PasswordPlace::inFile(file)),
         file + " still has the password saved before, and" + withThatOne},
        {Unavailable::passwordInUseNotSaved(),
         "The password saved before is still the one kept, and" + withThatOne},
        {Unavailable::passwordBeingSaved(),
         "The password is still being saved. Turn start at login on once it is."},
    };
    for (const auto& [why, text] : inUse)
        EXPECT_EQ(message(why), text) << why.description();
    EXPECT_EQ(message(TurnedOn::failed(Failure::fileError(ENOSPC))),
              "Couldn\u2019t change start at login (error 28).");
    // A refused attempt to turn it on must use the same words as the reason itself.
    EXPECT_EQ(message(TurnedOn::unavailable(Unavailable::needsPassword())),
              message(Unavailable::needsPassword()));
    for (auto quiet : {TurnedOn::registered(), TurnedOn::offTakenBack()}) {
        EXPECT_EQ(message(quiet), std::nullopt);
    }
    // Compared as C strings, by content; EXPECT_EQ would compare the pointers.
    EXPECT_STREQ(SharingAtLogin::startAtLoginTitle, "Start at login");
    EXPECT_STREQ(SharingAtLogin::offFromNextLogin,
                 "It won\u2019t start at the next login. Quit to stop it now.");
}

} // namespace
