#pragma once

#include "sharing/SharingHostFailure.h"
#include "support/Clock.h"
#include "tray/SharingResume.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::sharing {
class PermissionCheck;
} // namespace quenmire::sharing

namespace quenmire::tray {

class AppLog;
class ControllerLoop;
class LazySavedPassword;
class ServerState;
class SharingSettings;

// The controller's side of bringing sharing back: it makes the resume with
// the controller's steps, shows where the resume stands, and carries out the
// panel's "Try again" and "Stop trying". Main thread only.
class ResumeDriver {
  public:
    // Starts the host with `password`; `done` runs on the main thread.
    using StartHost =
        std::function<void(std::optional<std::string> password,
                           std::function<void(const std::optional<sharing::SharingHostFailure>&)> done)>;

    struct Facts {
        std::shared_ptr<sharing::PermissionCheck> permissions;
        support::Clock uptime;
        support::Clock wallClock;
    };

    // `shown` tells the rest of the application that the state shows where
    // the resume stands.
    ResumeDriver(const ControllerLoop& loop, AppLog& log, ServerState& state, SharingSettings& settings,
                 LazySavedPassword& password, const SharingAtLogin::Choices& choices, Facts facts,
                 StartHost startHost, std::function<void()> shown);

    SharingResume& resume();
    // "Try again" once the run began: the person's own resume, at once.
    void tryAgain();
    void stopTrying();

  private:
    SharingResume::Steps steps();
    void changed(const SharingResume::Phase& phase);

    const ControllerLoop& loop_;
    AppLog& log_;
    ServerState& state_;
    SharingSettings& settings_;
    LazySavedPassword& password_;
    const SharingAtLogin::Choices choices_;
    const Facts facts_;
    const StartHost startHost_;
    const std::function<void()> shown_;
    std::shared_ptr<SharingResume> resume_;
};

} // namespace quenmire::tray
