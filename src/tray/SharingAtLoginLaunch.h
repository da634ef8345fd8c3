#pragma once

#include "support/Environment.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginSaved.h"

#include <optional>
#include <string>
#include <variant>

namespace quenmire::tray::SharingAtLogin {

// Who launched the process: the start-at-login entry, or anyone else.
enum class Role { agent, person };

// The variable through which the start-at-login entry marks the processes it
// launches, and its value.
inline constexpr const char* roleEnvironmentVariable = "QUENMIRE_SERVER_LAUNCHED_BY";
inline constexpr const char* roleAgentValue = "agent";

// `agent` only when the variable holds exactly "agent".
Role role(const support::Environment& environment);
std::string description(Role role);

// How the last run ended: not in order, and quick crashes in a row counting
// it.
struct LastRun {
    bool uncleanExit = false;
    int quickCrashes = 0;

    // "quenmire.tray.SharingAtLogin.LastRun(uncleanExit: ...)".
    std::string description() const;
    bool operator==(const LastRun&) const = default;
};

// What a launch does.
struct Launch {
    struct StayOff {
        LastRun lastRun;
        bool operator==(const StayOff&) const = default;
    };
    struct StopAfterCrashes {
        LastRun lastRun;
        bool operator==(const StopAfterCrashes&) const = default;
    };
    struct Resume {
        double after = 0;
        LastRun lastRun;
        bool operator==(const Resume&) const = default;
    };
    struct UnregisterAndExit {
        bool operator==(const UnregisterAndExit&) const = default;
    };
    struct HandOver {
        bool operator==(const HandOver&) const = default;
    };
    struct AnotherCopyRunning {
        bool operator==(const AnotherCopyRunning&) const = default;
    };
    struct ShowOtherCopyAndExit {
        bool operator==(const ShowOtherCopyAndExit&) const = default;
    };
    std::variant<StayOff, StopAfterCrashes, Resume, UnregisterAndExit, HandOver, AnotherCopyRunning,
                 ShowOtherCopyAndExit>
        value;

    static Launch stayOff(LastRun lastRun) { return {StayOff{lastRun}}; }
    static Launch stopAfterCrashes(LastRun lastRun) { return {StopAfterCrashes{lastRun}}; }
    static Launch resume(double after, LastRun lastRun) { return {Resume{after, lastRun}}; }
    static Launch unregisterAndExit() { return {UnregisterAndExit{}}; }
    static Launch handOver() { return {HandOver{}}; }
    static Launch anotherCopyRunning() { return {AnotherCopyRunning{}}; }
    static Launch showOtherCopyAndExit() { return {ShowOtherCopyAndExit{}}; }

    // The last run of a run-beginning decision; none for the others.
    std::optional<LastRun> lastRun() const;
    // "resume(after: 30.0, quenmire.tray.SharingAtLogin.LastRun(...))".
    std::string description() const;
    bool operator==(const Launch&) const = default;
};

// The run that did not clear its mark is a quick crash when this launch
// comes less than quickRun + pause(n) after it began (n the count it began
// with), when its start time is unknown or later than now, or once the
// count has reached giveUpAfter; the count grows by one, up to 1000. A long
// enough run resets it; a run that ended in order clears everything.
LastRun lastRun(const Saved& saved, double now, const Choices& choices);

// The record stored when a run begins: marked unfinished, stamped now, with
// the judged count.
Saved savedAtRunStart(const Saved& saved, const LastRun& lastRun, double now);

// No free wrong passwords after an unclean exit; the standard policy after
// a clean one.
rfb::AuthThrottle::Policy throttlePolicy(const LastRun& after, const Choices& choices);

// The launch decision. `otherCopies` counts the other running copies;
// `waitedForHandOver` tells that this decision follows the hand-over wait;
// `again` that this process has been set up already.
Launch decide(Role role, int otherCopies, bool waitedForHandOver, bool again, const Saved& saved, double now,
              const Choices& choices);

// A copy launched by a person gives way when the agent's copy asks.
bool handsOver(Role role, int otherCopies);

} // namespace quenmire::tray::SharingAtLogin
