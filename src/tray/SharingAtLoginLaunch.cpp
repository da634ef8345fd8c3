/*
 * Decides what a process does about screen sharing as it starts, from who launched it, how many
 * other copies run and the saved record of the last run. lastRun judges that record, and decide
 * turns the judgement into one Launch alternative. savedAtRunStart builds the new run's record
 * with the judged count, which is how a streak of crashes grows from launch to launch. Judging has
 * to come first: the new record is marked unfinished and stamped now, so judging it would count
 * the starting run as a crash.
 */
#include "tray/SharingAtLoginLaunch.h"

#include "support/LogDescription.h"

#include <algorithm>
#include <cmath>

namespace quenmire::tray::SharingAtLogin {

using rfb::AuthThrottle;
using support::LogDescription::withData;

namespace {

// The largest count that a judgement starts from, so that the count after it
// is at most the largest a read keeps.
constexpr int largestCountBefore = Saved::quickCrashesKept - 1;

} // namespace

Role role(const support::Environment& environment) {
    auto found = environment.find(roleEnvironmentVariable);
    return found != environment.end() && found->second == roleAgentValue ? Role::agent : Role::person;
}

std::string description(Role role) {
    return role == Role::agent ? "agent" : "person";
}

std::string LastRun::description() const {
    return support::LogDescription::record("tray.SharingAtLogin.LastRun",
                                           {{"uncleanExit", support::LogDescription::boolean(uncleanExit)},
                                            {"quickCrashes", std::to_string(quickCrashes)}});
}

std::optional<LastRun> Launch::lastRun() const {
    if (const auto* off = std::get_if<StayOff>(&value)) return off->lastRun;
    if (const auto* stopped = std::get_if<StopAfterCrashes>(&value)) return stopped->lastRun;
    if (const auto* resumed = std::get_if<Resume>(&value)) return resumed->lastRun;
    return std::nullopt;
}

std::string Launch::description() const {
    using support::LogDescription::withData;
    struct Describe {
        std::string operator()(const StayOff& off) const {
            return withData("stayOff", {{"", off.lastRun.description()}});
        }
        std::string operator()(const StopAfterCrashes& stopped) const {
            return withData("stopAfterCrashes", {{"", stopped.lastRun.description()}});
        }
        std::string operator()(const Resume& resumed) const {
            return withData("resume", {{"after", support::LogDescription::number(resumed.after)},
                                       {"", resumed.lastRun.description()}});
        }
        std::string operator()(const UnregisterAndExit&) const { return "unregisterAndExit"; }
        std::string operator()(const HandOver&) const { return "handOver"; }
        std::string operator()(const AnotherCopyRunning&) const { return "anotherCopyRunning"; }
        std::string operator()(const ShowOtherCopyAndExit&) const { return "showOtherCopyAndExit"; }
    };
    return std::visit(Describe{}, value);
}

LastRun lastRun(const Saved& saved, double now, const Choices& choices) {
    if (!saved.runUnfinished) return {false, 0};
    const CrashPacing& pacing = choices.crashPacing;
    // A saved 1000 becomes 999 here and 1000 again after the addition, so the count stays within
    // what a read keeps; a negative one starts from 0.
    const int before = std::clamp(saved.quickCrashes, 0, largestCountBefore);
    const LastRun quick{true, before + 1};
    if (!saved.lastLaunch) return quick;
    // Tested before the elapsed time, so a long gap alone never clears a streak that has reached
    // the limit.
    if (before >= pacing.giveUpAfter) return quick;
    const double elapsed = now - *saved.lastLaunch;
    // NaN needs its own test: it compares false below and would fall through to the reset.
    if (std::isnan(elapsed) || elapsed < 0) return quick;
    // The pause counts as part of the run, since decide makes an agent's run wait that long before
    // sharing. With a quickRun of 60 and a pause of 30, 80 seconds is still quick, while 90 resets
    // the count.
    if (elapsed < pacing.quickRun + pacing.pause(before)) return quick;
    // The exit still counts as unclean, so throttlePolicy stays on the choice for unclean exits
    // although the streak is over.
    return {true, 0};
}

Saved savedAtRunStart(const Saved& saved, const LastRun& lastRun, double now) {
    Saved marked = saved;
    marked.runUnfinished = true;
    marked.lastLaunch = now;
    marked.quickCrashes = lastRun.quickCrashes;
    return marked;
}

AuthThrottle::Policy throttlePolicy(const LastRun& after, const Choices& choices) {
    return after.uncleanExit ? choices.throttleAfterUncleanExit : AuthThrottle::Policy::standard;
}

Launch decide(Role role, int otherCopies, bool waitedForHandOver, bool again, const Saved& saved, double now,
              const Choices& choices) {
    if (role == Role::person) {
        if (otherCopies > 0) return Launch::showOtherCopyAndExit();
        // A person's launch never waits and never gives up after crashes;
        // it still counts the crash for the record.
        LastRun last = lastRun(saved, now, choices);
        return saved.sharingWanted ? Launch::resume(0, last) : Launch::stayOff(last);
    }
    // Comes before the check for other copies, so an unwanted login entry is removed even while
    // another copy runs.
    if (!again && !saved.startAtLogin) return Launch::unregisterAndExit();
    if (otherCopies > 0) return waitedForHandOver ? Launch::anotherCopyRunning() : Launch::handOver();
    LastRun last = lastRun(saved, now, choices);
    if (!saved.sharingWanted) return Launch::stayOff(last);
    // The count already includes the crash just judged: with a limit of 3, a saved 2 and another
    // quick crash stop here.
    if (last.quickCrashes >= choices.crashPacing.giveUpAfter) return Launch::stopAfterCrashes(last);
    return Launch::resume(choices.crashPacing.pause(last.quickCrashes), last);
}

bool handsOver(Role role, int otherCopies) {
    return role == Role::person && otherCopies > 0;
}

} // namespace quenmire::tray::SharingAtLogin
