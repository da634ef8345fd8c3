#pragma once

#include "support/Clock.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginExit.h"
#include "tray/StartAtLoginValues.h"

#include <functional>
#include <memory>

namespace quenmire::tray {

class AppLog;
class LazySavedPassword;
class RunningCopies;
class SharingSettings;
class TerminationSignal;

// The ending of every run: a quit, a SIGTERM, a hand-over to the
// start-at-login copy. It runs once, whatever asks for it, and carries out
// the exit steps in order. Main thread only.
class EndingDriver {
  public:
    // How long one step of the ending may take (beyond a wait of its own),
    // so that a step held up by an X server that does not answer never
    // keeps the process from ending.
    static constexpr double stepSeconds = 1.0;

    struct Facts {
        SharingAtLogin::Role role = SharingAtLogin::Role::person;
        std::shared_ptr<TerminationSignal> termination;
        std::shared_ptr<RunningCopies> copies;
        support::Clock wallClock;
        // Ends the process with status 0; in production it does not return.
        std::function<void()> exit;
    };

    // What the ending asks of the rest of the application.
    struct Hooks {
        // Ends a resume under way.
        std::function<void()> cancelResume;
        // Stops the sharing host.
        std::function<void()> stopHost;
        // Whether the run began, and the saved record as it found it.
        std::function<bool()> runBegan;
        std::function<std::optional<SharingAtLogin::Saved>()> foundAtRunStart;
        // The start-at-login entry: its status, whether this run wrote it,
        // and its removal (how that failed, if it did).
        std::function<StartAtLogin::Status()> entryStatus;
        std::function<bool()> registeredThisRun;
        std::function<std::optional<StartAtLogin::Failure>()> removeEntry;
    };

    EndingDriver(AppLog& log, SharingSettings& settings, LazySavedPassword& password,
                 const SharingAtLogin::Choices& choices, Facts facts, Hooks hooks);

    void end(SharingAtLogin::Ending ending);
    bool ending() const { return ending_; }
    // A SIGTERM reached the main loop.
    void terminationAsked();
    // The start-at-login copy asked this one to hand over.
    void handOverAsked();

  private:
    AppLog& log_;
    SharingSettings& settings_;
    LazySavedPassword& password_;
    const SharingAtLogin::Choices choices_;
    const Facts facts_;
    const Hooks hooks_;
    bool ending_ = false;
};

} // namespace quenmire::tray
