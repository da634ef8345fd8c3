#pragma once

#include "support/Clock.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginLaunch.h"
#include "tray/StartAtLoginValues.h"
#include "tray/StartupIdentity.h"

#include <functional>
#include <memory>
#include <optional>

namespace quenmire::rfb {
class AuthThrottle;
} // namespace quenmire::rfb

namespace quenmire::tray {

class AppLog;
class ControllerLoop;
class LazySavedPassword;
class RunningCopies;
class SharingResume;
class SharingSettings;

// The launch and the run: it takes the launch decision and carries it out,
// waits for another copy to hand over or to end, and begins the run, which
// marks the saved record, picks the throttle and sets the application up.
// Main thread only.
class LaunchDriver {
  public:
    struct Facts {
        SharingAtLogin::Role role = SharingAtLogin::Role::person;
        std::shared_ptr<RunningCopies> copies;
        support::Clock uptime;
        support::Clock wallClock;
        // Ends the process with status 0; in production it does not return.
        std::function<void()> exit;
        // This copy's startup identity (none: an empty one); asked only
        // when the copy hands the person over to the running one.
        std::function<StartupIdentity()> startupIdentity;
    };
    // What the launch asks of the rest of the application.
    struct Hooks {
        // Sets the application up (its item, its signals, what it shows
        // first), once.
        std::function<void()> setUp;
        // Whether the application is ending.
        std::function<bool()> ending;
        // The resume that brings sharing back, which the launch begins,
        // holds or cancels.
        std::function<SharingResume&()> resume;
        // Whether the panel is shown.
        std::function<bool()> panelShown;
        // Removes the start-at-login entry; how that failed, if it did.
        std::function<std::optional<StartAtLogin::Failure>()> removeEntry;
        // The upkeep of the start-at-login entry at a person's launch.
        std::function<void()> keepEntryCurrent;
        // The throttle the run counts wrong passwords with from now on.
        std::function<void(std::shared_ptr<rfb::AuthThrottle> throttle)> useThrottle;
    };

    LaunchDriver(const ControllerLoop& loop, AppLog& log, SharingSettings& settings,
                 LazySavedPassword& password, const SharingAtLogin::Choices& choices, Facts facts,
                 Hooks hooks);

    void launch(bool waitedForHandOver);

    bool isSetUp() const { return isSetUp_; }
    bool runBegan() const { return runBegan_; }
    // The saved record as the run found it; none before the run began.
    const std::optional<SharingAtLogin::Saved>& foundAtRunStart() const { return foundAtRunStart_; }

  private:
    void runSteps(const SharingAtLogin::LastRun& lastRun, const std::function<void()>& ownStep);
    void waitForOtherCopies(double deadline);
    void watchForOtherCopiesToEnd();
    void beginRun(const SharingAtLogin::LastRun& lastRun);
    void setUp();

    const ControllerLoop& loop_;
    AppLog& log_;
    SharingSettings& settings_;
    LazySavedPassword& password_;
    const SharingAtLogin::Choices choices_;
    const Facts facts_;
    const Hooks hooks_;

    bool isSetUp_ = false;
    bool runBegan_ = false;
    std::optional<SharingAtLogin::Saved> foundAtRunStart_;
};

} // namespace quenmire::tray
