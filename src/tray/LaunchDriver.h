#pragma once

#include "support/Clock.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginLaunch.h"

#include <functional>
#include <memory>
#include <optional>

namespace quenmire::tray {

class AppLog;
class ControllerLoop;
class LazySavedPassword;
class PanelDriver;
class ResumeDriver;
class RunningCopies;
class SharingDriver;
class SharingSettings;
class StartAtLoginDriver;
class UpdateCheckDriver;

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
    };
    // `setUp` wires the application up (its item, its signals), once;
    // `ending` says whether the application is ending.
    struct Hooks {
        std::function<void()> setUp;
        std::function<bool()> ending;
    };

    LaunchDriver(const ControllerLoop& loop, AppLog& log, SharingSettings& settings,
                 LazySavedPassword& password, PanelDriver& panel, StartAtLoginDriver& startAtLogin,
                 ResumeDriver& resume, SharingDriver& sharing, UpdateCheckDriver& updates,
                 const SharingAtLogin::Choices& choices, Facts facts, Hooks hooks);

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
    PanelDriver& panel_;
    StartAtLoginDriver& startAtLogin_;
    ResumeDriver& resume_;
    SharingDriver& sharing_;
    UpdateCheckDriver& updates_;
    const SharingAtLogin::Choices choices_;
    const Facts facts_;
    const Hooks hooks_;

    bool isSetUp_ = false;
    bool runBegan_ = false;
    std::optional<SharingAtLogin::Saved> foundAtRunStart_;
};

} // namespace quenmire::tray
