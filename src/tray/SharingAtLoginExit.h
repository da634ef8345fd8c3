#pragma once

#include "tray/SharingAtLoginLaunch.h"
#include "tray/StartAtLogin.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::tray::SharingAtLogin {

// Why the run ends: the person quit from the panel, the process was told to
// terminate, or the start-at-login copy asked this copy to give way.
enum class Ending { quit, terminate, handOver };
std::string description(Ending ending);

// One step of an ending.
struct ExitStep {
    struct Save {
        Saved saved;
        bool operator==(const Save&) const = default;
    };
    struct WaitForPasswordChange {
        double seconds = 0;
        bool operator==(const WaitForPasswordChange&) const = default;
    };
    struct StopSharing {
        bool operator==(const StopSharing&) const = default;
    };
    struct Unregister {
        bool operator==(const Unregister&) const = default;
    };
    struct Exit {
        bool operator==(const Exit&) const = default;
    };
    std::variant<Save, WaitForPasswordChange, StopSharing, Unregister, Exit> value;

    static ExitStep save(Saved saved) { return {Save{std::move(saved)}}; }
    static ExitStep waitForPasswordChange(double seconds) { return {WaitForPasswordChange{seconds}}; }
    static ExitStep stopSharing() { return {StopSharing{}}; }
    static ExitStep unregister() { return {Unregister{}}; }
    static ExitStep exit() { return {Exit{}}; }

    // "waitForPasswordChange(seconds: 10.0)", "save(quenmire.tray.SharingAtLogin.Saved(...))".
    std::string description() const;
    bool operator==(const ExitStep&) const = default;
};

// What the steps act through. `waitForPasswordChange` returns true when the
// password writes under way finished within the time.
struct EndActions {
    std::function<void()> stopSharing;
    std::function<void(const Saved&)> save;
    std::function<bool(double seconds)> waitForPasswordChange;
    std::function<void()> unregister;
    std::function<void()> exit;
    std::function<void(const std::string& line)> log;
};

// True only when a person's copy quits with start at login off, no other
// copy runs and the start-at-login entry is registered. `status` is asked last, and
// only when everything else holds.
bool unregistersAtQuit(Ending ending, Role role, const Saved& saved, int otherCopies,
                       const std::function<StartAtLogin::Status()>& status);

// The steps of an ending, in order: stop sharing, save the record the next
// launch will judge, wait for password writes under way, unregister the
// start-at-login entry when quitting with start at login off, exit. `saved` is the settings now, `found` as
// the run found them (none when the run did not begin), `registered` what unregistersAtQuit said.
std::vector<ExitStep> exitSteps(Ending ending, Role role, const Saved& saved, bool registered, bool runBegan,
                                const std::optional<Saved>& found, double now, bool registeredThisRun,
                                bool writeUnderWay, const Choices& choices);

// Runs the steps in order, each once, on the calling thread; a step's
// failure is its action's business, and the steps go on.
void carryOut(const std::vector<ExitStep>& steps, const EndActions& actions);

} // namespace quenmire::tray::SharingAtLogin
