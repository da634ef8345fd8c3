/*
 * Carries out the panel's switch and the launch upkeep for start at login. The rules in
 * `StartAtLogin` decide what happens; this code logs the outcome, keeps it as a note where the
 * person should see it, and calls `refresh`, which builds the row from the saved settings, the
 * last status read, the password's state and that note. A registration that succeeds also starts a
 * timed wait for the agent's copy. The wait and the outcome of registering again come back through
 * the loop, after the call that began them has returned.
 */
#include "tray/StartAtLoginDriver.h"

#include "password/SavedPassword.h"
#include "tray/AppLog.h"
#include "tray/ControllerLoop.h"
#include "tray/LazySavedPassword.h"
#include "tray/ServerState.h"
#include "tray/SharingSettings.h"
#include "tray/StartAtLogin.h"
#include "tray/StartAtLoginControl.h"

namespace quenmire::tray {

using PanelDecisions::StartAtLoginNote;

StartAtLoginDriver::StartAtLoginDriver(const ControllerLoop& loop, AppLog& log, ServerState& state,
                                       std::shared_ptr<SharingSettings> settings, LazySavedPassword& password,
                                       SharingAtLogin::Role role, const SharingAtLogin::Choices& choices,
                                       Entry entry, Hooks hooks)
    : loop_(loop), log_(log), state_(state), settings_(std::move(settings)), password_(password), role_(role),
      choices_(choices), entry_(std::move(entry)), hooks_(std::move(hooks)) {}

void StartAtLoginDriver::setStartAtLogin(bool on) {
    if (on) {
        const StartAtLogin::TurnedOn outcome = StartAtLogin::turnOn(
            role_, *settings_, *entry_.control, password_->isSaved(), passwordInUseSaved(), entry_.build,
            entry_.programPath, choices_, passwordBeingSaved(), password_->keptIn());
        log_.write("Start at login turned on: " + outcome.description());
        followRegistration(outcome);
        return;
    }
    const StartAtLogin::TurnedOff outcome =
        StartAtLogin::turnOff(role_, *settings_, *entry_.control, choices_);
    log_.write("Start at login turned off: " + outcome.description());
    note_ = StartAtLoginNote::turnedOff(outcome);
    // The note is set, but the row is not drawn again, since this copy is about to end.
    if (outcome == StartAtLogin::TurnedOff::quitNow()) {
        hooks_.quit();
        return;
    }
    // The entry may have just been removed, so the status kept from before can no longer be relied
    // on.
    refresh(true);
}

void StartAtLoginDriver::keepCurrent() {
    const StartAtLogin::Status status = entry_.control->status();
    // Kept so that the `refresh` at the end can draw the row without asking the system a second
    // time.
    registration_ = status;
    const StartAtLogin::Maintenance maintenance = StartAtLogin::maintenance(
        role_, settings_->saved(), status, entry_.build, entry_.programPath, choices_);
    log_.write("the start-at-login entry at launch: " + status.description() + ", so " +
               maintenance.description());

    using Plain = StartAtLogin::Maintenance::Plain;
    const Plain plain = maintenance.value;
    if (plain == Plain::askToSwitchOn) {
        note_ = StartAtLoginNote::launchCheck(maintenance);
    } else if (plain == Plain::reRegister) {
        // This finishes later: the `refresh` below still draws the status read above, and
        // `followRegistration` draws the row again once the outcome is in.
        registerAgain();
    } else if (plain == Plain::unregister) {
        // Success returns no failure and leaves `note_` alone; a failure is shown as a failed
        // turning off.
        if (auto failure = StartAtLogin::unregister(*entry_.control, *settings_))
            note_ = StartAtLoginNote::turnedOff(StartAtLogin::TurnedOff::failed(*failure));
    }
    // Removing is the one step here that may have changed the entry by now, so the status is asked
    // for again just then.
    refresh(plain == Plain::unregister);
}

void StartAtLoginDriver::registerAgain() {
    StartAtLogin::reRegister(
        entry_.control, settings_, entry_.build, entry_.programPath, choices_,
        // The entry may answer on any thread, and after the controller is
        // gone: the loop is copied, and the completion only ever runs in
        // work that the loop runs while the controller lives.
        [loop = loop_](double seconds, std::function<void()> work) { loop.after(seconds, std::move(work)); },
        [this](const StartAtLogin::TurnedOn& outcome) {
            log_.write("start-at-login entry registered again: " + outcome.description());
            followRegistration(outcome);
        });
}

void StartAtLoginDriver::followRegistration(const StartAtLogin::TurnedOn& outcome) {
    note_ = StartAtLoginNote::turnedOn(outcome);
    // A failure, a refusal or an "off" taken back registers nothing, so there is no take-over to
    // wait for.
    if (outcome == StartAtLogin::TurnedOn::registered()) {
        registeredThisRun_ = true;
        expectTakeOver();
    }
    refresh(true);
}

void StartAtLoginDriver::expectTakeOver() {
    // Once registered, the system may start the agent's copy, which asks
    // this copy to hand over; only the latest wait may report that it did
    // not.
    const int wait = ++takeOverWaits_;
    // Two registrations in a row number their waits 1 and 2. When the first runs out, its 1 no
    // longer matches the count of 2 and it does nothing, so the second registration gets its full
    // wait.
    loop_.after(PanelDecisions::agentTakeOverWait, [this, wait] {
        // Turning start at login off does not advance the count, so the saved wish is read again
        // here; without that, a wait begun earlier could put a note on a row that is now off.
        if (wait != takeOverWaits_ || hooks_.ending() || !settings_->saved().startAtLogin) return;
        const bool startsAtOnce = entry_.control->startsWhenRegistered();
        if (!StartAtLogin::agentNotStartedAfterWait(startsAtOnce, entry_.control->status())) return;
        note_ = startsAtOnce ? StartAtLoginNote::agentDidNotTakeOver() : StartAtLoginNote::agentCannotStart();
        refresh(true);
    });
}

void StartAtLoginDriver::refresh(bool askingStatus) {
    // Asking can block for as long as the system takes, so callers that already hold a current
    // status pass false.
    if (askingStatus) registration_ = entry_.control->status();
    state_.setStartAtLogin(PanelDecisions::startAtLoginRow(
        role_, settings_->saved(), registration_, password_->isSaved(), passwordInUseSaved(), note_, choices_,
        passwordBeingSaved(), password_->keptIn()));
}

bool StartAtLoginDriver::passwordInUseSaved() {
    // While a write is under way the password does not count as saved, whatever the first check
    // says.
    return !password_->inUseNotSaved() && !password_->writeUnderWay();
}

bool StartAtLoginDriver::passwordBeingSaved() {
    return password_->changeUnderWay() == password::PasswordChange::save;
}

StartAtLogin::Status StartAtLoginDriver::entryStatus() {
    return entry_.control->status();
}

std::optional<StartAtLogin::Failure> StartAtLoginDriver::removeEntry() {
    // The saved build and path stay as they are, unlike with `StartAtLogin::unregister`, which
    // forgets them too.
    return entry_.control->unregister();
}

} // namespace quenmire::tray
