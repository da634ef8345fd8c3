/*
 * Handles the start-at-login switch, along with the update-check setting and the links to the
 * download and the guide. Turning start at login on gives an outcome that becomes a note in the
 * panel; a fresh registration also starts a wait for the agent's copy to take over. Notes, saved
 * settings, registration status and password state all meet in refreshStartAtLogin, which works
 * out the row shown. It therefore has to run after the note is set.
 */
#include "tray/AppController.h"

#include "password/SavedPassword.h"
#include "tray/ServerState.h"
#include "update-check/UpdateChecker.h"

#include <filesystem>
#include <variant>

namespace quenmire::tray {

using namespace quenmire::tray;

void AppController::setStartAtLogin(bool on) {
    if (on) {
        const StartAtLogin::TurnedOn outcome = StartAtLogin::turnOn(
            platform_.role, *settings_, *platform_.agent, password().isSaved(), passwordInUseSaved(),
            platform_.build, platform_.programPath, platform_.choices);
        log("Start at login turned on: " + outcome.description());
        if (outcome == StartAtLogin::TurnedOn::registeredAlready()) {
            // An entry that exists already is registered anew, and that result comes later through
            // registeredAgain. This note stands in the meantime and is then replaced.
            startAtLoginNote_ = PanelDecisions::StartAtLoginNote::turnedOn(outcome);
            registerAgain();
            refreshStartAtLogin(true);
        } else {
            followRegistration(outcome);
        }
        return;
    }
    const StartAtLogin::TurnedOff outcome =
        StartAtLogin::turnOff(platform_.role, *settings_, *platform_.agent, platform_.choices);
    log("Start at login turned off: " + outcome.description());
    startAtLoginNote_ = PanelDecisions::StartAtLoginNote::turnedOff(outcome);
    if (outcome == StartAtLogin::TurnedOff::quitNow()) {
        // The application is ending, so the row is not worked out again.
        end(Ending::quit);
        return;
    }
    refreshStartAtLogin(true);
}

void AppController::registerAgain() {
    StartAtLogin::reRegister(
        platform_.agent, settings_, platform_.build, platform_.programPath, platform_.choices,
        [loop = platform_.loop](double seconds, std::function<void()> work) {
            loop->after(seconds, std::move(work));
        },
        [weak = weak_from_this()](StartAtLogin::TurnedOn outcome) {
            if (auto self = weak.lock()) self->registeredAgain(outcome);
        });
}

void AppController::registeredAgain(const StartAtLogin::TurnedOn& outcome) {
    log("start-at-login entry registered again: " + outcome.description());
    followRegistration(outcome);
}

void AppController::followRegistration(const StartAtLogin::TurnedOn& outcome) {
    startAtLoginNote_ = PanelDecisions::StartAtLoginNote::turnedOn(outcome);
    if (outcome == StartAtLogin::TurnedOn::registered()) {
        registeredThisRun_ = true;
        expectTakeOver();
    } else if (outcome == StartAtLogin::TurnedOn::needsApproval()) {
        // Counts as registered in this run, but no take-over wait begins while approval is still
        // needed.
        registeredThisRun_ = true;
    }
    refreshStartAtLogin(true);
}

void AppController::expectTakeOver() {
    // Once registered, the system may start the agent's copy, which asks
    // this copy to hand over; only the latest wait may report that it did
    // not.
    const int wait = ++takeOverWaits_;
    after(PanelDecisions::agentTakeOverWait, [wait](AppController& self) {
        // Turning the switch on twice leaves two timers. The first carries 1 while takeOverWaits_
        // is 2, so it does nothing and the second alone may report. Ending, or switching start at
        // login off meanwhile, silences it too.
        if (wait != self.takeOverWaits_ || self.ending_ || !self.settings_->saved().startAtLogin) return;
        const bool startsAtOnce = self.platform_.agent->startsWhenRegistered();
        if (!StartAtLogin::agentNotStartedAfterWait(startsAtOnce, self.platform_.agent->status())) return;
        self.startAtLoginNote_ = startsAtOnce ? PanelDecisions::StartAtLoginNote::agentDidNotTakeOver()
                                              : PanelDecisions::StartAtLoginNote::agentCannotStart();
        self.refreshStartAtLogin(true);
    });
}

void AppController::refreshStartAtLogin(bool askingStatus) {
    // With false, the status from the last query is reused and the agent is not asked.
    // passwordChanged does this, as its news concerns the password alone.
    if (askingStatus) registration_ = platform_.agent->status();
    state_->setStartAtLogin(PanelDecisions::startAtLoginRow(platform_.role, settings_->saved(), registration_,
                                                            password().isSaved(), passwordInUseSaved(),
                                                            startAtLoginNote_, platform_.choices));
}

bool AppController::passwordInUseSaved() {
    // The agent would start at login with the password now in use.
    return !password().inUseNotSaved() && !password().writeUnderWay();
}

void AppController::setCheckForUpdates(bool on) {
    platform_.settings.set({{checkForUpdatesKey, SettingsValue{on}}});
    // The choice is flushed before the running checker is switched, so it is stored even if the
    // application ends soon after.
    platform_.settings.flush();
    state_->setChecksForUpdates(on);
    if (updates_) updates_->setOn(on);
}

void AppController::openDownload() {
    if (const auto& notice = state_->updateNotice()) platform_.opener->open(notice->page);
}

bool AppController::hasGuide() const {
    std::error_code error;
    // The error_code form reports a path that cannot be examined as false instead of throwing.
    return platform_.guidePath && std::filesystem::is_regular_file(*platform_.guidePath, error);
}

void AppController::openGuide() {
    // Checked again at the click, because the file may have gone since panelActions offered the
    // link.
    if (hasGuide()) {
        platform_.opener->open(*platform_.guidePath);
        return;
    }
    log(std::string("no guide to open: ") + PanelDecisions::guideName + "." + PanelDecisions::guideExtension +
        " is not in the Resources of this build");
}

} // namespace quenmire::tray
