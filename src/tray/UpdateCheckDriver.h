#pragma once

#include "tray/SettingsStore.h"
#include "update-check/UpdateCheckOwner.h"

#include <functional>
#include <memory>

namespace quenmire::update_check {
class UpdateChecker;
} // namespace quenmire::update_check

namespace quenmire::tray {

class AppLog;
class ControllerLoop;
class DesktopOpener;
class ServerState;

// The update check as the panel shows it: the checker made once the run is
// set up, its switch kept in the settings, its notice in the panel's state,
// and the notice's download page opened. Main thread only; the checker
// reports from its own thread through the main loop.
class UpdateCheckDriver {
  public:
    using MakeUpdateChecker = std::function<std::shared_ptr<update_check::UpdateChecker>(
        bool isOn, update_check::UpdateCheckOwner owner)>;

    // The settings keys the driver reads itself.
    static constexpr const char* updateCheckKey = "UpdateCheck";
    static constexpr const char* checkForUpdatesKey = "CheckForUpdates";

    // No `make`: no update check. The log is shared with the checker's
    // thread.
    UpdateCheckDriver(const ControllerLoop& loop, std::shared_ptr<AppLog> log, ServerState& state,
                      SettingsStore settings, MakeUpdateChecker make, std::shared_ptr<DesktopOpener> opener);
    ~UpdateCheckDriver();
    UpdateCheckDriver(const UpdateCheckDriver&) = delete;
    UpdateCheckDriver& operator=(const UpdateCheckDriver&) = delete;

    // Shows the switch and starts the checker, once.
    void start();
    void setCheckForUpdates(bool on);
    void openDownload();

  private:
    bool checksForUpdates() const;

    const ControllerLoop& loop_;
    const std::shared_ptr<AppLog> log_;
    ServerState& state_;
    const SettingsStore settings_;
    const MakeUpdateChecker make_;
    const std::shared_ptr<DesktopOpener> opener_;
    bool started_ = false;
    std::shared_ptr<update_check::UpdateChecker> checker_;
};

} // namespace quenmire::tray
