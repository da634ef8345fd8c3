#pragma once

#include "password/StoredPassword.h"
#include "sharing/SharingHostFailure.h"
#include "tray/SharingAtLoginLaunch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::tray::SharingAtLogin {

// Why sharing is off and needs the user. A value.
struct Problem {
    struct StoppedAfterCrashes {
        int count = 0;
        bool operator==(const StoppedAfterCrashes&) const = default;
    };
    struct PasswordUnreadable {
        password::StoredPassword::Unreadable why;
        bool operator==(const PasswordUnreadable&) const = default;
    };
    // The sharing host could not start; its own failure says why.
    struct StartFailed {
        sharing::SharingHostFailure failure;
        bool operator==(const StartFailed&) const = default;
    };
    struct AnotherCopyRunning {
        bool operator==(const AnotherCopyRunning&) const = default;
    };
    // The display does not let this program read the screen.
    struct ScreenUnreadable {
        bool operator==(const ScreenUnreadable&) const = default;
    };
    struct NoPasswordSaved {
        bool operator==(const NoPasswordSaved&) const = default;
    };
    std::variant<StoppedAfterCrashes, PasswordUnreadable, StartFailed, AnotherCopyRunning, ScreenUnreadable,
                 NoPasswordSaved>
        value;

    static Problem stoppedAfterCrashes(int count) { return {StoppedAfterCrashes{count}}; }
    static Problem passwordUnreadable(password::StoredPassword::Unreadable why) {
        return {PasswordUnreadable{std::move(why)}};
    }
    static Problem startFailed(sharing::SharingHostFailure failure) {
        return {StartFailed{std::move(failure)}};
    }
    static Problem anotherCopyRunning() { return {AnotherCopyRunning{}}; }
    static Problem screenUnreadable() { return {ScreenUnreadable{}}; }
    static Problem noPasswordSaved() { return {NoPasswordSaved{}}; }

    // Whether the host's start failed, with a failure of case `Case`.
    template <typename Case> bool startFailedWith() const {
        const auto* failed = std::get_if<StartFailed>(&value);
        return failed != nullptr && std::holds_alternative<Case>(failed->failure.value());
    }

    // "portInUse(5900)", "passwordUnreadable(quenmire.password.StoredPassword.Unreadable.timedOut)".
    std::string description() const;
    bool operator==(const Problem&) const = default;
};

// The next step of a resume attempt.
struct Resume {
    struct Share {
        std::string password;
        bool operator==(const Share&) const = default;
    };
    struct TryAgain {
        double after = 0;
        bool operator==(const TryAgain&) const = default;
    };
    struct Attention {
        Problem problem;
        bool operator==(const Attention&) const = default;
    };
    struct ReadPassword {
        bool operator==(const ReadPassword&) const = default;
    };
    std::variant<Share, TryAgain, Attention, ReadPassword> value;

    static Resume share(std::string password) { return {Share{std::move(password)}}; }
    static Resume tryAgain(double after) { return {TryAgain{after}}; }
    static Resume attention(Problem problem) { return {Attention{std::move(problem)}}; }
    static Resume readPassword() { return {ReadPassword{}}; }

    // The password is never written: "share(password: <hidden>)".
    std::string description() const;
    bool operator==(const Resume&) const = default;
};

// A button that the panel offers about sharing.
struct ShareChoice {
    struct Share {
        bool on = false;
        bool operator==(const Share&) const = default;
    };
    struct TryAgain {
        bool operator==(const TryAgain&) const = default;
    };
    struct StopTrying {
        bool operator==(const StopTrying&) const = default;
    };
    std::variant<Share, TryAgain, StopTrying> value;

    static ShareChoice share(bool on) { return {Share{on}}; }
    static ShareChoice tryAgain() { return {TryAgain{}}; }
    static ShareChoice stopTrying() { return {StopTrying{}}; }

    std::string title() const;
    bool operator==(const ShareChoice&) const = default;
};

// The title of the action that lets the user type the password again.
inline constexpr const char* enterPasswordAgain = "Enter it again";

// The wait before try `afterFailures` (counted from 0), or none once the
// delays are used up or the window since the tries began has passed.
std::optional<double> retryDelay(int afterFailures, double elapsed, const Choices& choices);

// The next step of a resume attempt. `password` is none until it was read;
// `failures` counts the tries so far; `elapsed` is the time since they
// began.
Resume resume(Role role, bool canReadScreen, const std::optional<password::StoredPassword>& password,
              int failures, double elapsed, const Choices& choices);

// What follows a failed start. The role does not matter.
Resume afterFailedStart(const sharing::SharingHostFailure& failure, int failures, double elapsed,
                        const Choices& choices);

// A password that arrives after its read timed out is used only while the
// panel shows that time-out and nothing is shared.
bool takesLateAnswer(const std::optional<Problem>& problemOnShow, bool sharing);

// The saved settings after a person's choice; every other field is kept.
Saved savedAfterShareSwitch(const Saved& saved, bool on);
Saved savedAfterFailedStart(const Saved& saved);
Saved savedAfterTryAgain(const Saved& saved, double now);
Saved savedAfterStopTrying(const Saved& saved);

// The buttons: switch sharing, or, while a problem keeps it off, try again
// or stop trying.
std::vector<ShareChoice> shareChoices(bool sharing, const std::optional<Problem>& problem);

// The status item's and headline's short line, the panel's sentence, and
// the sentence for an unreadable password.
std::string attentionLabel(const Problem& problem);
std::string message(const Problem& problem);
std::string passwordMessage(const password::StoredPassword::Unreadable& unreadable);

} // namespace quenmire::tray::SharingAtLogin
