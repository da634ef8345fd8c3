/*
 * Takes a launch from the decision to a running application. launch gathers the facts, obtains a
 * decision and acts on it: it exits, waits for other copies, or goes through runSteps, which
 * begins the run, sets the application up and then does the decision's own step. Both kinds of
 * waiting poll through the controller's loop and come back to launch for a new decision, so launch
 * may run more than once in a process. The isSetUp_ and runBegan_ flags keep the set-up and the
 * start of the run to one time each.
 */
#include "tray/LaunchDriver.h"

#include "password/SavedPassword.h"
#include "rfb/AuthThrottle.h"
#include "support/Overloaded.h"
#include "tray/AppLog.h"
#include "tray/ControllerLoop.h"
#include "tray/LazySavedPassword.h"
#include "tray/RunningCopies.h"
#include "tray/SharingResume.h"
#include "tray/SharingSettings.h"

#include <variant>

namespace quenmire::tray {

using rfb::AuthThrottle;
using SharingAtLogin::LastRun;
using SharingAtLogin::Launch;
using SharingAtLogin::Role;
using support::Overloaded;

LaunchDriver::LaunchDriver(const ControllerLoop& loop, AppLog& log, SharingSettings& settings,
                           LazySavedPassword& password, const SharingAtLogin::Choices& choices, Facts facts,
                           Hooks hooks)
    : loop_(loop), log_(log), settings_(settings), password_(password), choices_(choices),
      facts_(std::move(facts)), hooks_(std::move(hooks)) {}

void LaunchDriver::launch(bool waitedForHandOver) {
    const int copies = facts_.copies->otherCopies();
    const SharingAtLogin::Saved saved = settings_.saved();
    // isSetUp_ is already true when the watch for another copy led back here, which tells the
    // decision that this is not a fresh launch.
    const Launch decision = SharingAtLogin::decide(facts_.role, copies, waitedForHandOver, isSetUp_, saved,
                                                   facts_.wallClock(), choices_);
    log_.write(std::string("launched as ") +
               (facts_.role == Role::person ? "the app" : "the start-at-login copy") + ": " +
               decision.description());

    std::visit(
        Overloaded{
            [&](const Launch::UnregisterAndExit&) {
                if (auto failure = hooks_.removeEntry())
                    log_.write("unregistering at launch failed: " + failure->description());
                facts_.exit();
            },
            [&](const Launch::HandOver&) { waitForOtherCopies(facts_.uptime() + choices_.handOverWait); },
            [&](const Launch::AnotherCopyRunning&) {
                // The application is set up but the run does not begin, so the saved record stays
                // unmarked while the other copy runs. The watch below depends on runBegan_ still
                // being false.
                setUp();
                hooks_.resume().hold(SharingAtLogin::Problem::anotherCopyRunning());
                watchForOtherCopiesToEnd();
            },
            [&](const Launch::ShowOtherCopyAndExit&) {
                // Posted before the exit, which in production does not return.
                facts_.copies->postShowPanel(facts_.startupIdentity ? facts_.startupIdentity()
                                                                    : StartupIdentity{});
                facts_.exit();
            },
            [&](const Launch::StayOff& d) { runSteps(d.lastRun, [] {}); },
            [&](const Launch::StopAfterCrashes& d) {
                runSteps(d.lastRun, [&] {
                    hooks_.resume().hold(
                        SharingAtLogin::Problem::stoppedAfterCrashes(d.lastRun.quickCrashes));
                });
            },
            [&](const Launch::Resume& d) {
                runSteps(d.lastRun, [&] { hooks_.resume().begin(facts_.role, d.after); });
            },
        },
        decision.value);
}

void LaunchDriver::runSteps(const LastRun& lastRun, const std::function<void()>& ownStep) {
    // A decision taken again in this process: what earlier reads found may
    // be another copy's password.
    if (isSetUp_ && !runBegan_) {
        password_->forgetWhatReadsFound();
        // With the panel shown, the forgotten password is read again at once rather than left for
        // a later need.
        if (hooks_.panelShown()) password_->readIfNeeded();
    }
    // The order matters: the record is marked and the throttle chosen before a first set-up, and
    // both are done before ownStep can begin a resume.
    beginRun(lastRun);
    setUp();
    ownStep();
    if (facts_.role == Role::person) {
        password_->readIfNeeded();
        hooks_.keepEntryCurrent();
    }
}

void LaunchDriver::waitForOtherCopies(double deadline) {
    // The deadline is in uptime, not wall-clock time. With an uptime of 40 and a handOverWait of
    // 5, the request is repeated about every 0.2 seconds until 45 or until no other copy is left.
    if (facts_.copies->otherCopies() > 0 && deadline > facts_.uptime()) {
        facts_.copies->postHandOver();
        loop_.after(0.2, [this, deadline] { waitForOtherCopies(deadline); });
        return;
    }
    // Reached both when the others ended and when time ran out; launch counts the copies again to
    // tell which.
    launch(true);
}

void LaunchDriver::watchForOtherCopiesToEnd() {
    if (hooks_.ending() || runBegan_) return;
    // Once the resume has left the hold set by launch, the watch ends for good, because nothing
    // schedules it again.
    if (hooks_.resume().phase() !=
        SharingResume::Phase::attention(SharingAtLogin::Problem::anotherCopyRunning()))
        return;
    if (facts_.copies->otherCopies() == 0) {
        // The hold is lifted before deciding again, since the new decision may begin a resume or
        // set a hold of its own.
        hooks_.resume().cancel();
        launch(false);
        return;
    }
    loop_.after(1, [this] { watchForOtherCopiesToEnd(); });
}

void LaunchDriver::beginRun(const LastRun& lastRun) {
    if (runBegan_) return;
    runBegan_ = true;
    // Kept before the save below replaces it, so that foundAtRunStart can still give the earlier
    // record.
    const SharingAtLogin::Saved found = settings_.saved();
    foundAtRunStart_ = found;
    // The mark by which the next launch tells that this run did not end in order.
    settings_.setSaved(SharingAtLogin::savedAtRunStart(found, lastRun, facts_.wallClock()));
    // The policy comes from how the last run ended, and the throttle measures time by uptime, so
    // wall-clock changes do not affect it.
    hooks_.useThrottle(
        std::make_shared<AuthThrottle>(SharingAtLogin::throttlePolicy(lastRun, choices_), facts_.uptime));
    if (lastRun.uncleanExit) {
        log_.write("the last run did not end cleanly (" + std::to_string(lastRun.quickCrashes) +
                   " quick in a row): no free password guesses this run");
    }
}

void LaunchDriver::setUp() {
    if (isSetUp_) return;
    // Set before the hook, so a call that comes back here during the set-up does nothing.
    isSetUp_ = true;
    hooks_.setUp();
}

} // namespace quenmire::tray
