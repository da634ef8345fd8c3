/*
 * Works out the next step of an attempt to share, and how a person's choices change the saved
 * record. resume returns readPassword until it is given a keyring answer, then share, tryAgain or
 * attention; when the host fails to start, afterFailedStart picks between the last two. Both take
 * their waits from retryDelay, so the caller has to carry the failure count and the elapsed time
 * from one try to the next. Attention carries the Problem from which shareChoices derives the
 * buttons. Nothing here stores anything: the saved functions return changed copies.
 */
#include "tray/SharingAtLoginResume.h"

#include "password/KeyringAnswer.h"
#include "support/LogDescription.h"

namespace quenmire::tray::SharingAtLogin {

using password::KeyringAnswer;
using password::StoredPassword;
using support::LogDescription::withData;

namespace {

// Store answers that asking again would not change: the user declined or
// the keyring refused.
bool worthAskingAgain(const StoredPassword::Unreadable& why) {
    // Only a keyring status can be worth another try. A time-out is not a status, so it goes
    // straight to attention, where takesLateAnswer can still accept the answer.
    const auto* status = std::get_if<StoredPassword::Unreadable::Status>(&why.value);
    return status != nullptr && status->status != KeyringAnswer::declined &&
           status->status != KeyringAnswer::refused;
}

// An empty delay means that no retry is allowed or left, and the problem is shown instead.
Resume retriedOr(std::optional<double> delay, Problem problem) {
    return delay ? Resume::tryAgain(*delay) : Resume::attention(std::move(problem));
}

} // namespace

std::string Problem::description() const {
    using support::LogDescription::withData;
    struct Describe {
        std::string operator()(const StoppedAfterCrashes& p) const {
            return withData("stoppedAfterCrashes", {{"", std::to_string(p.count)}});
        }
        std::string operator()(const PasswordUnreadable& p) const {
            return withData("passwordUnreadable",
                            {{"", support::LogDescription::nested("password.StoredPassword.Unreadable",
                                                                  p.why.description())}});
        }
        // Writes the host's own failure without a startFailed wrapper. The last return takes every
        // case not tested above it, so a new failure case would be logged as a capture problem
        // until it gets its own test.
        std::string operator()(const StartFailed& p) const {
            using Failure = sharing::SharingHostFailure;
            if (const auto* busy = std::get_if<Failure::PortInUse>(&p.failure.value()))
                return withData("portInUse", {{"", std::to_string(busy->port)}});
            if (const auto* failed = std::get_if<Failure::ListenerFailed>(&p.failure.value()))
                return withData("listenerFailed", {{"", support::LogDescription::quoted(failed->text())}});
            if (std::holds_alternative<Failure::NoPassword>(p.failure.value())) return "noPasswordSaved";
            // Whether capture could not start or stopped as it started, the
            // screen could not be captured.
            return "screenCaptureUnavailable";
        }
        std::string operator()(const AnotherCopyRunning&) const { return "anotherCopyRunning"; }
        std::string operator()(const ScreenUnreadable&) const { return "screenUnreadable"; }
        std::string operator()(const NoPasswordSaved&) const { return "noPasswordSaved"; }
    };
    return std::visit(Describe{}, value);
}

std::string Resume::description() const {
    // Only the hidden marker is written, which keeps the password out of the logs.
    if (std::holds_alternative<Share>(value))
        return "share(password: " + std::string(support::LogDescription::hidden) + ")";
    if (const auto* again = std::get_if<TryAgain>(&value)) {
        return "tryAgain(after: " + support::LogDescription::number(again->after) + ")";
    }
    if (const auto* attention = std::get_if<Attention>(&value)) {
        return "attention(" +
               support::LogDescription::nested("tray.SharingAtLogin.Problem",
                                               attention->problem.description()) +
               ")";
    }
    return "readPassword";
}

std::string ShareChoice::title() const {
    if (std::holds_alternative<Share>(value)) return "Share this screen";
    if (std::holds_alternative<TryAgain>(value)) return "Try again";
    return "Stop trying to share";
}

std::optional<double> retryDelay(int afterFailures, double elapsed, const Choices& choices) {
    // The sign is tested first because a negative int cast to size_t would become a huge index.
    // With delays of 2 and 5 seconds, 0 failures give 2, 1 gives 5 and 2 give none.
    if (afterFailures < 0 || static_cast<std::size_t>(afterFailures) >= choices.retryDelays.size())
        return std::nullopt;
    // Written as a negated less-than so that a NaN elapsed time also ends the retries; an elapsed
    // time equal to the window ends them too.
    if (!(elapsed < choices.retryWindow)) return std::nullopt;
    return choices.retryDelays[static_cast<std::size_t>(afterFailures)];
}

Resume resume(Role role, bool canReadScreen, const std::optional<StoredPassword>& password, int failures,
              double elapsed, const Choices& choices) {
    const auto delay = retryDelay(failures, elapsed, choices);
    // Comes before the password steps, so the keyring is not asked while the screen could not be
    // shared anyway.
    if (!canReadScreen) {
        // The start-at-login copy's launch waits for the permission within the
        // window: the user may be granting it now. A person is told at once.
        if (role == Role::agent && delay) return Resume::tryAgain(*delay);
        return Resume::attention(Problem::screenUnreadable());
    }
    if (!password) return Resume::readPassword();
    // An absent password is not retried even when a delay is left: the user has to set one.
    if (std::holds_alternative<StoredPassword::Absent>(password->value)) {
        return Resume::attention(Problem::noPasswordSaved());
    }
    if (const auto* why = std::get_if<StoredPassword::Unreadable>(&password->value)) {
        if (worthAskingAgain(*why) && delay) return Resume::tryAgain(*delay);
        return Resume::attention(Problem::passwordUnreadable(*why));
    }
    // Absent and Unreadable have returned above. std::get throws on anything but Value, so a new
    // alternative needs its own branch before this line.
    return Resume::share(std::get<StoredPassword::Value>(password->value).password);
}

Resume afterFailedStart(const sharing::SharingHostFailure& failure, int failures, double elapsed,
                        const Choices& choices) {
    using Failure = sharing::SharingHostFailure;
    const auto delay = retryDelay(failures, elapsed, choices);
    if (std::holds_alternative<Failure::PortInUse>(failure.value())) {
        // Usually the system's own screen sharing holds the port: shown at
        // once unless the policy says to wait for it.
        return retriedOr(choices.retryTakenPort ? delay : std::nullopt, Problem::startFailed(failure));
    }
    // Reported as the same problem that resume gives for an absent password, rather than as a
    // failed start, and never retried.
    if (std::holds_alternative<Failure::NoPassword>(failure.value())) {
        return Resume::attention(Problem::noPasswordSaved());
    }
    return retriedOr(delay, Problem::startFailed(failure));
}

bool takesLateAnswer(const std::optional<Problem>& problemOnShow, bool sharing) {
    // The comparison is false for an empty optional and for any other problem, so a late answer
    // cannot override a newer state on show.
    return !sharing && problemOnShow == Problem::passwordUnreadable(StoredPassword::Unreadable::timedOut());
}

Saved savedAfterShareSwitch(const Saved& saved, bool on) {
    Saved changed = saved;
    changed.sharingWanted = on;
    // Switching on starts a fresh streak; switching off leaves the count as it was.
    if (on) changed.quickCrashes = 0;
    return changed;
}

// Keeps the wish to share, so that a later launch tries again. The crash count stays, because a
// failed start is not a crash and does not end a streak either.
Saved savedAfterFailedStart(const Saved& saved) {
    Saved changed = saved;
    changed.sharingWanted = true;
    return changed;
}

Saved savedAfterTryAgain(const Saved& saved, double now) {
    Saved changed = saved;
    changed.sharingWanted = true;
    // Restarts the clock by which lastRun judges a crash. If the process began at 1000 and the
    // user tries again at 5000, a relaunch at 5010 sees 10 seconds elapsed, not 4010.
    changed.lastLaunch = now;
    changed.quickCrashes = 0;
    return changed;
}

Saved savedAfterStopTrying(const Saved& saved) {
    Saved changed = saved;
    // With sharing not wanted, the next launch that begins a run gets stayOff. The zero count
    // keeps old crashes from weighing on a later attempt.
    changed.sharingWanted = false;
    changed.quickCrashes = 0;
    return changed;
}

std::vector<ShareChoice> shareChoices(bool sharing, const std::optional<Problem>& problem) {
    // Active sharing wins over a leftover problem: the panel then offers just the switch, which
    // carries the current state.
    if (!problem || sharing) return {ShareChoice::share(sharing)};
    return {ShareChoice::tryAgain(), ShareChoice::stopTrying()};
}

} // namespace quenmire::tray::SharingAtLogin
