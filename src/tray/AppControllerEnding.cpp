/*
 * Ends the run by turning the current facts into a list of steps and carrying that list out. Both
 * a termination signal and another copy's request to hand over lead into end(), which lets the
 * first caller through and ignores later ones. The decisions belong to SharingAtLogin; the code
 * here gathers its inputs and supplies the actions that touch the host, the settings and the login
 * entry.
 */
#include "tray/AppController.h"

#include "password/SavedPassword.h"
#include "support/LogDescription.h"
#include "tray/ServerState.h"
#include "tray/SharingHostControl.h"
#include "tray/StatusItemView.h"

#include <variant>

namespace quenmire::tray {

using namespace quenmire::support;
using namespace quenmire::tray;

namespace {

// "["stopSharing", "save", "exit"]": a save is named without its record.
std::string stepNames(const std::vector<SharingAtLogin::ExitStep>& steps) {
    std::string names = "[";
    for (const auto& step : steps) {
        // The opening bracket is already in the string, so a length above 1 means a step has been
        // written and a comma is due. No steps give "[]".
        if (names.size() > 1) names += ", ";
        names += support::LogDescription::quoted(
            std::holds_alternative<SharingAtLogin::ExitStep::Save>(step.value) ? "save" : step.description());
    }
    return names + "]";
}

} // namespace

// The flag is set before anything else, so a second request that arrives while the steps run
// returns at once and the steps are not repeated.
void AppController::end(Ending ending) {
    if (ending_) return;
    ending_ = true;
    // From now on a SIGTERM ends the process at once, even while the
    // ending waits for a password write.
    platform_.termination->endingBegan();
    resume().cancel();

    // The record, the number of copies and the login entry are settled before the steps are
    // computed, because the steps themselves may rewrite the record or remove the entry. The
    // status is passed as a function, leaving it to unregistersAtQuit whether to query it.
    const SharingAtLogin::Saved saved = settings_->saved();
    const int copies = platform_.copies->otherCopies();
    const bool registered = SharingAtLogin::unregistersAtQuit(ending, platform_.role, saved, copies,
                                                              [this] { return platform_.agent->status(); });
    const std::vector<SharingAtLogin::ExitStep> steps = SharingAtLogin::exitSteps(
        ending, platform_.role, saved, registered, runBegan_, foundAtRunStart_, platform_.wallClock(),
        registeredThisRun_, password().writeUnderWay(), platform_.choices);
    // Logged before the steps are carried out, since the exit step does not return in production.
    log("ending (" + SharingAtLogin::description(ending) + "): " + stepNames(steps));

    SharingAtLogin::EndActions actions;
    actions.stopSharing = [this] {
        ++starts_;
        state_->setPreparingStart(false);
        // There may be no host to stop, as when sharing was not started in this run.
        if (host_) host_->stop();
    };
    actions.save = [this](const SharingAtLogin::Saved& record) { settings_->setSaved(record); };
    // Blocks the main loop; the writes run on their own queue.
    actions.waitForPasswordChange = [this](double seconds) { return password().waitForWrites(seconds); };
    actions.unregister = [this] {
        if (auto failure = platform_.agent->unregister())
            log("unregistering failed: " + failure->description());
    };
    actions.exit = platform_.exit;
    actions.log = [this](const std::string& line) { log(line); };
    SharingAtLogin::carryOut(steps, actions);
}

void AppController::terminationAsked() {
    // A SIGTERM that raced the beginning of the ending.
    if (ending_) {
        platform_.exit();
        return;
    }
    end(Ending::terminate);
}

// A request is ignored unless this copy's role and the number of other copies call for a hand-over
// at the moment it is handled.
void AppController::handOverAsked() {
    if (ending_) return;
    if (!SharingAtLogin::handsOver(platform_.role, platform_.copies->otherCopies())) return;
    log("handing over to the start-at-login copy");
    end(Ending::handOver);
}

} // namespace quenmire::tray
