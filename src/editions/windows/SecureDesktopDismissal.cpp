/*
 * Turns timed readings of the input desktop into the caller's next step: keep looking, inject
 * Escape, or stop with an outcome. look() moves the phase from watching to escaped to a stored
 * outcome, which describe() and exitCode() then turn into text and a number. No clock is read
 * here, so the times passed in must be seconds on the same clock as the armed time.
 */
#include "editions/windows/SecureDesktopDismissal.h"

#include <cmath>

namespace quenmire::windows {

namespace {

using Reading = WindowsSASLiveCheck::DesktopReading;

// An unreadable desktop matches no name, so it counts as neither Default nor Winlogon.
bool named(const Reading& reading, const char* name) {
    const auto* n = std::get_if<Reading::Named>(&reading.value);
    return n && n->name == name;
}

std::string whole(double seconds) {
    return std::to_string(std::llround(seconds));
}

} // namespace

bool SecureDesktopDismissal::mayArm(const DesktopReading& reading) {
    return named(reading, "Default");
}

SecureDesktopDismissal::Step SecureDesktopDismissal::look(const DesktopReading& reading, double at) {
    auto finish = [&](Outcome outcome) {
        // The phase takes a copy first, because the next line moves the outcome away.
        phase = outcome;
        return Step{std::move(outcome)};
    };
    // Once finished, further readings change nothing and get the same outcome back.
    if (const auto* done = std::get_if<Outcome>(&phase)) return {*done};
    if (std::holds_alternative<Watching>(phase)) {
        ++looks;
        if (named(reading, "Winlogon")) {
            escapes = 1;
            firstEscape = lastEscape = at;
            phase = Escaped{};
            return {Step::InjectEscape{}};
        }
        // Later good readings clear neither the count nor the last error; both are needed for the
        // verdict at the end of the wait.
        if (const auto* bad = std::get_if<Reading::Unreadable>(&reading.value)) {
            ++unreadable;
            lastError = bad->error;
        }
        // Armed at 10, a look at 14.9 goes on and one at 15 ends the wait. Winlogon is tested
        // first, so a late sighting still counts.
        if (at - armedAt < appearWithin) return {Step::KeepLooking{}};
        // A single unreadable look leaves room for a desktop that came unseen, so only a full set
        // of readings may say it never appeared.
        if (unreadable == 0) return finish({Outcome::NeverAppeared{looks}});
        return finish({Outcome::NotSeen{unreadable, looks, lastError}});
    }
    if (named(reading, "Default")) return finish({Outcome::Dismissed{escapes, at - firstEscape}});
    // The wait restarts with each Escape: sent at 20 and again at 22, the result is NotBack from
    // 24 on.
    if (at - lastEscape < returnWithin) return {Step::KeepLooking{}};
    // A second Escape goes out only while Winlogon is still read, so no key is sent to an unknown
    // desktop.
    if (!named(reading, "Winlogon") || escapes >= escapesAtMost)
        return finish({Outcome::NotBack{escapes, reading}});
    escapes = 2;
    lastEscape = at;
    return {Step::InjectEscape{}};
}

std::string SecureDesktopDismissal::describe(const Outcome& outcome) {
    const auto& v = outcome.value;
    if (const auto* dismissed = std::get_if<Outcome::Dismissed>(&v)) {
        const std::string ms = std::to_string(std::llround(dismissed->after * 1000));
        if (dismissed->escapes == 1)
            return "the secure desktop (Winlogon) appeared; after one Escape (Cancel) the input desktop was "
                   "back on "
                   "Default " +
                   ms + " ms later";
        return "the secure desktop (Winlogon) appeared; the first Escape did not take it down within " +
               whole(returnWithin) + " s, a second did -- back on Default " + ms + " ms after the first";
    }
    if (const auto* never = std::get_if<Outcome::NeverAppeared>(&v))
        return "the secure desktop did not appear within " + whole(appearWithin) +
               " s (the input desktop was read on all " + std::to_string(never->looks) +
               " looks); injected nothing -- if the service's log says it called SendSAS, either this "
               "edition does "
               "not honour the policy or the call did not reach the console's session; if it does not, that "
               "log "
               "says why SendSAS was not called";
    if (const auto* notSeen = std::get_if<Outcome::NotSeen>(&v))
        return "could not read the input desktop on " + std::to_string(notSeen->unreadable) + " of " +
               std::to_string(notSeen->looks) + " looks (last WinError " + std::to_string(notSeen->error) +
               ") and never saw the secure desktop; injected nothing. Whether it appeared is not known from "
               "here, "
               "so this says nothing about the SAS or the edition";
    const auto& notBack = std::get<Outcome::NotBack>(v);
    std::string last;
    if (const auto* n = std::get_if<Reading::Named>(&notBack.last.value))
        last = "reads " + n->name;
    else
        last = "could not be read (WinError " +
               std::to_string(std::get<Reading::Unreadable>(notBack.last.value).error) + ")";
    return "LOOK AT THE PC: after " + std::to_string(notBack.escapes) + " Escape" +
           (notBack.escapes == 1 ? "" : "s") + " the input desktop " + last +
           ", not Default -- the secure desktop may still be up, and the owner must press Escape there";
}

int SecureDesktopDismissal::exitCode(const Outcome& outcome) {
    // The index follows the order of the alternatives in Outcome's variant, so reordering them
    // changes the exit codes.
    switch (outcome.value.index()) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 3;
    default:
        return 4;
    }
}

} // namespace quenmire::windows
