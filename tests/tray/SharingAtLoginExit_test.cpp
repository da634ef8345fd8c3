/*
 * Checks how a run ends, in two stages: the decision about which steps to take, which yields a
 * plain list, and the carrying out of that list through callbacks. The decision depends on how the
 * run ends, who started it, the saved record and whether a password write is under way. The tests
 * compare whole step lists, so both the order and the record inside the save step count. Time is
 * passed in as a number, so nothing here waits.
 */
#include "tray/SharingAtLoginExit.h"

#include <gtest/gtest.h>

namespace {

using namespace quenmire::tray;
using namespace quenmire::tray::SharingAtLogin;
using StartAtLogin::Status;

// Kept for the whole run because the cases below refer to the choices by reference instead of
// copying them.
const Choices recommended = Choices::recommended();
constexpr double launchedAt = 1765000000;

// The settings as a run that began at `launchedAt` holds them.
const Saved running{.sharingWanted = true,
                    .startAtLogin = false,
                    .runUnfinished = true,
                    .lastLaunch = launchedAt,
                    .quickCrashes = 0,
                    .registeredBuild = "41",
                    .registeredPath = "/opt/q"};

// Takes the record by value, so the shared starting record stays as it is and each case gets its
// own altered copy.
Saved changed(Saved saved, const std::function<void(Saved&)>& change) {
    change(saved);
    return saved;
}

TEST(SharingAtLoginExit, UnregistersAtQuitOnlyWhenAPersonQuitsAloneWithStartAtLoginOff) {
    struct Case {
        const char* name;
        Ending ending;
        Role role;
        Saved saved;
        int otherCopies;
        Status status;
        bool expected;
    };
    // The first case meets every condition, and the rest change one thing each. An agent switched
    // off in the desktop still counts as registered and is removed; one that is not registered
    // leaves nothing to do.
    const std::vector<Case> cases{
        {"all hold", Ending::quit, Role::person, running, 0, Status::enabled(), true},
        {"switched off in the desktop", Ending::quit, Role::person, running, 0, Status::switchedOff(), true},
        {"not registered", Ending::quit, Role::person, running, 0, Status::notRegistered(), false},
        {"another copy", Ending::quit, Role::person, running, 1, Status::enabled(), false},
        {"start at login on", Ending::quit, Role::person,
         changed(running, [](Saved& s) { s.startAtLogin = true; }), 0, Status::enabled(), false},
        {"the agent's copy", Ending::quit, Role::agent, running, 0, Status::enabled(), false},
        {"terminate", Ending::terminate, Role::person, running, 0, Status::enabled(), false},
    };
    for (const auto& c : cases) {
        int asked = 0;
        // The status comes through a callback so that the test can count the reads: one at most,
        // whatever the answer.
        bool result = unregistersAtQuit(c.ending, c.role, c.saved, c.otherCopies, [&] {
            ++asked;
            return c.status;
        });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_LE(asked, 1) << c.name;
    }
    int asked = 0;
    unregistersAtQuit(Ending::quit, Role::person, running, 1, [&] {
        ++asked;
        return Status::enabled();
    });
    // With another copy running the answer is already no, so asking for the status would be wasted
    // work.
    EXPECT_EQ(asked, 0) << "the status is read only when everything else holds";
}

TEST(SharingAtLoginExit, TheStepsOfEachEnding) {
    // The record after an orderly end has the unfinished mark cleared. The second form also
    // forgets the registered build and path, as it must whenever the agent is unregistered, or the
    // next launch would take the agent for registered.
    const Saved ended = changed(running, [](Saved& s) { s.runUnfinished = false; });
    const Saved endedUnregistered = changed(ended, [](Saved& s) {
        s.registeredBuild.reset();
        s.registeredPath.reset();
    });
    const Saved startsAtLogin = changed(running, [](Saved& s) { s.startAtLogin = true; });
    Choices quitStops = recommended;
    quitStops.quitKeepsSharing = false;
    struct Case {
        const char* name;
        Ending ending;
        Role role;
        Saved saved;
        bool registered;
        bool runBegan;
        bool writeUnderWay;
        const Choices& choices;
        std::vector<ExitStep> expected;
    };
    // The save comes right after sharing stops, before any wait, so the record is written even if
    // the wait runs out. Unregistering follows the wait and exit is last. The agent's copy
    // unregisters on quit even with the registered flag false, when start at login is off.
    // Terminate and hand-over leave the registration alone, and the policy case clears the wish to
    // share. If the run had not begun, the mark is saved as found.
    const std::vector<Case> cases{
        {"a person quits with the agent registered",
         Ending::quit,
         Role::person,
         running,
         true,
         true,
         false,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(endedUnregistered), ExitStep::unregister(),
          ExitStep::exit()}},
        {"a person quits, another copy running",
         Ending::quit,
         Role::person,
         running,
         false,
         true,
         false,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(ended), ExitStep::exit()}},
        {"the agent's copy quits with start at login off",
         Ending::quit,
         Role::agent,
         running,
         false,
         true,
         false,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(endedUnregistered), ExitStep::unregister(),
          ExitStep::exit()}},
        {"quit with start at login on",
         Ending::quit,
         Role::agent,
         startsAtLogin,
         true,
         true,
         false,
         recommended,
         {ExitStep::stopSharing(),
          ExitStep::save(changed(startsAtLogin, [](Saved& s) { s.runUnfinished = false; })),
          ExitStep::exit()}},
        {"quit waits for a password write too",
         Ending::quit,
         Role::person,
         running,
         true,
         true,
         true,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(endedUnregistered), ExitStep::waitForPasswordChange(10),
          ExitStep::unregister(), ExitStep::exit()}},
        {"quit that stops sharing by policy",
         Ending::quit,
         Role::person,
         running,
         false,
         true,
         false,
         quitStops,
         {ExitStep::stopSharing(), ExitStep::save(changed(ended, [](Saved& s) { s.sharingWanted = false; })),
          ExitStep::exit()}},
        {"terminate during a password write",
         Ending::terminate,
         Role::person,
         running,
         true,
         true,
         true,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(ended), ExitStep::waitForPasswordChange(10),
          ExitStep::exit()}},
        {"terminate",
         Ending::terminate,
         Role::agent,
         running,
         false,
         true,
         false,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(ended), ExitStep::exit()}},
        {"hand-over during a password write",
         Ending::handOver,
         Role::person,
         running,
         false,
         true,
         true,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(ended), ExitStep::waitForPasswordChange(10),
          ExitStep::exit()}},
        {"ending before the run began keeps the mark as found",
         Ending::terminate,
         Role::agent,
         running,
         false,
         false,
         false,
         recommended,
         {ExitStep::stopSharing(), ExitStep::save(running), ExitStep::exit()}},
    };
    for (const auto& c : cases) {
        // The record found at the start is an unfinished one, but 1000 seconds have passed since
        // the launch, beyond the 300 that matter for a hand-over, so the hand-over case clears its
        // mark normally.
        EXPECT_EQ(exitSteps(c.ending, c.role, c.saved, c.registered, c.runBegan, running, launchedAt + 1000,
                            false, c.writeUnderWay, c.choices),
                  c.expected)
            << c.name;
    }
}

