/*
 * Decides what a freshly started copy does and brings the run up. launch() asks SharingAtLogin for
 * a decision; the copy then exits, waits for others to leave, or goes through runSteps(), which
 * begins the run, sets the application up and takes the decision's own step. The two waiting loops
 * come back to launch(), so a decision can be taken more than once in a process, and the runBegan_
 * and isSetUp_ flags keep the one-time work from repeating. Callbacks hold the controller weakly
 * and run on the main loop.
 */
#include "tray/AppController.h"

#include "password/SavedPassword.h"
#include "rfb/AuthThrottle.h"
#include "support/Overloaded.h"
#include "support/SerialQueue.h"
#include "support/ServerVersion.h"
#include "tray/MainLoopQueue.h"
#include "tray/ServerState.h"
#include "tray/SharingHostControl.h"
#include "tray/StatusItemView.h"
#include "update-check/UpdateChecker.h"

#include <stdexcept>
#include <variant>

namespace quenmire::tray {

using password::SavedPassword;
using rfb::AuthThrottle;
using support::Overloaded;

using namespace quenmire::support;
using namespace quenmire::tray;
using SharingAtLogin::Launch;
using support::Overloaded;

namespace {

// Turns an absent platform member into an exception at construction, before a launch could call
// through it.
void require(bool present, const char* what) {
    if (!present) throw std::invalid_argument(std::string("the application needs ") + what);
}

} // namespace

// The controller has to be owned by a shared pointer, because setUp(), password() and whileAlive()
// take weak pointers to it.
std::shared_ptr<AppController> AppController::make(Platform platform) {
    return std::make_shared<AppController>(Passkey{}, std::move(platform));
}

// The throttle starts with the standard policy, which is a placeholder until beginRun() knows how
// the last run ended and replaces it. Where the platform brings no background queue, one is made
// here so that the host-name look-up does not block the main loop.
AppController::AppController(Passkey, Platform platform)
    : platform_(std::move(platform)),
      settings_(std::make_shared<StoredSharingSettings>(platform_.settings.value, platform_.settings.set,
                                                        platform_.settings.flush)),
      mainQueue_(std::make_shared<MainLoopQueue>(platform_.loop)),
      background_(platform_.background
                      ? platform_.background
                      : std::make_shared<support::SerialQueue>("com.quenmirelabs.server.host-name")),
      state_(std::make_shared<ServerState>(platform_.permissions, platform_.addresses)),
      throttle_(std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard, platform_.uptime)) {
    require(platform_.loop && platform_.log && platform_.termination && platform_.copies && platform_.opener,
            "its main loop, log, termination signal, running copies and opener");
    require(platform_.agent && platform_.passwordStore && platform_.makeHost && platform_.hostName,
            "its start-at-login entry, password store, sharing host and host name");
    require(platform_.settings.value && platform_.settings.set && platform_.settings.flush, "its settings");
    require(platform_.uptime && platform_.wallClock && platform_.exit, "its clocks and its exit");
}

AppController::~AppController() = default;

const ServerState& AppController::state() const {
    return *state_;
}

void AppController::mainLoopStarted() {
    log(support::ServerVersion::startLine("starting"));
    launch(false);
}

