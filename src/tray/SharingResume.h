#pragma once

#include "password/StoredPassword.h"
#include "password/StoredPasswordReader.h"
#include "sharing/SharingHostFailure.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginResume.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::tray {

// Drives one attempt to bring sharing back: after a launch that decided to
// resume (at once or after the crash-pacing pause), after "Try again", or
// when a person asks to share before the run began. It checks that the
// screen can be read, gets the saved password (known, or read with a
// deadline), starts the host, and tries again after the delays the resume
// rules allow, until sharing runs or a problem needs the user.
//
// It owns no platform objects: everything goes through `Steps`. Every step
// it schedules carries the attempt's number, so a newer attempt, a hold or
// a cancel makes every older step void; scheduled work holds the driver
// weakly and does nothing once it is gone.
//
// Main thread only: `after` must run its work there, and deliveries and
// start completions must arrive there. No lock.
class SharingResume : public std::enable_shared_from_this<SharingResume> {
  public:
    using Problem = tray::SharingAtLogin::Problem;
    using Role = tray::SharingAtLogin::Role;
    using Choices = tray::SharingAtLogin::Choices;
    using StoredPassword = password::StoredPassword;
    using Delivery = password::StoredPasswordReader::Delivery;

    // Where the attempt stands.
    struct Phase {
        // Stopped on a problem that the user must see.
        struct Attention {
            Problem problem;
            bool operator==(const Attention&) const = default;
        };
        // No attempt.
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        // The pause before a try, or the delay before the next one.
        struct Waiting {
            bool operator==(const Waiting&) const = default;
        };
        // The password read.
        struct Reading {
            bool operator==(const Reading&) const = default;
        };
        // The host's start.
        struct Starting {
            bool operator==(const Starting&) const = default;
        };
        // Sharing runs; final for the attempt.
        struct Shared {
            bool operator==(const Shared&) const = default;
        };
        std::variant<Attention, Idle, Waiting, Reading, Starting, Shared> value;

        static Phase attention(Problem problem) { return {Attention{std::move(problem)}}; }
        static Phase idle() { return {Idle{}}; }
        static Phase waiting() { return {Waiting{}}; }
        static Phase reading() { return {Reading{}}; }
        static Phase starting() { return {Starting{}}; }
        static Phase shared() { return {Shared{}}; }

        // The problem of an `attention` phase.
        std::optional<Problem> problem() const;
        // "waiting", "attention(quenmire.tray.SharingAtLogin.Problem.noPasswordSaved)".
        std::string description() const;
        bool operator==(const Phase&) const = default;
    };

    // What the driver does and asks, supplied by the controller.
    struct Steps {
        std::function<bool()> canReadScreen;
        // The password as the cache knows it without reading, or none.
        std::function<std::optional<StoredPassword>()> knownPassword;
        // Reads the saved password with a deadline; `answer`, or `timedOut`
        // and later `late`.
        std::function<void(password::StoredPasswordReader::Deliver)> readPassword;
        // Starts the host; `done` gets none on success.
        std::function<void(std::optional<std::string> password,
                           std::function<void(std::optional<sharing::SharingHostFailure>)> done)>
            startSharing;
        // Runs `work` once, on the main thread, after `seconds`.
        std::function<void(double seconds, std::function<void()> work)> after;
        // Seconds on a clock that does not jump.
        std::function<double()> uptime;
        std::function<bool()> sharing;
        // Told every new phase.
        std::function<void(const Phase&)> changed;
    };

    static std::shared_ptr<SharingResume> make(Steps steps, Choices choices = Choices::recommended());

    SharingResume(const SharingResume&) = delete;
    SharingResume& operator=(const SharingResume&) = delete;

    // A new attempt, replacing any other, after a pause of `after` seconds;
    // the retry window begins when the pause ends.
    void begin(Role role, double after);
    // Stops any attempt and shows `problem`.
    void hold(Problem problem);
    // Stops any attempt and goes idle.
    void cancel();

    const Phase& phase() const { return phase_; }
    // Who asked for the current attempt.
    Role role() const { return role_; }

  private:
    using Step = tray::SharingAtLogin::Resume;

    SharingResume(Steps steps, Choices choices);

    void setPhase(Phase phase);
    double elapsed() const;

    void tryNow(int n);
    void carryOut(const Step& step, int n);
    void decideWith(const StoredPassword& password, int n);
    void delivered(const Delivery& delivery, int n);
    void started(const std::optional<sharing::SharingHostFailure>& failure, int n);

    Phase phase_ = Phase::idle();
    Role role_ = Role::person;
    Steps steps_;
    Choices choices_;
    int current_ = 0;
    double began_ = 0;
    int failures_ = 0;
};

} // namespace quenmire::tray