// A hand-over shortly after a crash must not hide that crash. The run before began 50 seconds
// earlier and left its mark with a count of 3; this run raised it to 4. Handing over after 100
// seconds puts back the old launch time and the 3 and keeps the mark. The next launch then finds
// the same record this one found, and can count the crash once instead of twice.
TEST(SharingAtLoginExit, AHandOverSoonAfterACrashCarriesItToTheNextLaunch) {
    const double crashedLaunch = launchedAt - 50;
    const Saved found{.sharingWanted = true,
                      .startAtLogin = true,
                      .runUnfinished = true,
                      .lastLaunch = crashedLaunch,
                      .quickCrashes = 3};
    const Saved now = changed(found, [](Saved& s) {
        s.lastLaunch = launchedAt;
        s.quickCrashes = 4;
    });
    auto saved = [&](double elapsed, bool registeredThisRun, std::optional<Saved> foundAtStart) {
        auto steps = exitSteps(Ending::handOver, Role::person, now, false, true, foundAtStart,
                               launchedAt + elapsed, registeredThisRun, false, recommended);
        // The save is the second step, after sharing stops. Both calls throw if the step is
        // missing or of another kind, so a changed order shows up as a failure.
        return std::get<ExitStep::Save>(steps.at(1).value).saved;
    };
    EXPECT_EQ(saved(100, false, found), changed(now, [&](Saved& s) {
                  s.lastLaunch = crashedLaunch;
                  s.quickCrashes = 3;
              }));
    // Each case below breaks one condition and must end as an ordinary run: mark cleared, with
    // this run's launch time and count of 4 kept. The limit itself is outside, so 300 seconds
    // already counts as long enough, and a negative time is not taken as a short run.
    const Saved cleared = changed(now, [](Saved& s) { s.runUnfinished = false; });
    EXPECT_EQ(saved(400, false, found), cleared) << "ran long enough";
    EXPECT_EQ(saved(300, false, found), cleared) << "300 s is long enough";
    EXPECT_EQ(saved(-1, false, found), cleared) << "the clock went back";
    EXPECT_EQ(saved(100, true, found), cleared) << "this run registered the agent";
    // No record from the start means there is no crash known to carry over.
    EXPECT_EQ(saved(100, false, std::nullopt), cleared);
    EXPECT_EQ(saved(100, false, changed(found, [](Saved& s) { s.runUnfinished = false; })), cleared)
        << "the run before ended in order";
}