// Called with false at the start and when another copy has ended, and with true after the wait for
// a hand-over, so the decision can tell that waiting was already tried. isSetUp_ tells it whether
// this process has set itself up before.
void AppController::launch(bool waitedForHandOver) {
    const int copies = platform_.copies->otherCopies();
    const SharingAtLogin::Saved saved = settings_->saved();
    const Launch decision = SharingAtLogin::decide(platform_.role, copies, waitedForHandOver, isSetUp_, saved,
                                                   platform_.wallClock(), platform_.choices);
    log(std::string("launched as ") +
        (platform_.role == Role::person ? "the app" : "the start-at-login copy") + ": " +
        decision.description());

    // One lambda stands for each kind of decision. std::visit requires them all, so a new kind
    // does not compile until it is handled here.
    std::visit(Overloaded{
                   [&](const Launch::UnregisterAndExit&) {
                       // A failed removal is logged and the process exits all the same.
                       if (auto failure = platform_.agent->unregister())
                           log("unregistering at launch failed: " + failure->description());
                       platform_.exit();
                   },
                   [&](const Launch::HandOver&) {
                       // The deadline is a point on the monotonic clock, so wall-clock changes do
                       // not stretch the wait: at uptime 100 with a wait of 10 seconds it is 110.
                       waitForOtherCopies(platform_.uptime() + platform_.choices.handOverWait);
                   },
                   [&](const Launch::AnotherCopyRunning&) {
                       // The application is set up without beginning a run, so no run mark is
                       // saved while the other copy is active. The problem must be held before the
                       // watch starts, because the watch stops at once when it finds any other
                       // phase.
                       setUp();
                       resume().hold(SharingAtLogin::Problem::anotherCopyRunning());
                       watchForOtherCopiesToEnd();
                   },
                   [&](const Launch::ShowOtherCopyAndExit&) {
                       // The request is posted before the exit, which does not return in
                       // production. This copy makes no tray item of its own.
                       platform_.copies->postShowPanel();
                       platform_.exit();
                   },
                   [&](const Launch::StayOff& d) { runSteps(d.lastRun, [] {}); },
                   [&](const Launch::StopAfterCrashes& d) {
                       // The hold is passed as the decision's own step so that it takes effect
                       // after setUp(), when there is an item to show it.
                       runSteps(d.lastRun, [&] {
                           resume().hold(
                               SharingAtLogin::Problem::stoppedAfterCrashes(d.lastRun.quickCrashes));
                       });
                   },
                   [&](const Launch::Resume& d) {
                       runSteps(d.lastRun, [&] {
                           // This resume comes from the launch decision, so a mark left by a
                           // person's earlier request is cleared before it begins.
                           resumeAskedByPerson_ = false;
                           resume().begin(platform_.role, d.after);
                       });
                   },
               },
               decision.value);
}

// The order matters: beginRun() saves the run's mark and chooses the throttle before setUp() makes
// the item and before ownStep can start sharing. The step is called before this method returns, so
// the lambdas in launch() may capture by reference.
void AppController::runSteps(const LastRun& lastRun, const std::function<void()>& ownStep) {
    // A decision taken again in this process: what earlier reads found may
    // be another copy's password.
    if (isSetUp_ && !runBegan_) {
        password().forgetWhatReadsFound();
        // An open panel may be showing what was just forgotten, so the password is read again for
        // it at once.
        if (statusItem_ && statusItem_->isPanelShown()) password().readIfNeeded();
    }
    beginRun(lastRun);
    setUp();
    ownStep();
    // The start-at-login copy skips both steps: it neither reads the password here nor maintains
    // the login entry.
    if (platform_.role == Role::person) {
        password().readIfNeeded();
        keepRegistrationCurrent();
    }
}

// Repeats the hand-over request every 0.2 seconds until no other copy is left or the deadline is
// reached. With a wait of 1 second that is about five requests. Either way launch(true) follows,
// and it counts the copies again, so a copy that stayed is still seen.
void AppController::waitForOtherCopies(double deadline) {
    if (platform_.copies->otherCopies() > 0 && deadline > platform_.uptime()) {
        platform_.copies->postHandOver();
        after(0.2, [deadline](AppController& self) { self.waitForOtherCopies(deadline); });
        return;
    }
    launch(true);
}

// Looks once a second whether the other copy has gone. It gives up when the ending or a run has
// begun, or when the held problem has been replaced by another phase, for instance by a cancel;
// without that test an old timer could launch again behind a newer decision.
void AppController::watchForOtherCopiesToEnd() {
    if (ending_ || runBegan_) return;
    if (resume().phase() != SharingResume::Phase::attention(SharingAtLogin::Problem::anotherCopyRunning()))
        return;
    if (platform_.copies->otherCopies() == 0) {
        // The held problem is cleared first, so that the new decision does not start out with the
        // message about the other copy.
        resume().cancel();
        launch(false);
        return;
    }
    after(1, [](AppController& self) { self.watchForOtherCopiesToEnd(); });
}

