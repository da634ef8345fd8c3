/*
 * Builds the application's parts from one Platform and joins them with hooks, then forwards the
 * calls of the views and the main loop to the part concerned. Construction has two stages: the
 * constructor stores and checks the platform, and assemble() makes the parts once a shared pointer
 * owns the controller. The launch part later calls back into setUp(), which connects the signal,
 * the tray item and the other copies. The parts share one state, one settings object and one
 * password holder, while callbacks from other threads are posted to the main loop before they
 * reach a part.
 */
#include "tray/AppController.h"

#include "password/SavedPassword.h"
#include "rfb/AuthThrottle.h"
#include "support/SerialQueue.h"
#include "support/ServerVersion.h"
#include "tray/ControllerLoop.h"
#include "tray/EndingDriver.h"
#include "tray/LaunchDriver.h"
#include "tray/LazySavedPassword.h"
#include "tray/MainLoopQueue.h"
#include "tray/PanelDriver.h"
#include "tray/ResumeDriver.h"
#include "tray/ServerState.h"
#include "tray/SharingDriver.h"
#include "tray/SharingResume.h"
#include "tray/StartAtLoginDriver.h"
#include "tray/StatusItemView.h"

#include <stdexcept>

namespace quenmire::tray {

using password::SavedPassword;

namespace {

// The text names the whole group being checked, so a failure tells which group has a gap but not
// which member of it.
void require(bool present, const char* what) {
    if (!present) throw std::invalid_argument(std::string("the application needs ") + what);
}

} // namespace

// Assembling is a separate step because weak_from_this() is still empty while the constructor
// runs. The controller must not be used between the two steps: its methods dereference parts that
// are null until assemble() has finished.
std::shared_ptr<AppController> AppController::make(Platform platform) {
    auto controller = std::make_shared<AppController>(Passkey{}, std::move(platform));
    controller->assemble();
    return controller;
}

// Throws std::invalid_argument when a required member is empty, so assemble() can dereference the
// log and the loop without testing them. The optional members, such as makeStatusItem,
// makeUpdateChecker and background, are left out of the checks.
AppController::AppController(Passkey, Platform platform)
    : platform_(std::move(platform)),
      settings_(std::make_shared<StoredSharingSettings>(platform_.settings.value, platform_.settings.set,
                                                        platform_.settings.flush)),
      mainQueue_(std::make_shared<MainLoopQueue>(platform_.loop)),
      state_(std::make_shared<ServerState>(platform_.permissions, platform_.addresses)) {
    require(platform_.loop && platform_.log && platform_.termination && platform_.copies && platform_.opener,
            "its main loop, log, termination signal, running copies and opener");
    require(platform_.agent && platform_.passwordStore && platform_.makeHost && platform_.hostName,
            "its start-at-login entry, password store, sharing host and host name");
    require(platform_.settings.value && platform_.settings.set && platform_.settings.flush, "its settings");
    require(platform_.uptime && platform_.wallClock && platform_.exit, "its clocks and its exit");
}

AppController::~AppController() = default;

// The order of creation follows what is passed by reference: the loop and the password exist
// before the parts that receive them. Members are destroyed in reverse order of declaration, so
// those parts also go before the loop and the password. Keep the declarations in the header in
// step when adding a part.
void AppController::assemble() {
    const Platform& p = platform_;
    // The hooks below reach parts made after the part that holds them; none
    // is called before all are made.
    loop_ = std::make_unique<ControllerLoop>(p.loop, weak_from_this());
    // A factory is handed over instead of a password, since the change callback that
    // makePassword() installs reaches sharing_, startAtLogin_ and panel_, which are still null at
    // this point.
    password_ = std::make_unique<LazySavedPassword>([this] { return makePassword(); });
    panel_ = std::make_unique<PanelDriver>(*loop_, *p.log, *state_, *password_,
                                           PanelDriver::Guide{p.opener, p.guideFolder}, [this] {
                                               // Refreshes the start-at-login state, and the host
                                               // name as well unless sharing runs or is starting;
                                               // in those two states the name is left as it is.
                                               startAtLogin_->refresh(true);
                                               if (!state_->sharing() && !state_->starting())
                                                   sharing_->refreshName();
                                           });
    startAtLogin_ = std::make_unique<StartAtLoginDriver>(
        *loop_, *p.log, *state_, settings_, *password_, p.role, p.choices,
        StartAtLoginDriver::Entry{p.agent, p.programPath, p.build},
        StartAtLoginDriver::Hooks{[this] { return ending(); }, [this] { end(Ending::quit); }});
    // The resume part does not know the sharing part. It starts the host through the hook, which
    // moves the password and the completion callback on to startHost().
    resume_ = std::make_unique<ResumeDriver>(
        *loop_, *p.log, *state_, *settings_, *password_, p.choices,
        ResumeDriver::Facts{p.permissions, p.uptime, p.wallClock},
        [this](std::optional<std::string> password, SharingDriver::StartDone done) {
            sharing_->startHost(std::move(password), std::move(done));
        },
        [this] { panel_->updateIcon(); });
    auto background = p.background ? p.background : std::make_shared<support::SerialQueue>("host-name");
    // The first hook goes to the controller's tryAgain() and not straight to resume_, because a
    // copy whose run has not begun must decide its launch again before it may share.
    sharing_ = std::make_unique<SharingDriver>(
        *loop_, p.log, *state_, *settings_, *password_,
        SharingDriver::Host{p.makeHost, p.hostName, std::move(background), p.settings.value, p.uptime},
        SharingDriver::Hooks{[this] { tryAgain(); }, [this] { return runBegan(); },
                             [this] { return ending(); }, [this] { resume_->resume().cancel(); },
                             [this] { panel_->updateIcon(); }});
    updates_ = std::make_unique<UpdateCheckDriver>(*loop_, p.log, *state_, p.settings, p.makeUpdateChecker,
                                                   p.opener);
    LaunchDriver::Hooks launchHooks;
    launchHooks.setUp = [this] { setUp(); };
    launchHooks.ending = [this] { return ending(); };
    // The return type is written out because a lambda would otherwise deduce a plain value and
    // hand back a copy, and a hold or cancel on that copy would not touch the real resume state.
    launchHooks.resume = [this]() -> SharingResume& { return resume_->resume(); };
    launchHooks.panelShown = [this] { return panel_->isShown(); };
    launchHooks.removeEntry = [this] { return startAtLogin_->removeEntry(); };
    launchHooks.keepEntryCurrent = [this] { startAtLogin_->keepCurrent(); };
    // Passes the launch part's throttle to the sharing part, which is also where throttle() reads
    // it.
    launchHooks.useThrottle = [this](std::shared_ptr<rfb::AuthThrottle> throttle) {
        sharing_->useThrottle(std::move(throttle));
    };
    launch_ = std::make_unique<LaunchDriver>(
        *loop_, *p.log, *settings_, *password_, p.choices,
        LaunchDriver::Facts{p.role, p.copies, p.uptime, p.wallClock, p.exit, p.startupIdentity},
        std::move(launchHooks));
    // Made last, although hooks given to earlier parts already lead to ending(), which
    // dereferences ending_. A part that called such a hook from its constructor would meet a null
    // pointer.
    EndingDriver::Hooks endingHooks;
    endingHooks.cancelResume = [this] { resume_->resume().cancel(); };
    endingHooks.stopHost = [this] { sharing_->stopHost(); };
    // Facts about the run and the login entry are fetched through hooks when the ending asks for
    // them, so it sees their values at that moment and not those from assembly.
    endingHooks.runBegan = [this] { return launch_->runBegan(); };
    endingHooks.foundAtRunStart = [this] { return launch_->foundAtRunStart(); };
    endingHooks.entryStatus = [this] { return startAtLogin_->entryStatus(); };
    endingHooks.registeredThisRun = [this] { return startAtLogin_->registeredThisRun(); };
    endingHooks.removeEntry = [this] { return startAtLogin_->removeEntry(); };
    ending_ = std::make_unique<EndingDriver>(
        *p.log, *settings_, *password_, p.choices,
        EndingDriver::Facts{p.role, p.termination, p.copies, p.wallClock, p.exit}, std::move(endingHooks));
}

// The change callback is guarded, so a password read or write that completes after the controller
// is gone does nothing. One change updates the sharing part, the login entry, the panel and the
// icon in turn.
std::shared_ptr<SavedPassword> AppController::makePassword() {
    auto password = SavedPassword::make(platform_.passwordStore, platform_.choices.passwordReadDeadline,
                                        mainQueue_, platform_.passwordReads, platform_.passwordWrites);
    // The cache tells its changes on the main loop already.
    password->setOnChange(loop_->guarded([this] {
        sharing_->passwordChanged();
        startAtLogin_->refresh(false);
        panel_->hold();
        panel_->updateIcon();
    }));
    return password;
}

void AppController::setUp() {
    // The signal and the other copies report on threads of their own: the
    // loop is copied, and the work it runs finds the controller alive.
    platform_.termination->watch(
        [this, loop = *loop_] { loop.post([this] { ending_->terminationAsked(); }); });
    // The item is made before updateIcon() and the trayOffered() test below, both of which concern
    // it. The wiring shares state_ with the view and wraps the three panel callbacks in guards.
    panel_->makeItem(platform_.makeStatusItem,
                     StatusItemWiring{state_, panelActions(), loop_->guarded([this] { togglePanel(); }),
                                      loop_->guarded([this] { panelClosed(); }),
                                      loop_->guarded([this] { panelActivated(); })});
    state_->refreshPermissions();
    platform_.copies->observe([this, loop = *loop_] { loop.post([this] { ending_->handOverAsked(); }); },
                              [this, loop = *loop_](const StartupIdentity& asked) {
                                  // The identity is captured by value: the reference belongs to
                                  // the reporting thread's call and may be gone by the time the
                                  // posted work runs.
                                  loop.post([this, asked] { showPanelAsked(asked); });
                              });
    sharing_->refreshName();
    startAtLogin_->refresh(false);
    panel_->updateIcon();
    updates_->start();
    // A person who starts the application where no tray would show its item
    // would otherwise see nothing of it: the panel shows as a window.
    if (platform_.role == Role::person && panel_->hasItem() && !panel_->trayOffered()) panel_->show();
}

// Hands out closures over the controller's public methods, so a view's request takes the same path
// as a direct call. What depends on the moment, such as whether a guide exists, is settled when
// the actions are built.
PanelActions AppController::panelActions() {
    const ControllerLoop& loop = *loop_;
    PanelActions actions;
    actions.toggleSharing = loop.guarded([this] { toggleSharing(); });
    actions.tryAgain = loop.guarded([this] { tryAgain(); });
    actions.stopTrying = loop.guarded([this] { stopTrying(); });
    actions.setPassword =
        loop.guarded([this](const std::optional<std::string>& password) { setPassword(password); });
    actions.setStartAtLogin = loop.guarded([this](bool on) { setStartAtLogin(on); });
    actions.setEditingPassword = loop.guarded([this](bool editing) { panel_->setEditingPassword(editing); });
    actions.setCheckForUpdates = loop.guarded([this](bool on) { setCheckForUpdates(on); });
    actions.openDownload = loop.guarded([this] { openDownload(); });
    // The guide link is offered only where there is a guide to open.
    if (hasGuide()) actions.openGuide = loop.guarded([this] { openGuide(); });
    actions.quit = loop.guarded([this] { end(Ending::quit); });
    return actions;
}

const ServerState& AppController::state() const {
    return *state_;
}

bool AppController::isSetUp() const {
    return launch_->isSetUp();
}

bool AppController::runBegan() const {
    return launch_->runBegan();
}

// Readable from the parts through their hooks; it needs ending_, so it may be called once
// assemble() is done.
bool AppController::ending() const {
    return ending_->ending();
}

const std::shared_ptr<rfb::AuthThrottle>& AppController::throttle() const {
    return sharing_->throttle();
}

// The start line is written before the launch decision, since that decision may end the process.
// The false says that no hand-over has been waited for yet.
void AppController::mainLoopStarted() {
    platform_.log->write(support::ServerVersion::startLine("starting"));
    launch(false);
}

void AppController::launch(bool waitedForHandOver) {
    launch_->launch(waitedForHandOver);
}

void AppController::toggleSharing() {
    sharing_->toggleSharing();
}

// The action depends on whether the run has begun. Before that, the held problem is cancelled and
// the launch decision is taken anew, which can find the other copy gone. Afterwards the resume
// part makes the new attempt itself.
void AppController::tryAgain() {
    if (!launch_->runBegan()) {
        // Still behind another copy: decide again.
        resume_->resume().cancel();
        launch_->launch(false);
        return;
    }
    resume_->tryAgain();
}

void AppController::stopTrying() {
    resume_->stopTrying();
}

void AppController::setPassword(const std::optional<std::string>& password) {
    sharing_->setPassword(password);
}

void AppController::end(Ending ending) {
    ending_->end(ending);
}

void AppController::togglePanel() {
    panel_->toggle();
}

void AppController::showPanel() {
    panel_->show();
}

void AppController::panelClosed() {
    panel_->closed();
}

void AppController::panelActivated() {
    panel_->activated();
}

// The request was posted from another thread, so the ending may have begun before it runs; it is
// then dropped and no panel opens during shutdown.
void AppController::showPanelAsked(const StartupIdentity& asked) {
    if (!ending()) panel_->show(asked);
}

void AppController::setStartAtLogin(bool on) {
    startAtLogin_->setStartAtLogin(on);
}

void AppController::setCheckForUpdates(bool on) {
    updates_->setCheckForUpdates(on);
}

void AppController::openDownload() {
    updates_->openDownload();
}

bool AppController::hasGuide() const {
    return panel_->hasGuide();
}

void AppController::openGuide() {
    panel_->openGuide();
}

} // namespace quenmire::tray