TEST(SharingAtLoginExit, CarryingOutRunsEveryStepInOrderAndLogsTheWait) {
    std::vector<std::string> done;
    // Held by reference in the wait callback, so changing it later switches the answer without
    // building the actions again.
    bool lands = false;
    EndActions actions{
        .stopSharing = [&] { done.push_back("stopSharing"); },
        .save = [&](const Saved& saved) { done.push_back("save " + std::to_string(saved.quickCrashes)); },
        .waitForPasswordChange =
            [&](double seconds) {
                // std::to_string writes six decimals, hence 10.000000 in the expected list, while
                // the log line formats the same wait as 10.0.
                done.push_back("wait " + std::to_string(seconds));
                return lands;
            },
        .unregister = [&] { done.push_back("unregister"); },
        .exit = [&] { done.push_back("exit"); },
        .log = [&](const std::string& line) { done.push_back("log " + line); },
    };
    const std::vector<ExitStep> steps{ExitStep::stopSharing(), ExitStep::save(Saved{.quickCrashes = 2}),
                                      ExitStep::waitForPasswordChange(10), ExitStep::unregister(),
                                      ExitStep::exit()};
    // The wait fails here, and unregistering and exit must still run: a password change that does
    // not land may not keep the program from ending.
    carryOut(steps, actions);
    EXPECT_EQ(done, (std::vector<std::string>{
                        "stopSharing", "save 2", "wait 10.000000",
                        "log the password change under way did not land within 10.0 s: ending without it",
                        "unregister", "exit"}));
    done.clear();
    lands = true;
    carryOut({ExitStep::waitForPasswordChange(2.5)}, actions);
    EXPECT_EQ(done, (std::vector<std::string>{"wait 2.500000",
                                              "log the password change under way landed: ending"}));
    done.clear();
    // An empty list calls nothing, not even exit, so ending the program depends on the list having
    // that step.
    carryOut({}, actions);
    EXPECT_TRUE(done.empty());
}

} // namespace
