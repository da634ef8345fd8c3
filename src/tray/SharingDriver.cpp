/*
 * Keeps one current sharing host, carries commands to it and brings its statuses back. A start
 * looks up the host name on the background queue, returns to the main loop, picks or builds the
 * host for that name, gives it a password and starts it. The counter starts_ voids a start that a
 * later start or stop overtook. Statuses take the opposite path: they are posted to the main loop
 * and reach the state only if they come from the current host with a newer sequence number. The
 * panel's switch also records the wish in the saved settings, which startHost and stopHost leave
 * alone.
 */
#include "tray/SharingDriver.h"

#include "network/AddressPolicy.h"
#include "password/SavedPassword.h"
#include "rfb/AuthThrottle.h"
#include "support/JobQueue.h"
#include "support/Overloaded.h"
#include "tray/AppLog.h"
#include "tray/ControllerLoop.h"
#include "tray/LazySavedPassword.h"
#include "tray/PanelDecisions.h"
#include "tray/ServerState.h"
#include "tray/ServiceName.h"
#include "tray/SharingHostControl.h"

#include <variant>

namespace quenmire::tray {

using network::AddressPolicy;
using password::PasswordStoreError;
using rfb::AuthThrottle;
using support::Overloaded;

namespace {

// Writes a host status the state has not shown yet into it.
void show(ServerState& state, const SharingHostControl::Status& status) {
    // Taken before setSharing overwrites it: the old value tells a share that broke from a start
    // that never worked, and marks the moment a share begins.
    const bool wasSharing = state.sharing();
    state.setSharing(status.sharing);
    state.setStarting(status.starting);
    state.setViewerCount(status.viewers);
    // With no share there is nothing to be visible, so the network warning is off rather than left
    // over from the last share.
    state.setLocalNetworkOK(status.sharing ? status.visibleOnNetwork : true);

    using F = SharingHostControl::Failure;
    using Problem = ServerState::ListenerProblem;
    if (!status.failure) {
        // A plain stop without a failure leaves an earlier listener problem on show; only a share
        // that runs or starts clears it.
        if (status.sharing || status.starting) state.setListenerProblem(std::nullopt);
    } else {
        std::visit(Overloaded{
                       [&](const F::PortInUse& f) { state.setListenerProblem(Problem::portInUse(f.port)); },
                       [&](const F::ListenerFailed&) {
                           // A listener failure while the state showed a share reads as stopped,
                           // and one during a start reads as failed.
                           state.setListenerProblem(wasSharing ? Problem::stopped() : Problem::failed());
                       },
                       [&](const F::ScreenCaptureUnavailable& f) {
                           // An empty reason is stored as none, yet capture still counts as
                           // blocked: the flag, not the text, carries that fact.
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

    // Capture problems are cleared only by a share that runs, so a status that is merely starting
    // or stopped keeps them visible.
    if (!status.sharing) return;
    state.setCaptureProblem(std::nullopt);
    state.setCaptureBlocked(false);
    if (wasSharing) return;
    // A share that just began: what it depends on is read afresh.
    state.refreshPermissions();
    state.refreshAddress();
}

} // namespace

// The throttle is built from host_.uptime, not from the parameter, which has been moved from by
// then. This relies on host_ being declared before throttle_ in the class, since members are
// initialised in declaration order.
SharingDriver::SharingDriver(const ControllerLoop& loop, std::shared_ptr<AppLog> log, ServerState& state,
                             SharingSettings& settings, LazySavedPassword& password, Host host, Hooks hooks)
    : loop_(loop), log_(std::move(log)), state_(state), settings_(settings), password_(password),
      host_(std::move(host)), hooks_(std::move(hooks)),
      throttle_(std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard, host_.uptime)) {}

SharingDriver::~SharingDriver() = default;

// Returns the current host if it already has this name or is busy, else builds one and makes it
// current. A busy host keeps its old name even though the caller has put the new one into the
// state.
std::shared_ptr<SharingHostControl> SharingDriver::hostFor(const std::string& name) {
    // A new name takes effect only while sharing is off: a running or
    // starting host is never replaced.
    if (current_) {
        const SharingHostControl::Status status = current_->currentStatus();
        if (current_->serviceName() == name || status.sharing || status.starting) return current_;
    }
    HostRequest request;
    request.serviceName = name;
    // The host gets the throttle held at this moment; a later useThrottle reaches only hosts built
    // after it.
    request.throttle = throttle_;
    // The setting is read on each call of this function, not once here. A missing value or one
    // that is not a boolean counts as false. Only the settings reader is captured, so the function
    // does not depend on the driver.
    request.addresses = [value = host_.settings] {
        bool anyAddress = false;
        if (auto stored = value(std::string(AddressPolicy::settingKey)))
            anyAddress = asBool(*stored).value_or(false);
        return AddressPolicy::fromSetting(anyAddress);
    };
    std::shared_ptr<SharingHostControl> host = host_.make(std::move(request));

    // The callback is stored in the host itself, so a shared pointer in it would keep the host
    // alive for good.
    std::weak_ptr<SharingHostControl> weakHost = host;
    host->setOnStatus([this, loop = loop_, weakHost](const SharingHostControl::Status& s) {
        // Called under the host's lock: only hand the record on.
        loop.post([this, weakHost, s] {
            auto from = weakHost.lock();
            // Only the current host's statuses are shown, each newer than the last.
            if (!from || current_ != from || s.sequence <= appliedSequence_) return;
            // Posted statuses can arrive out of order: once number 5 is shown, a late 4 or a
            // second 5 is dropped.
            appliedSequence_ = s.sequence;
            show(state_, s);
            hooks_.shown();
        });
    });
    host->setOnLog([log = log_](const std::string& line) { log->write(line); });
    current_ = std::move(host);
    // Numbers are compared within one host only. Kept from the old host, a high number here could
    // hide the new host's first statuses.
    appliedSequence_ = 0;
    return current_;
}

// Takes a new start number and marks the start as being prepared, which covers the time before the
// host itself can report that it is starting. The background job works on copies and leaves the
// driver's members to the job it posts back.
void SharingDriver::startHost(std::optional<std::string> password, StartDone done) {
    const int generation = ++starts_;
    state_.setPreparingStart(true);
    // The host name is looked up off the main loop: the look-up can block.
    host_.background->async([this, hostName = host_.hostName, loop = loop_, generation,
                             password = std::move(password), done = std::move(done)] {
        std::string name = serviceName(hostName());
        loop.post([this, generation, name = std::move(name), password, done] {
            startPrepared(generation, name, password, done);
        });
    });
}

// Second half of startHost, back on the main loop. If start 1 is still looking up the name when
// stopHost raises starts_ to 2, it finds 1 != 2 and returns. It then leaves the preparing flag
// alone, because a newer start may be relying on it.
void SharingDriver::startPrepared(int generation, const std::string& name,
                                  const std::optional<std::string>& asked, StartDone done) {
    // Overtaken by a stop, another start or the ending: nothing is built
    // and nobody is told.
    if (generation != starts_ || hooks_.ending()) return;
    state_.setPreparingStart(false);
    state_.setServiceName(name);

    std::shared_ptr<SharingHostControl> host = hostFor(name);
    // The password the cache knows (which may be none) goes before the one
    // this request came with.
    host->setPassword(password_->passwordForStart(asked));
    host->start(
        [loop = loop_, done = std::move(done)](const std::optional<SharingHostControl::Failure>& failure) {
            // The host calls back on the thread of the start, so the result is posted before the
            // caller's function, which may be empty, touches main-thread state.
            loop.post([done, failure] {
                if (done) done(failure);
            });
        });
}

// The check for a share comes after the look-up, not before it, because one may begin while the
// name is being looked up.
void SharingDriver::refreshName() {
    host_.background->async([this, hostName = host_.hostName, loop = loop_] {
        std::string name = serviceName(hostName());
        loop.post([this, name = std::move(name)] {
            // A running or starting share keeps showing the name it advertises.
            if (!state_.sharing() && !state_.starting() && !state_.preparingStart())
                state_.setServiceName(name);
        });
    });
}

void SharingDriver::toggleSharing() {
    // A start still waiting for its host name counts as starting, so a second press in that time
    // is not judged as if sharing were off.
    const bool starting = state_.starting() || state_.preparingStart();
    const PanelDecisions::SwitchPress press = PanelDecisions::switchPressed(
        state_.sharing(), starting, password_->state(), password_->readUnderWay(), hooks_.runBegan());
    using Plain = PanelDecisions::SwitchPress::Plain;
    std::visit(Overloaded{
                   [&](const PanelDecisions::SwitchPress::Share& share) { startSharing(share.password); },
                   [&](Plain plain) {
                       // Any other plain answer does nothing.
                       if (plain == Plain::stop) stopSharing();
                       if (plain == Plain::readAgainFirst || plain == Plain::decideLaunchAgain)
                           hooks_.tryAgain();
                   },
               },
               press.value);
}

// Records the wish for sharing before the start is tried, then corrects the record if the start
// fails.
void SharingDriver::startSharing(const std::string& password) {
    hooks_.cancelResume();
    settings_.setSaved(SharingAtLogin::savedAfterShareSwitch(settings_.saved(), true));
    state_.refreshPermissions();
    startHost(password, [this](const std::optional<sharing::SharingHostFailure>& failure) {
        // The record is read again here, so changes made to it while the host was starting are
        // kept.
        if (failure) settings_.setSaved(SharingAtLogin::savedAfterFailedStart(settings_.saved()));
    });
}

// Unlike stopHost, this also records that sharing is no longer wanted.
void SharingDriver::stopSharing() {
    hooks_.cancelResume();
    settings_.setSaved(SharingAtLogin::savedAfterShareSwitch(settings_.saved(), false));
    stopHost();
}

void SharingDriver::stopHost() {
    // Raised even with no host, since a start may still be looking up its name.
    ++starts_;
    state_.setPreparingStart(false);
    if (current_) current_->stop();
}

void SharingDriver::setPassword(const std::optional<std::string>& newPassword) {
    if (newPassword) {
        log_->write("saving the password");
        password_->save(*newPassword,
                        loop_.guarded([this, newPassword](const std::optional<PasswordStoreError>& e) {
                            // Read once the save has ended, so the log names the place this save
                            // used.
                            const auto kept = password_->keptIn();
                            log_->write(e ? "the password was not saved: " + e->description()
                                          : "the password was saved: " +
                                                (kept ? kept->description() : std::string("nowhere")));
                            // A password the store could not keep still applies until the
                            // application quits; one the rule refused never does.
                            if (e && !std::holds_alternative<PasswordStoreError::Status>(e->value)) return;
                            // With no host yet there is nothing to update: startPrepared asks the
                            // cache for the password at the next start.
                            if (current_) current_->setPassword(newPassword);
                        }));
        return;
    }
    log_->write("removing the password");
    password_->remove(loop_.guarded([this](const std::optional<PasswordStoreError>& e) {
        log_->write(e ? "the password was not removed: " + e->description() : "the password was removed");
        if (current_) current_->setPassword(std::nullopt);
    }));
}

// Copies the cache's facts into the state for display. toggleSharing asks the cache directly and
// does not depend on this copy.
void SharingDriver::passwordChanged() {
    state_.setPassword(password_->state());
    state_.setPasswordFailure(password_->lastFailure());
    state_.setPasswordReadUnderWay(password_->readUnderWay());
    state_.setPasswordChangeUnderWay(password_->changeUnderWay());
    state_.setPasswordKeptIn(password_->keptIn());
}

} // namespace quenmire::tray
