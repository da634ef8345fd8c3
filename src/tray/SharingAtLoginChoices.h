#pragma once

#include "password/SecretStoreChoice.h"
#include "rfb/AuthThrottle.h"

#include <string>
#include <variant>
#include <vector>

namespace quenmire::tray::SharingAtLogin {

// What turning start at login off does in a copy launched by the login
// agent.
enum class AgentSwitchedOff { atQuitOrNextLaunch, quitNow };

// What a launch by a person does while the start-at-login entry is registered and
// up to date.
enum class HandLaunchWhileRegistered { runWithoutCrashRestarts, startAgent };

// How launches by the start-at-login entry are paced after quick crashes.
struct CrashPacing {
    // A run that ends sooner than this (plus its pause) is a quick crash.
    double quickRun = 300;
    // The pause before sharing after n quick crashes: pauses[n], the last
    // one for larger counts.
    std::vector<double> pauses{0, 0, 30, 60, 120};
    // Quick crashes in a row after which sharing is no longer resumed.
    int giveUpAfter = 5;

    static CrashPacing recommended() { return {}; }

    double pause(int afterQuickCrashes) const;
    bool operator==(const CrashPacing&) const = default;
};

// The lifecycle policy in one record. `recommended()` is what the
// application uses.
struct Choices {
    password::SecretStoreChoice secretStore = password::SecretStoreChoice::fileBased();
    double passwordReadDeadline = 10;
    bool startAtLoginNeedsPassword = true;
    bool quitKeepsSharing = true;
    AgentSwitchedOff agentSwitchedOff = AgentSwitchedOff::atQuitOrNextLaunch;
    HandLaunchWhileRegistered handLaunchWhileRegistered = HandLaunchWhileRegistered::runWithoutCrashRestarts;
    CrashPacing crashPacing = CrashPacing::recommended();
    // No free wrong passwords for anyone after a run that crashed.
    rfb::AuthThrottle::Policy throttleAfterUncleanExit{
        .allowance = 0, .baseDelay = 2, .maxDelay = 600, .quietPeriod = 86400, .maxSources = 4096};
    std::vector<double> retryDelays{5, 10, 15, 30};
    double retryWindow = 60;
    bool retryTakenPort = false;
    double handOverWait = 12;
    double reRegisterPause = 1;
    double passwordChangeWait = 10;

    static Choices recommended() { return {}; }
    bool operator==(const Choices&) const = default;
};

} // namespace quenmire::tray::SharingAtLogin
