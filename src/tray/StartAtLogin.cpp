/*
 * Keeps the login entry, reached through StartAtLoginControl, in step with the saved record, which
 * holds the wish, the registered build and the registered path. turnOn and turnOff write the wish
 * before they touch the entry. maintenance only compares record and status and names the action
 * needed, while reRegister removes the entry and adds it again after a pause. The functions keep
 * no state of their own between calls.
 */
#include "tray/StartAtLogin.h"

#include <set>

namespace quenmire::tray::StartAtLogin {

namespace {

using SharingAtLogin::Role;
using SharingAtLogin::Saved;

void forgetRegistration(SharingSettings& settings) {
    settings.modifySaved([](Saved& saved) { saved.registeredBuild.reset(); });
    settings.modifySaved([](Saved& saved) { saved.registeredPath.reset(); });
}

} // namespace

// Gives the first reason that applies, or none when the entry may be turned on. The order matters:
// with no password saved and a save under way, the answer is passwordBeingSaved, not
// needsPassword.
std::optional<Unavailable> unavailable(bool passwordSaved, bool passwordInUseSaved,
                                       const SharingAtLogin::Choices& choices, bool passwordBeingSaved,
                                       const std::optional<password::PasswordPlace>& savedIn) {
    // Whatever was saved before, the entry would start with the password
    // this save keeps, which is not known yet.
    if (passwordBeingSaved) return Unavailable::passwordBeingSaved();
    if (choices.startAtLoginNeedsPassword && !passwordSaved) return Unavailable::needsPassword();
    // Reached without a saved password too, when the choices do not require one; the password in
    // use must still be a saved one.
    if (!passwordInUseSaved) return Unavailable::passwordInUseNotSaved(savedIn);
    return std::nullopt;
}

// The agent only takes back an earlier switch-off. Any other role must pass the unavailable check,
// after which the record is written, the entry registered, and the record restored if that fails.
TurnedOn turnOn(Role role, SharingSettings& settings, StartAtLoginControl& control, bool passwordSaved,
                bool passwordInUseSaved, const std::string& build, const std::string& path,
                const SharingAtLogin::Choices& choices, bool passwordBeingSaved,
                const std::optional<password::PasswordPlace>& savedIn) {
    if (role == Role::agent) {
        // This copy is the agent's: nothing to register.
        settings.modifySaved([](Saved& saved) { saved.startAtLogin = true; });
        return TurnedOn::offTakenBack();
    }
    if (auto why = unavailable(passwordSaved, passwordInUseSaved, choices, passwordBeingSaved, savedIn))
        return TurnedOn::unavailable(*why);
    // The whole record is kept, so a failure restores the earlier wish, build and path together.
    const Saved old = settings.saved();
    Saved wanted = old;
    wanted.startAtLogin = true;
    wanted.registeredBuild = build;
    wanted.registeredPath = path;
    // Written before registering, so the record already names this build and path when the entry
    // comes into being.
    settings.setSaved(wanted);

    auto failure = control.registerEntry();
    if (!failure) return TurnedOn::registered();
    settings.setSaved(old);
    return TurnedOn::failed(*failure);
}

TurnedOff turnOff(Role role, SharingSettings& settings, StartAtLoginControl& control,
                  const SharingAtLogin::Choices& choices) {
    // The wish stays off even if unregistering fails below. maintenance then finds a registered
    // entry that is not wanted and answers with unregister.
    settings.modifySaved([](Saved& saved) { saved.startAtLogin = false; });
    if (role == Role::agent) {
        // The agent leaves the entry registered and only reports when it is to quit, as the
        // choices say.
        return choices.agentSwitchedOff == SharingAtLogin::AgentSwitchedOff::quitNow
                   ? TurnedOff::quitNow()
                   : TurnedOff::atQuitOrNextLaunch();
    }
    auto failure = unregister(control, settings);
    return failure ? TurnedOff::failed(*failure) : TurnedOff::unregistered();
}

std::optional<Failure> unregister(StartAtLoginControl& control, SharingSettings& settings) {
    // An entry already gone counts as removed.
    if (auto failure = control.unregister()) return failure;
    forgetRegistration(settings);
    return std::nullopt;
}

// The checks run from strongest to weakest. An entry that is switched off leads to askToSwitchOn
// even if build or path differ, because that case is tested before the re-registering ones.
Maintenance maintenance(Role role, const Saved& saved, const Status& status, const std::string& build,
                        const std::string& path, const SharingAtLogin::Choices& choices) {
    if (role == Role::agent) return Maintenance::nothingToDo();
    if (!saved.startAtLogin)
        return status.isRegistered() ? Maintenance::unregister() : Maintenance::nothingToDo();
    if (status == Status::switchedOff()) return Maintenance::askToSwitchOn();
    if (status == Status::notRegistered() || status == Status::cannotStart())
        return Maintenance::reRegister();
    // A record without a build or path differs from any string, so a forgotten registration also
    // leads here. With build 41 recorded and build 42 running, the entry is registered again.
    if (saved.registeredBuild != build || saved.registeredPath != path) return Maintenance::reRegister();
    return choices.handLaunchWhileRegistered == SharingAtLogin::HandLaunchWhileRegistered::startAgent
               ? Maintenance::reRegister()
               : Maintenance::nothingToDo();
}

// Works in two delayed stages, so the callbacks capture copies of the strings, choices and
// functions, and share ownership of control and settings. The references passed in need not
// outlive the call.
void reRegister(const std::shared_ptr<StartAtLoginControl>& control,
                const std::shared_ptr<SharingSettings>& settings, const std::string& build,
                const std::string& path, const SharingAtLogin::Choices& choices, const After& after,
                std::function<void(TurnedOn)> completion) {
    control->unregister([=](std::optional<Failure> failure) {
        if (failure) {
            // Even a failure goes through after, with no delay, so completion is called from there
            // on every path.
            after(0, [completion, failure] { completion(TurnedOn::failed(*failure)); });
            return;
        }
        after(choices.reRegisterPause, [=] {
            // Read after the pause, not before it, so that settings changed in the meantime are
            // not overwritten with old values.
            Saved current = settings->saved();
            current.registeredBuild = build;
            current.registeredPath = path;
            settings->setSaved(current);
            auto registering = control->registerEntry();
            if (!registering) {
                completion(TurnedOn::registered());
            } else {
                // The old entry is gone and the new one failed, so no build or path may stay
                // recorded. The wish is left as it was, which lets maintenance ask for another
                // try.
                forgetRegistration(*settings);
                completion(TurnedOn::failed(*registering));
            }
        });
    });
}

// With startsWhenRegistered set, the answer is true whatever the status. Otherwise only the two
// statuses that keep the entry from starting count; notRegistered gives false.
bool agentNotStartedAfterWait(bool startsWhenRegistered, const Status& status) {
    return startsWhenRegistered || status == Status::cannotStart() || status == Status::switchedOff();
}

// The set counts a repeated process once, and erasing an absent own process changes nothing. For
// 10, 12, 12 and 15 with own process 12, the result is 2.
int otherCopies(const std::vector<std::int32_t>& processes, std::int32_t ownProcess) {
    std::set<std::int32_t> others(processes.begin(), processes.end());
    others.erase(ownProcess);
    return static_cast<int>(others.size());
}

} // namespace quenmire::tray::StartAtLogin
