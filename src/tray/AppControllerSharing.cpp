/*
 * Starts and stops the sharing host and carries its reports into the state the panel and icon
 * show. A start looks the host name up in the background, returns to the main loop, picks or
 * builds a host, gives it the password and starts it. Host statuses travel back through the same
 * loop, so state is changed there and not under the host's lock. The counter starts_ ties a
 * prepared start to the request that made it, and a stop or newer start makes older ones void.
 * Saved choices about sharing at login are updated along the way, before a start and again if it
 * fails.
 */
#include "tray/AppController.h"

#include "network/AddressPolicy.h"
#include "password/SavedPassword.h"
#include "tray/ServerState.h"
#include "tray/ServiceName.h"
#include "tray/SharingHostControl.h"

#include "support/Overloaded.h"

#include <variant>

namespace quenmire::tray {

using network::AddressPolicy;
using password::PasswordStoreError;
using support::Overloaded;

using namespace quenmire::support;
using namespace quenmire::network;
using namespace quenmire::tray;
using support::Overloaded;

namespace {

// The host's failures and the start failures the resume rules read are
// the same cases.
SharingAtLogin::StartFailure startFailure(const SharingHostControl::Failure& failure) {
    using F = SharingHostControl::Failure;
    using S = SharingAtLogin::StartFailure;
    return std::visit(Overloaded{
                          [](const F::PortInUse& f) { return S::portInUse(f.port); },
                          [](const F::ListenerFailed& f) { return S::listenerFailed(f.text()); },
                          [](const F::ScreenCaptureUnavailable&) { return S::screenCaptureUnavailable(); },
                          [](const F::CaptureStopped&) { return S::captureStopped(); },
                          [](const F::NoPassword&) { return S::noPassword(); },
                      },
                      failure.value());
}

// Writes a host status the state has not shown yet into it; says whether
// a share began with it.
bool show(ServerState& state, const SharingHostControl::Status& status) {
    // Read before setSharing overwrites it. The old value tells a listener that stopped from one
    // that never came up, and decides whether this status began a share.
    const bool wasSharing = state.sharing();
    state.setSharing(status.sharing);
    state.setStarting(status.starting);
    state.setViewerCount(status.viewers);
    // Visibility counts only during a share. While sharing is off the flag goes back to true, so
    // no network problem is left showing.
    state.setLocalNetworkOK(status.sharing ? status.visibleOnNetwork : true);

    using F = SharingHostControl::Failure;
    using Problem = ServerState::ListenerProblem;
    if (!status.failure) {
        // A status with no failure that is neither sharing nor starting leaves the last listener
        // problem in place, so the reason stays readable after the host has gone idle.
        if (status.sharing || status.starting) state.setListenerProblem(std::nullopt);
    } else {
        std::visit(Overloaded{
                       [&](const F::PortInUse& f) { state.setListenerProblem(Problem::portInUse(f.port)); },
                       [&](const F::ListenerFailed&) {
                           // The same failure reads differently by what came before: with sharing
                           // true until now it is shown as stopped, with sharing false as failed.
                           state.setListenerProblem(wasSharing ? Problem::stopped() : Problem::failed());
                       },
                       [&](const F::ScreenCaptureUnavailable& f) {
                           state.setCaptureProblem(f.why.empty() ? std::nullopt : std::optional(f.why));
                           state.setCaptureBlocked(true);
                           state.setListenerProblem(std::nullopt);
                       },
                       [&](const F::CaptureStopped&) {
                           state.setCaptureProblem(std::nullopt);
                           state.setCaptureBlocked(true);
                           state.setListenerProblem(std::nullopt);
                       },
                       [&](const F::NoPassword&) { state.setListenerProblem(std::nullopt); },
                   },
                   status.failure->value());
    }

    if (!status.sharing) return false;
    state.setCaptureProblem(std::nullopt);
    state.setCaptureBlocked(false);
    // True is returned just for the step from off to on. If a status with 0 viewers begins the
    // share and the next reports 1, the second returns false, so the accessibility prompt is not
    // repeated.
    if (wasSharing) return false;
    state.refreshPermissions();
    state.refreshAddress();
    return true;
}

} // namespace

std::shared_ptr<SharingHostControl> AppController::hostFor(const std::string& name) {
    // A new name takes effect only while sharing is off: a running or
    // starting host is never replaced.
    if (host_) {
        const SharingHostControl::Status status = host_->currentStatus();
        if (host_->serviceName() == name || status.sharing || status.starting) return host_;
    }
    HostRequest request;
    request.serviceName = name;
    request.throttle = throttle_;
    // The setting is looked up whenever the host calls this, not once at creation. A missing
    // value, or one that is not a boolean, counts as false.
    request.addresses = [value = platform_.settings.value] {
        bool anyAddress = false;
        if (auto stored = value(std::string(AddressPolicy::macDefaultsKey)))
            anyAddress = asBool(*stored).value_or(false);
        return AddressPolicy::macDefaults(anyAddress);
    };
    std::shared_ptr<SharingHostControl> host = platform_.makeHost(std::move(request));

    // The callback is stored in the host itself, so a strong pointer here would make the host keep
    // itself alive.
    std::weak_ptr<SharingHostControl> weakHost = host;
    host->setOnStatus(
        [weak = weak_from_this(), weakHost, loop = platform_.loop](const SharingHostControl::Status& s) {
            // Called under the host's lock: only hand the record on.
            loop->post([weak, weakHost, s] {
                auto self = weak.lock();
                auto from = weakHost.lock();
                // Only the current host's statuses are shown, each newer than the last.
                if (!self || !from || self->host_ != from || s.sequence <= self->appliedSequence_) return;
                // Statuses can belong to a replaced host or arrive out of order. With 6 already
                // applied, a late 5 is dropped, and so is a second 6.
                self->appliedSequence_ = s.sequence;
                self->statusShown(show(*self->state_, s));
            });
        });
    host->setOnLog([appLog = platform_.log](const std::string& line) { appLog->write(line); });
    host_ = std::move(host);
    // The number left by the previous host would hide the new one's first statuses. Starting from
    // 0 lets through any sequence from 1 up.
    appliedSequence_ = 0;
    return host_;
}

void AppController::startHost(std::optional<std::string> password, bool askedByPerson, StartDone done) {
    // Takes a ticket for this request. If starts_ goes from 3 to 4 here and a stop makes it 5
    // during the look-up, startPrepared gets 4, sees 5 and drops the start.
    const int generation = ++starts_;
    // Covers the time before the host can report that it is starting, so the switch and
    // refreshName already treat the share as under way.
    state_->setPreparingStart(true);
    // The host name is looked up off the main loop: the look-up can block.
    background_->async([hostName = platform_.hostName, loop = platform_.loop, weak = weak_from_this(),
                        generation, password = std::move(password), askedByPerson, done = std::move(done)] {
        std::string name = serviceName(hostName());
        loop->post([weak, generation, name = std::move(name), password, askedByPerson, done] {
            if (auto self = weak.lock()) self->startPrepared(generation, name, password, askedByPerson, done);
        });
    });
}

void AppController::startPrepared(int generation, const std::string& name,
                                  const std::optional<std::string>& asked, bool askedByPerson,
                                  StartDone done) {
    // Overtaken by a stop, another start or the ending: nothing is built
    // and nobody is told.
    if (generation != starts_ || ending_) return;
    state_->setPreparingStart(false);
    state_->setServiceName(name);
    // Kept until a status shows that the share began, because statusShown does the asking. A start
    // nobody pressed for brings up no prompt.
    askForAccessibility_ = askedByPerson;

    std::shared_ptr<SharingHostControl> host = hostFor(name);
    // The password the cache knows (which may be none) goes before the one
    // this request came with.
    host->setPassword(password().passwordForStart(asked));
    host->start(
        [loop = platform_.loop, done = std::move(done)](const std::optional<SharingHostControl::Failure>& f) {
            std::optional<SharingAtLogin::StartFailure> failure;
            // The failure is translated here, in the host's callback, and then posted, so done
            // runs on the main loop. No failure is passed on as an empty optional, and done itself
            // may be empty.
            if (f) failure = startFailure(*f);
            loop->post([done, failure] {
                if (done) done(failure);
            });
        });
}

void AppController::statusShown(bool shareBegan) {
    if (shareBegan && askForAccessibility_) promptForAccessibilityIfNeeded();
    updateIcon();
}

void AppController::refreshName() {
    background_->async([hostName = platform_.hostName, loop = platform_.loop, weak = weak_from_this()] {
        std::string name = serviceName(hostName());
        loop->post([weak, name = std::move(name)] {
            auto self = weak.lock();
            if (!self) return;
            // A running or starting share keeps showing the name it advertises.
            const ServerState& state = *self->state_;
            // Checked after the look-up, not just before it, since a share may have begun while
            // the name was being fetched.
            if (!state.sharing() && !state.starting() && !state.preparingStart())
                self->state_->setServiceName(name);
        });
    });
}

void AppController::promptForAccessibilityIfNeeded() {
    if (!state_->accessibilityGranted() && platform_.askForAccessibility) platform_.askForAccessibility();
}

void AppController::toggleSharing() {
    // A start still looking up its name counts as starting, so a press during that time is judged
    // like one made while the host starts.
    const bool starting = state_->starting() || state_->preparingStart();
    const PanelDecisions::SwitchPress press = PanelDecisions::switchPressed(
        state_->sharing(), starting, password().state(), password().readUnderWay(), runBegan_);
    using Plain = PanelDecisions::SwitchPress::Plain;
    std::visit(Overloaded{
                   [&](const PanelDecisions::SwitchPress::Share& share) { startSharing(share.password); },
                   [&](Plain plain) {
                       if (plain == Plain::stop) stopSharing();
                       if (plain == Plain::readAgainFirst || plain == Plain::decideLaunchAgain) tryAgain();
                   },
               },
               press.value);
}

void AppController::startSharing(const std::string& password) {
    // An automatic attempt still waiting must not start the host as well, so it is cancelled
    // before the person's own start.
    resume().cancel();
    settings_->setSaved(SharingAtLogin::savedAfterShareSwitch(settings_->saved(), true));
    state_->refreshPermissions();
    if (!state_->screenRecordingGranted() && platform_.askForScreenRecording)
        platform_.askForScreenRecording();
    startHost(password, true, [weak = weak_from_this()](const std::optional<StartFailure>& failure) {
        // Takes back part of the choice saved above when the start fails. An overtaken start never
        // calls this, so what a later stop saved is left alone.
        auto self = weak.lock();
        if (self && failure)
            self->settings_->setSaved(SharingAtLogin::savedAfterFailedStart(self->settings_->saved()));
    });
}

void AppController::stopSharing() {
    resume().cancel();
    settings_->setSaved(SharingAtLogin::savedAfterShareSwitch(settings_->saved(), false));
    // Voids a start whose name look-up is still running, which host_->stop cannot reach because
    // that start has not been handed to the host. Such a start returns before clearing the
    // preparing flag, so the flag is cleared here.
    ++starts_;
    state_->setPreparingStart(false);
    if (host_) host_->stop();
}

void AppController::tryAgain() {
    if (!runBegan_) {
        // Still behind another copy: decide again.
        resume().cancel();
        launch(false);
        return;
    }
    settings_->setSaved(SharingAtLogin::savedAfterTryAgain(settings_->saved(), platform_.wallClock()));
    state_->refreshPermissions();
    if (!state_->screenRecordingGranted() && platform_.askForScreenRecording)
        platform_.askForScreenRecording();
    // Must be set before begin, because the resume's start step reads it to decide whether the
    // accessibility prompt may appear.
    resumeAskedByPerson_ = true;
    resume().begin(Role::person, 0);
}

void AppController::stopTrying() {
    resume().cancel();
    settings_->setSaved(SharingAtLogin::savedAfterStopTrying(settings_->saved()));
}

void AppController::setPassword(const std::optional<std::string>& newPassword) {
    if (newPassword) {
        log("saving the password");
        password().save(*newPassword, [weak = weak_from_this(),
                                       newPassword](const std::optional<PasswordStoreError>& e) {
            auto self = weak.lock();
            if (!self) return;
            const auto kept = self->password().keptIn();
            self->log(e ? "the password was not saved: " + e->description()
                        : "the password was saved: " + (kept ? kept->description() : std::string("nowhere")));
            // A password the store could not keep still applies until the
            // application quits; one the rule refused never does.
            if (e && !std::holds_alternative<PasswordStoreError::Status>(e->value)) return;
            // The host gets the new password after the save has finished, not when it is asked
            // for. With no host yet nothing is lost: the next start asks the password cache
            // through passwordForStart.
            if (self->host_) self->host_->setPassword(newPassword);
        });
        return;
    }
    log("removing the password");
    password().remove([weak = weak_from_this()](const std::optional<PasswordStoreError>& e) {
        auto self = weak.lock();
        if (!self) return;
        self->log(e ? "the password was not removed: " + e->description() : "the password was removed");
        if (self->host_) self->host_->setPassword(std::nullopt);
    });
}

// Copies what the password cache now holds into the state, then updates what depends on it: the
// start-at-login row, the hold on the panel and the icon. The registration status has not changed
// with the password, so the row uses the last one read.
void AppController::passwordChanged() {
    state_->setPassword(password().state());
    state_->setPasswordFailure(password().lastFailure());
    state_->setPasswordReadUnderWay(password().readUnderWay());
    state_->setPasswordChangeUnderWay(password().changeUnderWay());
    state_->setPasswordKeptIn(password().keptIn());
    refreshStartAtLogin(false);
    holdPanel();
    updateIcon();
}

} // namespace quenmire::tray
