#include "tray/LaunchDriver.h"

#include "password/SavedPassword.h"
#include "rfb/AuthThrottle.h"
#include "support/Overloaded.h"
#include "tray/AppLog.h"
#include "tray/ControllerLoop.h"
#include "tray/LazySavedPassword.h"
#include "tray/PanelDriver.h"
#include "tray/ResumeDriver.h"
#include "tray/RunningCopies.h"
#include "tray/SharingDriver.h"
#include "tray/SharingSettings.h"
#include "tray/StartAtLoginDriver.h"
#include "tray/UpdateCheckDriver.h"

#include <variant>

namespace quenmire::tray {

using rfb::AuthThrottle;
using SharingAtLogin::LastRun;
using SharingAtLogin::Launch;
using SharingAtLogin::Role;
using support::Overloaded;

LaunchDriver::LaunchDriver(const ControllerLoop& loop, AppLog& log, SharingSettings& settings,
                           LazySavedPassword& password, PanelDriver& panel, StartAtLoginDriver& startAtLogin,
                           ResumeDriver& resume, SharingDriver& sharing, UpdateCheckDriver& updates,
                           const SharingAtLogin::Choices& choices, Facts facts, Hooks hooks)
    : loop_(loop), log_(log), settings_(settings), password_(password), panel_(panel),
      startAtLogin_(startAtLogin), resume_(resume), sharing_(sharing), updates_(updates), choices_(choices),
      facts_(std::move(facts)), hooks_(std::move(hooks)) {}

void LaunchDriver::launch(bool waitedForHandOver) {
    const int copies = facts_.copies->otherCopies();
    const SharingAtLogin::Saved saved = settings_.saved();
    const Launch decision = SharingAtLogin::decide(facts_.role, copies, waitedForHandOver, isSetUp_, saved,
                                                   facts_.wallClock(), choices_);
    log_.write(std::string("launched as ") +
               (facts_.role == Role::person ? "the app" : "the start-at-login copy") + ": " +
               decision.description());

    std::visit(
        Overloaded{
            [&](const Launch::UnregisterAndExit&) {
                if (auto failure = startAtLogin_.removeEntry())
                    log_.write("unregistering at launch failed: " + failure->description());
                facts_.exit();
            },
            [&](const Launch::HandOver&) { waitForOtherCopies(facts_.uptime() + choices_.handOverWait); },
            [&](const Launch::AnotherCopyRunning&) {
                setUp();
                resume_.resume().hold(SharingAtLogin::Problem::anotherCopyRunning());
                watchForOtherCopiesToEnd();
            },
            [&](const Launch::ShowOtherCopyAndExit&) {
                facts_.copies->postShowPanel();
                facts_.exit();
            },
            [&](const Launch::StayOff& d) { runSteps(d.lastRun, [] {}); },
            [&](const Launch::StopAfterCrashes& d) {
                runSteps(d.lastRun, [&] {
                    resume_.resume().hold(
                        SharingAtLogin::Problem::stoppedAfterCrashes(d.lastRun.quickCrashes));
                });
            },
            [&](const Launch::Resume& d) {
                runSteps(d.lastRun, [&] { resume_.resume().begin(facts_.role, d.after); });
            },
        },
        decision.value);
}

void LaunchDriver::runSteps(const LastRun& lastRun, const std::function<void()>& ownStep) {
    // A decision taken again in this process: what earlier reads found may
    // be another copy's password.
    if (isSetUp_ && !runBegan_) {
        password_->forgetWhatReadsFound();
        if (panel_.isShown()) password_->readIfNeeded();
    }
    beginRun(lastRun);
    setUp();
    ownStep();
    if (facts_.role == Role::person) {
        password_->readIfNeeded();
        startAtLogin_.keepCurrent();
    }
}

void LaunchDriver::waitForOtherCopies(double deadline) {
    if (facts_.copies->otherCopies() > 0 && deadline > facts_.uptime()) {
        facts_.copies->postHandOver();
        loop_.after(0.2, [this, deadline] { waitForOtherCopies(deadline); });
        return;
    }
    launch(true);
}

void LaunchDriver::watchForOtherCopiesToEnd() {
    if (hooks_.ending() || runBegan_) return;
    if (resume_.resume().phase() !=
        SharingResume::Phase::attention(SharingAtLogin::Problem::anotherCopyRunning()))
        return;
    if (facts_.copies->otherCopies() == 0) {
        resume_.resume().cancel();
        launch(false);
        return;
    }
    loop_.after(1, [this] { watchForOtherCopiesToEnd(); });
}

void LaunchDriver::beginRun(const LastRun& lastRun) {
    if (runBegan_) return;
    runBegan_ = true;
    const SharingAtLogin::Saved found = settings_.saved();
    foundAtRunStart_ = found;
    // The mark by which the next launch tells that this run did not end in order.
    settings_.setSaved(SharingAtLogin::savedAtRunStart(found, lastRun, facts_.wallClock()));
    sharing_.useThrottle(
        std::make_shared<AuthThrottle>(SharingAtLogin::throttlePolicy(lastRun, choices_), facts_.uptime));
    if (lastRun.uncleanExit) {
        log_.write("the last run did not end cleanly (" + std::to_string(lastRun.quickCrashes) +
                   " quick in a row): no free password guesses this run");
    }
}

void LaunchDriver::setUp() {
    if (isSetUp_) return;
    isSetUp_ = true;
    hooks_.setUp();
    sharing_.refreshName();
    startAtLogin_.refresh(false);
    panel_.updateIcon();
    updates_.start();
    // A person who starts the application where no tray would show its item
    // would otherwise see nothing of it: the panel shows as a window.
    if (facts_.role == Role::person && panel_.hasItem() && !panel_.trayOffered()) panel_.show();
}

} // namespace quenmire::tray
