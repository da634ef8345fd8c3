#include "tray/StartAtLogin.h"

#include "tray/InMemorySharingSettings.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace quenmire::tray;
using namespace quenmire::tray::StartAtLogin;
using namespace quenmire::tray::SharingAtLogin;
using SharingAtLogin::Choices;
using SharingAtLogin::Role;
using SharingAtLogin::Saved;
using Named = Failure::Named;

const Choices recommended = Choices::recommended();

// A registration that answers from scripts and counts the calls.
class FakeControl : public StartAtLoginControl {
  public:
    Status current = Status::notRegistered();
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
    void unregister(Completion completion) override {
        ++unregisters;
        pending.push_back(std::move(completion));
    }
};

TEST(StartAtLoginFailure, CodesAreReadOnlyFromTheirOwnDomain) {
    const std::string own(Failure::loginItemDomain);
    const std::string posix(Failure::posixDomain);
    struct Case {
        std::string domain;
        std::int64_t code;
        Failure expected;
    };
    const std::vector<Case> cases{
        {posix, 1, Failure::named(Named::notPermitted)},
        {posix, 11, Failure::other(posix, 11)},
        {own, 1, Failure::named(Named::notPermitted)},
        {own, 2, Failure::named(Named::internalFailure)},
        {own, 6, Failure::named(Named::jobNotFound)},
        {own, 11, Failure::named(Named::launchDeniedByUser)},
        {own, 12, Failure::named(Named::alreadyRegistered)},
        {own, 0, Failure::other(own, 0)},
        {own, 13, Failure::other(own, 13)},
        {own, 99, Failure::other(own, 99)},
        // Code 11 of an unrelated domain is not "denied by the user".
        {"NSCocoaErrorDomain", 11, Failure::other("NSCocoaErrorDomain", 11)},
        {"NSCocoaErrorDomain", 1, Failure::other("NSCocoaErrorDomain", 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure::from(c.domain, c.code), c.expected) << c.domain << " " << c.code;
}

TEST(StartAtLoginStatus, FromTheRawStatus) {
    EXPECT_EQ(Status::fromRaw(0), Status::notRegistered());
    EXPECT_EQ(Status::fromRaw(1), Status::enabled());
    EXPECT_EQ(Status::fromRaw(2), Status::requiresApproval());
    EXPECT_EQ(Status::fromRaw(3), Status::notFound());
    EXPECT_EQ(Status::fromRaw(7), Status::unknown(7));
    EXPECT_TRUE(Status::enabled().isRegistered());
    EXPECT_TRUE(Status::requiresApproval().isRegistered());
    EXPECT_FALSE(Status::unknown(1).isRegistered());
}

TEST(StartAtLoginRules, WhyStartAtLoginIsUnavailable) {
    Choices noPasswordNeeded = recommended;
    noPasswordNeeded.startAtLoginNeedsPassword = false;
    EXPECT_EQ(unavailable(false, true, recommended), Unavailable::needsPassword());
    EXPECT_EQ(unavailable(true, false, recommended), Unavailable::passwordInUseNotSaved());
    EXPECT_EQ(unavailable(false, false, noPasswordNeeded), Unavailable::passwordInUseNotSaved());
    EXPECT_EQ(unavailable(true, true, recommended), std::nullopt);
}

TEST(StartAtLoginRules, TurningOn) {
    const Saved before{.sharingWanted = true, .registeredBuild = "40"};
    Saved registered = before;
    registered.startAtLogin = true;
    registered.registeredBuild = "41";
    registered.registeredPath = "/opt/q";
    Saved registeredAlready = registered;
    registeredAlready.registeredBuild.reset();
    registeredAlready.registeredPath.reset();
    struct Case {
        const char* name;
        std::optional<Failure> answer;
        TurnedOn expected;
        Saved after;
    };
    const std::vector<Case> cases{
        {"registered", std::nullopt, TurnedOn::registered(), registered},
        {"already registered", Failure::named(Named::alreadyRegistered), TurnedOn::registeredAlready(),
         registeredAlready},
        {"needs approval", Failure::from(Failure::loginItemDomain, 11), TurnedOn::needsApproval(),
         registered},
        {"failed", Failure::other("Some", 99), TurnedOn::failed(Failure::other("Some", 99)), before},
    };
    for (const auto& c : cases) {
        InMemorySharingSettings settings(before);
        FakeControl control;
        control.registerAnswer = c.answer;
        EXPECT_EQ(turnOn(Role::person, settings, control, true, true, "41", "/opt/q", recommended),
                  c.expected)
            << c.name;
        EXPECT_EQ(settings.saved(), c.after) << c.name;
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
    EXPECT_TRUE(settings.history.empty());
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
    const std::vector<Case> cases{
        {"person", Role::person, std::nullopt, recommended, TurnedOff::unregistered(), Saved{}, 1},
        {"person, nothing registered", Role::person, Failure::named(Named::jobNotFound), recommended,
         TurnedOff::unregistered(), Saved{}, 1},
        {"person, refused", Role::person, Failure::named(Named::notPermitted), recommended,
         TurnedOff::failed(Failure::named(Named::notPermitted)),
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
        const Choices& choices;
        Maintenance expected;
    };
    const std::vector<Case> cases{
        {"the agent's launch", Role::agent, Saved{}, Status::enabled(), recommended,
         Maintenance::nothingToDo()},
        {"off but enabled", Role::person, Saved{}, Status::enabled(), recommended, Maintenance::unregister()},
        {"off but awaiting approval", Role::person, Saved{}, Status::requiresApproval(), recommended,
         Maintenance::unregister()},
        {"off and not registered", Role::person, Saved{}, Status::notFound(), recommended,
         Maintenance::nothingToDo()},
        {"unknown status", Role::person, current, Status::unknown(9), recommended,
         Maintenance::nothingToDo()},
        {"awaiting approval", Role::person, current, Status::requiresApproval(), recommended,
         Maintenance::needsApproval()},
        {"not registered", Role::person, current, Status::notRegistered(), recommended,
         Maintenance::reRegister()},
        {"not found", Role::person, current, Status::notFound(), recommended, Maintenance::reRegister()},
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
    const std::vector<Case> cases{
        {"registered", std::nullopt, std::nullopt, {1}, TurnedOn::registered(), recorded, 1},
        {"nothing was registered",
         Failure::named(Named::jobNotFound),
         Failure::named(Named::alreadyRegistered),
         {1},
         TurnedOn::registered(),
         recorded,
         1},
        {"denied",
         std::nullopt,
         Failure::named(Named::launchDeniedByUser),
         {1},
         TurnedOn::needsApproval(),
         recorded,
         1},
        {"register failed",
         std::nullopt,
         Failure::named(Named::invalidSignature),
         {1},
         TurnedOn::failed(Failure::named(Named::invalidSignature)),
         Saved{.startAtLogin = true},
         1},
        {"unregister failed",
         Failure::named(Named::notPermitted),
         std::nullopt,
         {0},
         TurnedOn::failed(Failure::named(Named::notPermitted)),
         before,
         0},
    };
    for (const auto& c : cases) {
        auto settings = std::make_shared<InMemorySharingSettings>(before);
        auto control = std::make_shared<FakeControl>();
        control->registerAnswer = c.registered;
        std::vector<double> pauses;
        std::vector<std::function<void()>> later;
        std::vector<TurnedOn> outcomes;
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
        for (auto& work : later)
            work();
        EXPECT_EQ(pauses, c.pauses) << c.name;
        EXPECT_EQ(outcomes, std::vector{c.expected}) << c.name;
        EXPECT_EQ(settings->saved(), c.after) << c.name;
        EXPECT_EQ(control->registers, c.registers) << c.name;
    }
}

TEST(StartAtLoginRules, SaysTheAgentHasNotStartedOnlyWhereItShouldHaveOrCannot) {
    struct Case {
        bool startsWhenRegistered;
        Status status;
        bool says;
    };
    const std::vector<Case> cases{
        // The agent's copy would have taken over by now.
        {true, Status::enabled(), true},
        {true, Status::notFound(), true},
        // An autostart entry starts it at the next login, if it can.
        {false, Status::enabled(), false},
        {false, Status::notRegistered(), false},
        {false, Status::notFound(), true},
        {false, Status::requiresApproval(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(agentNotStartedAfterWait(c.startsWhenRegistered, c.status), c.says)
            << c.startsWhenRegistered << " " << c.status.description();
    }
}

TEST(StartAtLoginRules, OtherCopiesCountEachProcessOnceWithoutOurOwn) {
    EXPECT_EQ(otherCopies({10, 20, 10}, 10), 1);
    EXPECT_EQ(otherCopies({20, 20, 30}, 10), 2);
    EXPECT_EQ(otherCopies({}, 10), 0);
}

TEST(StartAtLoginTexts, WordsForEveryOutcome) {
    using SharingAtLogin::message;
    using SharingAtLogin::messageForFailure;
    const std::string couldNot = "Couldn\u2019t change start at login.";
    const std::vector<std::pair<Failure, std::string>> failures{
        {Failure::named(Named::notPermitted),
         "This computer didn\u2019t allow that just now. Try again in a moment."},
        {Failure::named(Named::internalFailure), couldNot},
        {Failure::named(Named::invalidSignature),
         "This copy of Quenmire Server isn\u2019t signed in a way that lets it start at login."},
        {Failure::named(Named::authorizationFailure), couldNot},
        {Failure::named(Named::toolNotValid), couldNot},
        {Failure::named(Named::jobNotFound), couldNot},
        {Failure::named(Named::serviceUnavailable), couldNot},
        {Failure::named(Named::jobPlistNotFound),
         "This copy of Quenmire Server is missing what it needs to start at login."},
        {Failure::named(Named::jobMustBeEnabled), couldNot},
        {Failure::named(Named::invalidPlist),
         "This copy of Quenmire Server is missing what it needs to start at login."},
        {Failure::named(Named::launchDeniedByUser),
         "Quenmire Server isn\u2019t allowed to start at login. Turn it on in your desktop\u2019s "
         "startup applications settings."},
        {Failure::named(Named::alreadyRegistered), couldNot},
        {Failure::other("Any", -7), "Couldn\u2019t change start at login (error -7)."},
    };
    for (const auto& [failure, text] : failures)
        EXPECT_EQ(messageForFailure(failure), text) << failure.description();

    EXPECT_EQ(message(Unavailable::needsPassword()),
              "Save a password first. Quenmire Server never shares at login without one.");
    EXPECT_EQ(message(Unavailable::passwordInUseNotSaved()),
              "The keyring still has the password saved before, and Quenmire Server would start at login "
              "with that one. Save the password you want first.");
    EXPECT_EQ(message(TurnedOn::needsApproval()),
              "Quenmire Server isn\u2019t allowed to start at login. Turn it on in your desktop\u2019s "
              "startup applications settings.");
    EXPECT_EQ(message(TurnedOn::failed(Failure::other("Any", 3))),
              "Couldn\u2019t change start at login (error 3).");
    EXPECT_EQ(message(TurnedOn::unavailable(Unavailable::needsPassword())),
              message(Unavailable::needsPassword()));
    for (auto quiet : {TurnedOn::registered(), TurnedOn::registeredAlready(), TurnedOn::offTakenBack()}) {
        EXPECT_EQ(message(quiet), std::nullopt);
    }
    EXPECT_STREQ(SharingAtLogin::startAtLoginTitle, "Start at login");
    EXPECT_STREQ(SharingAtLogin::offFromNextLogin,
                 "It won\u2019t start at the next login. Quit to stop it now.");
}

} // namespace