// Runs once per process; a later launch decision leaves the saved mark and the throttle alone.
void AppController::beginRun(const LastRun& lastRun) {
    if (runBegan_) return;
    runBegan_ = true;
    // The record is read and kept before the next write replaces it, because the ending later
    // compares against what this run found.
    const SharingAtLogin::Saved found = settings_->saved();
    foundAtRunStart_ = found;
    // The mark by which the next launch tells that this run did not end in order.
    settings_->setSaved(SharingAtLogin::savedAtRunStart(found, lastRun, platform_.wallClock()));
    // Whoever already holds the earlier throttle keeps that object, so the replacement has to
    // happen before a host is started with it. runSteps() sees to this by calling beginRun()
    // first.
    throttle_ = std::make_shared<AuthThrottle>(SharingAtLogin::throttlePolicy(lastRun, platform_.choices),
                                               platform_.uptime);
    if (lastRun.uncleanExit) {
        log("the last run did not end cleanly (" + std::to_string(lastRun.quickCrashes) +
            " quick in a row): no free password guesses this run");
    }
}

// A process that waited behind another copy is already set up when its run begins, and the guard
// keeps it from getting a second tray item or a second set of observers.
void AppController::setUp() {
    if (isSetUp_) return;
    isSetUp_ = true;

    // The reporting threads receive the loop and a weak pointer by value and do not touch the
    // controller. The pointer is locked inside the posted work, so the temporary owner is also
    // released on the main loop and cannot destroy the controller on another thread.
    std::weak_ptr<AppController> weak = weak_from_this();
    platform_.termination->watch([weak, loop = platform_.loop] {
        loop->post([weak] {
            if (auto self = weak.lock()) self->terminationAsked();
        });
    });
    // Without a maker statusItem_ stays null, which is why its uses here test it first.
    if (platform_.makeStatusItem) {
        statusItem_ = platform_.makeStatusItem(StatusItemWiring{
            state_, panelActions(), whileAlive([](AppController& self) { self.togglePanel(); }),
            whileAlive([](AppController& self) { self.panelClosed(); }),
            whileAlive([](AppController& self) { self.panelActivated(); })});
    }
    // Comes after the item is made, so the item already has the shared state when the permissions
    // are refreshed.
    state_->refreshPermissions();
    platform_.copies->observe(
        [weak, loop = platform_.loop] {
            loop->post([weak] {
                if (auto self = weak.lock()) self->handOverAsked();
            });
        },
        [weak, loop = platform_.loop] {
            loop->post([weak] {
                if (auto self = weak.lock()) self->showPanelAsked();
            });
        });
    refreshName();
    refreshStartAtLogin(false);
    updateIcon();
    startUpdateCheck();
    // A person who starts the application where no tray would show its item
    // would otherwise see nothing of it: the panel shows as a window.
    if (platform_.role == Role::person && statusItem_ && !statusItem_->trayOffered()) showPanel();
}

// The stored choice reaches the state even where there is no checker, so the panel's switch shows
// it. An existing checker makes the call do nothing.
void AppController::startUpdateCheck() {
    if (updates_) return;
    const bool on = checksForUpdates();
    state_->setChecksForUpdates(on);
    if (!platform_.makeUpdateChecker) return;

    update_check::UpdateChecker::Owner owner;
    // The checker's thread touches only the settings and the log, both
    // safe from any thread.
    owner.load = [value = platform_.settings.value] {
        // Stays empty when nothing is stored, and decoding() receives that absence as it is.
        std::optional<std::string> data;
        if (auto stored = value(updateCheckKey)) data = asString(*stored);
        return update_check::UpdateCheckRecord::decoding(data);
    };
    owner.save = [set = platform_.settings.set,
                  flush = platform_.settings.flush](const update_check::UpdateCheckRecord& record) {
        const std::string encoded = record.encoded();
        // An empty encoding is written as nullopt under the key instead of as an empty string; the
        // flush then follows in both cases.
        if (encoded.empty())
            set({{updateCheckKey, std::nullopt}});
        else
            set({{updateCheckKey, SettingsValue{encoded}}});
        flush();
    };
    // Holds the log itself and not the controller, so a line can still be written by the checker's
    // thread while the controller goes away.
    owner.log = [appLog = platform_.log](const std::string& line) { appLog->write(line); };
    owner.onNotice = [weak = weak_from_this(),
                      loop = platform_.loop](const std::optional<update_check::UpdateNotice>& notice) {
        // The notice is copied into the posted work, since the reference may not outlive the
        // callback, and the state is changed on the main loop.
        loop->post([weak, notice] {
            if (auto self = weak.lock()) self->state_->setUpdateNotice(notice);
        });
    };
    // The maker may return null, in which case there is nothing to start.
    updates_ = platform_.makeUpdateChecker(on, std::move(owner));
    if (updates_) updates_->start();
}

