/*
 * Decides how a run ends and then carries it out. exitSteps turns the ending, the role and the
 * settings into a list of steps without acting, and carryOut runs that list through the given
 * actions. unregistersAtQuit is asked beforehand, and its answer goes in as `registered`. The
 * record to save is worked out in full before the first step, so it already describes the state
 * after unregistering.
 */
#include "tray/SharingAtLoginExit.h"

#include "support/LogDescription.h"

#include <algorithm>

namespace quenmire::tray::SharingAtLogin {

namespace {

// A person's copy that began shortly after a crash and hands over to the
// start-at-login copy passes that crash on, instead of wiping it out.
bool carriesCrashOn(Ending ending, const Saved& saved, bool runBegan, const std::optional<Saved>& found,
                    double now, bool registeredThisRun, const Choices& choices) {
    if (ending != Ending::handOver || !runBegan || registeredThisRun) return false;
    if (!found || !found->runUnfinished || !saved.lastLaunch) return false;
    // With a quickRun of 300, a hand-over after 299 seconds carries the crash on and one after 300
    // does not. A negative time, as when the clock was set back, does not count.
    const double elapsed = now - *saved.lastLaunch;
    return elapsed >= 0 && elapsed < choices.crashPacing.quickRun;
}

} // namespace

std::string description(Ending ending) {
    switch (ending) {
    case Ending::quit:
        return "quit";
    case Ending::terminate:
        return "terminate";
    case Ending::handOver:
        return "handOver";
    }
    return "quit";
}

std::string ExitStep::description() const {
    if (const auto* save = std::get_if<Save>(&value)) return "save(" + save->saved.description() + ")";
    if (const auto* wait = std::get_if<WaitForPasswordChange>(&value)) {
        return "waitForPasswordChange(seconds: " + support::LogDescription::number(wait->seconds) + ")";
    }
    if (std::holds_alternative<StopSharing>(value)) return "stopSharing";
    if (std::holds_alternative<Unregister>(value)) return "unregister";
    return "exit";
}

bool unregistersAtQuit(Ending ending, Role role, const Saved& saved, int otherCopies,
                       const std::function<StartAtLogin::Status()>& status) {
    // An agent's copy gives false here; exitSteps unregisters for that role without needing this
    // answer.
    if (ending != Ending::quit || role != Role::person || otherCopies != 0 || saved.startAtLogin)
        return false;
    return status().isRegistered();
}

std::vector<ExitStep> exitSteps(Ending ending, Role role, const Saved& saved, bool registered, bool runBegan,
                                const std::optional<Saved>& found, double now, bool registeredThisRun,
                                bool writeUnderWay, const Choices& choices) {
    Saved kept = saved;
    // Marks the run as properly ended. A run that never began leaves the mark as it stands, since
    // it is not its own.
    if (runBegan) kept.runUnfinished = false;
    bool unregister = false;
    if (ending == Ending::quit) {
        if (!choices.quitKeepsSharing) kept.sharingWanted = false;
        unregister = !saved.startAtLogin && (role == Role::agent || registered);
        // The saved record must stop naming a registered build and path once the entry is to be
        // removed.
        if (unregister) {
            kept.registeredBuild.reset();
            kept.registeredPath.reset();
        }
    }
    // Must follow the clearing of runUnfinished above, which it reverses. A true result also means
    // `found` holds a value, so it can be dereferenced here.
    if (carriesCrashOn(ending, saved, runBegan, found, now, registeredThisRun, choices)) {
        kept.runUnfinished = true;
        kept.lastLaunch = found->lastLaunch;
        // Keeps the lower count: with 3 now and 2 found, 2 is saved, so handing over does not
        // raise it.
        kept.quickCrashes = std::min(saved.quickCrashes, found->quickCrashes);
    }

    // Saving comes before the wait, so the record is handed over for saving even if the password
    // change takes its full time.
    std::vector<ExitStep> steps{ExitStep::stopSharing(), ExitStep::save(kept)};
    // Every ending waits for a password just set or removed, so that it is
    // never lost by quitting right after changing it.
    if (writeUnderWay) steps.push_back(ExitStep::waitForPasswordChange(choices.passwordChangeWait));
    if (unregister) steps.push_back(ExitStep::unregister());
    steps.push_back(ExitStep::exit());
    return steps;
}

// Every action a step may use, and `log` for a wait, must be set, because calling an empty
// std::function throws.
void carryOut(const std::vector<ExitStep>& steps, const EndActions& actions) {
    for (const auto& step : steps) {
        if (std::holds_alternative<ExitStep::StopSharing>(step.value)) {
            actions.stopSharing();
        } else if (const auto* save = std::get_if<ExitStep::Save>(&step.value)) {
            actions.save(save->saved);
        } else if (const auto* wait = std::get_if<ExitStep::WaitForPasswordChange>(&step.value)) {
            // The result changes only the log line; the ending goes on whether or not the password
            // change finished.
            if (actions.waitForPasswordChange(wait->seconds)) {
                actions.log("the password change under way landed: ending");
            } else {
                actions.log("the password change under way did not land within " +
                            support::LogDescription::number(wait->seconds) + " s: ending without it");
            }
        } else if (std::holds_alternative<ExitStep::Unregister>(step.value)) {
            actions.unregister();
        } else {
            // Exit is the one alternative left; exitSteps puts it last so that nothing remains to
            // be done after it.
            actions.exit();
        }
    }
}

} // namespace quenmire::tray::SharingAtLogin
