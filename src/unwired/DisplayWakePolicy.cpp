/*
 * Decides from passed-in times and facts whether a display should be woken, and words the outcome.
 * DisplayWakePolicy limits how often wakes are granted and records each one it grants;
 * LockedWhileLit first judges whether the darkness came at a lock screen, then asks the policy.
 */
#include "unwired/DisplayWakePolicy.h"

#include <algorithm>

namespace quenmire::unwired {

bool DisplayWakePolicy::viewersChanged(int count, double at) {
    int previous = viewers;
    viewers = std::max(count, 0);
    if (viewers <= previous) return false;
    // Spacing runs from the last granted wake: after one at 10.0, an arrival at 10.6 is refused
    // and leaves the time alone, so one at 11.0 passes.
    if (lastArrivalWake && at - *lastArrivalWake < arrivalSpacing) return false;
    lastArrivalWake = at;
    return true;
}

bool DisplayWakePolicy::displayWentDark(double at, bool locked) {
    if (!locked || !wakesWhenDark || viewers <= 0) return false;
    // Wakes at 0, 100 and 200 refuse one at 299; at 300 the first drops out and there is room
    // again.
    std::erase_if(darkWakes, [&](double woken) { return at - woken >= darkWakeWindow; });
    if (static_cast<int>(darkWakes.size()) >= darkWakesPerWindow) return false;
    darkWakes.push_back(at);
    return true;
}

void DisplayWakePolicy::reset() {
    *this = DisplayWakePolicy(wakesWhenDark);
}

double DisplayWakePolicy::settleWait(std::optional<double> darkSince, double now) {
    if (!darkSince) return 0;
    // Dark since 10.0 and now 10.3 leaves 0.7 seconds; the clamp caps the wait if `now` is before
    // `darkSince`.
    return std::clamp(*darkSince + settleAfterDark - now, 0.0, settleAfterDark);
}

std::optional<DisplayWakePolicy::Wake> DisplayWakePolicy::wake(DisplayStatus status, bool saverRunning) {
    // Tested first, so a running saver gets input even when the status is on.
    if (saverRunning) return Wake::input;
    if (status == DisplayStatus::on) return std::nullopt;
    return Wake::resetIdleTimer;
}

LockedWhileLit::Judgement LockedWhileLit::displayWentDark(std::optional<bool> locked) const {
    if (!locked) return {false, "could not tell whether the session is locked"};
    if (!*locked) return {false, "the session is unlocked"};
    if (!lockedWhileLit) return {false, "it has not been seen lit at the lock screen"};
    if (!*lockedWhileLit) return {false, "the session was locked only as it went dark"};
    return {true, std::nullopt};
}

LockedWhileLit::Decision LockedWhileLit::displayWentDark(double at, std::optional<bool> locked,
                                                         DisplayWakePolicy& policy) const {
    const std::string leftDark = "left the display dark: ";
    Judgement judgement = displayWentDark(locked);
    if (!judgement.lockScreen) return {false, leftDark + judgement.leftDarkBecause.value_or("")};
    if (!policy.wakesWhenDark)
        return {false, leftDark + "this computer does not wake a lock screen gone dark"};
    if (policy.viewers < 1) return {false, leftDark + "nobody is watching"};
    // The switch and viewers were tested above for their own log lines, so a refusal here can only
    // mean the window is full.
    if (policy.displayWentDark(at, true))
        return {true, "woke the display: it went dark at the lock screen while watched"};
    return {false, leftDark + "woken three times in five minutes already"};
}

} // namespace quenmire::unwired