bool AppController::checksForUpdates() const {
    // Only a stored boolean counts; anything else leaves the check on.
    if (auto stored = platform_.settings.value(checkForUpdatesKey)) {
        // get_if gives null when the value has another type. A stored boolean false turns the
        // check off, while the text "false" falls through to true.
        if (const bool* on = std::get_if<bool>(&stored->value)) return *on;
    }
    return true;
}

// The status is queried once and serves the cached registration_, the decision and the log line,
// so the three agree. A person's launch reaches this after the decision's own step.
void AppController::keepRegistrationCurrent() {
    const StartAtLogin::Status status = platform_.agent->status();
    registration_ = status;
    const StartAtLogin::Maintenance maintenance =
        StartAtLogin::maintenance(platform_.role, settings_->saved(), status, platform_.build,
                                  platform_.programPath, platform_.choices);
    log("the start-at-login entry at launch: " + status.description() + ", so " + maintenance.description());

    using Plain = StartAtLogin::Maintenance::Plain;
    // Three outcomes need action here: a note when approval is missing, a new registration, or a
    // removal. Any other outcome goes straight to the refresh.
    const Plain plain = maintenance.value;
    if (plain == Plain::needsApproval) {
        startAtLoginNote_ = PanelDecisions::StartAtLoginNote::launchCheck(maintenance);
    } else if (plain == Plain::reRegister) {
        registerAgain();
    } else if (plain == Plain::unregister) {
        // A note is left for the panel when the removal fails; success leaves startAtLoginNote_
        // unchanged.
        if (auto failure = StartAtLogin::unregister(*platform_.agent, *settings_))
            startAtLoginNote_ =
                PanelDecisions::StartAtLoginNote::turnedOff(StartAtLogin::TurnedOff::failed(*failure));
    }
    // The argument is true just after a removal was tried, when registration_ still holds the
    // status read before it.
    refreshStartAtLogin(plain == Plain::unregister);
}

void AppController::log(const std::string& line) const {
    platform_.log->write(line);
}

// Made on first use, because the change callback needs weak_from_this(), which is not available in
// the constructor. Later calls return the same object, so its cache is shared by all callers.
SavedPassword& AppController::password() {
    if (!password_) {
        password_ = SavedPassword::make(platform_.passwordStore, platform_.choices.passwordReadDeadline,
                                        mainQueue_, platform_.passwordReads, platform_.passwordWrites);
        // The cache tells its changes on the main loop already.
        password_->setOnChange([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->passwordChanged();
        });
    }
    return *password_;
}

// The lock gives the work a shared owner for its whole duration, so the controller cannot be
// destroyed halfway through. Once it is gone the returned function does nothing, which lets timers
// and queued work be left without cancelling them.
std::function<void()> AppController::whileAlive(std::function<void(AppController&)> work) {
    return [weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    };
}

void AppController::post(std::function<void(AppController&)> work) {
    platform_.loop->post(whileAlive(std::move(work)));
}

// The weak pointer is taken when the timer is set and locked when it fires, so a pending timer
// does not keep the controller alive.
void AppController::after(double seconds, std::function<void(AppController&)> work) {
    platform_.loop->after(seconds, whileAlive(std::move(work)));
}

} // namespace quenmire::tray
