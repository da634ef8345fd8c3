#pragma once

#include "support/Clock.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginExit.h"

#include <functional>
#include <memory>

namespace quenmire::tray {

class AppLog;
class LaunchDriver;
class LazySavedPassword;
class ResumeDriver;
class RunningCopies;
class SharingDriver;
class SharingSettings;
class StartAtLoginDriver;
class TerminationSignal;

// The ending of every run: a quit, a SIGTERM, a hand-over to the
// start-at-login copy. It runs once, whatever asks for it, and carries out
// the exit steps in order. Main thread only.
class EndingDriver {
  public:
    struct Facts {
        SharingAtLogin::Role role = SharingAtLogin::Role::person;
        std::shared_ptr<TerminationSignal> termination;
        std::shared_ptr<RunningCopies> copies;
        support::Clock wallClock;
        // Ends the process with status 0; in production it does not return.
        std::function<void()> exit;
    };

    EndingDriver(AppLog& log, SharingSettings& settings, LazySavedPassword& password, ResumeDriver& resume,
                 SharingDriver& sharing, StartAtLoginDriver& startAtLogin, const LaunchDriver& launch,
                 const SharingAtLogin::Choices& choices, Facts facts);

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
    ResumeDriver& resume_;
    SharingDriver& sharing_;
    StartAtLoginDriver& startAtLogin_;
    const LaunchDriver& launch_;
    const SharingAtLogin::Choices choices_;
    const Facts facts_;
    bool ending_ = false;
};

} // namespace quenmire::tray
