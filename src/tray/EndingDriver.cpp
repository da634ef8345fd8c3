/*
 * Carries a run from the request to end it through to process exit. A quit, a SIGTERM and a
 * hand-over all meet in end, which reads the saved record, the other copies and the state of the
 * run, has the exit steps planned from them, and then binds each kind of step to the part that
 * performs it. The ending_ flag lets only the first request through. The termination signal is
 * told that the ending began before any step runs, and gets a new time allowance as the steps
 * proceed.
 */
#include "tray/EndingDriver.h"

#include "password/SavedPassword.h"
#include "support/LogDescription.h"
#include "tray/AppLog.h"
#include "tray/LazySavedPassword.h"
#include "tray/RunningCopies.h"
#include "tray/SharingSettings.h"
#include "tray/TerminationSignal.h"

#include <variant>

namespace quenmire::tray {

namespace LogDescription = support::LogDescription;

namespace {

// "["stopSharing", "save", "exit"]": a save is named without its record.
std::string stepNames(const std::vector<SharingAtLogin::ExitStep>& steps) {
    // The opening bracket alone has size 1, so a comma goes in only from the second name on.
    std::string names = "[";
    for (const auto& step : steps) {
        if (names.size() > 1) names += ", ";
        names += LogDescription::quoted(
            std::holds_alternative<SharingAtLogin::ExitStep::Save>(step.value) ? "save" : step.description());
    }
    return names + "]";
}

} // namespace

EndingDriver::EndingDriver(AppLog& log, SharingSettings& settings, LazySavedPassword& password,
                           const SharingAtLogin::Choices& choices, Facts facts, Hooks hooks)
    : log_(log), settings_(settings), password_(password), choices_(choices), facts_(std::move(facts)),
      hooks_(std::move(hooks)) {}

void EndingDriver::end(SharingAtLogin::Ending ending) {
    if (ending_) return;
    // Set before any hook runs, so a request arriving during the steps finds the ending begun and
    // cannot start a second one.
    ending_ = true;
    // From now on a SIGTERM ends the process at once, even while the
    // ending waits for a password write.
    facts_.termination->endingBegan();
    hooks_.cancelResume();

    // The record and the facts below are read before any step runs, so the plan reflects the state
    // before sharing stops or a save replaces the record.
    const SharingAtLogin::Saved saved = settings_.saved();
    const int copies = facts_.copies->otherCopies();
    const bool registered =
        SharingAtLogin::unregistersAtQuit(ending, facts_.role, saved, copies, hooks_.entryStatus);
    const std::vector<SharingAtLogin::ExitStep> steps = SharingAtLogin::exitSteps(
        ending, facts_.role, saved, registered, hooks_.runBegan(), hooks_.foundAtRunStart(),
        facts_.wallClock(), hooks_.registeredThisRun(), password_->writeUnderWay(), choices_);
    log_.write("ending (" + SharingAtLogin::description(ending) + "): " + stepNames(steps));

    const auto& termination = facts_.termination;
    SharingAtLogin::EndActions actions;
    actions.stopSharing = [this, termination] {
        // Each action asks for its allowance before its work, because the work itself may block.
        termination->allowEndingStep(stepSeconds);
        hooks_.stopHost();
    };
    actions.save = [this, termination](const SharingAtLogin::Saved& record) {
        termination->allowEndingStep(stepSeconds);
        settings_.setSaved(record);
    };
    // Blocks the main loop; the writes run on their own queue.
    actions.waitForPasswordChange = [this, termination](double seconds) {
        // The wait's own length is added to the step's allowance: a 5 second wait gets 6 seconds,
        // so the permitted wait does not use up the step's time.
        termination->allowEndingStep(seconds + stepSeconds);
        return password_->waitForWrites(seconds);
    };
    actions.unregister = [this, termination] {
        termination->allowEndingStep(stepSeconds);
        // A failed removal is only logged, and the remaining steps still run.
        if (auto failure = hooks_.removeEntry())
            log_.write("unregistering failed: " + failure->description());
    };
    actions.exit = facts_.exit;
    actions.log = [this](const std::string& line) { log_.write(line); };
    SharingAtLogin::carryOut(steps, actions);
}

void EndingDriver::terminationAsked() {
    // A SIGTERM that raced the beginning of the ending.
    if (ending_) {
        // The steps under way are abandoned here. The return matters where exit is a function that
        // comes back, which would otherwise fall through to end.
        facts_.exit();
        return;
    }
    end(SharingAtLogin::Ending::terminate);
}

void EndingDriver::handOverAsked() {
    if (ending_) return;
    // The request is ignored, and the run goes on, unless the role and the present number of other
    // copies call for a hand-over.
    if (!SharingAtLogin::handsOver(facts_.role, facts_.copies->otherCopies())) return;
    log_.write("handing over to the start-at-login copy");
    end(SharingAtLogin::Ending::handOver);
}

} // namespace quenmire::tray
