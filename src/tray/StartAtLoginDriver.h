#pragma once

#include "tray/PanelDecisions.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginLaunch.h"
#include "tray/StartAtLoginValues.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::tray {

class AppLog;
class ControllerLoop;
class LazySavedPassword;
class ServerState;
class SharingSettings;
class StartAtLoginControl;

// Start at login as the panel's switch and the launch's upkeep: turning the
// entry on and off, writing it again when the build or its place changed,
// watching for the start-at-login copy to take over, and the row the panel
// shows. Main thread only.
class StartAtLoginDriver {
  public:
    struct Entry {
        std::shared_ptr<StartAtLoginControl> control;
        // The installed program, which the entry starts, and its build
        // number.
        std::string programPath;
        std::string build;
    };
    // `ending` says whether the application is ending; `quit` ends it when
    // turning start at login off in the start-at-login copy quits at once.
    struct Hooks {
        std::function<bool()> ending;
        std::function<void()> quit;
    };

    StartAtLoginDriver(const ControllerLoop& loop, AppLog& log, ServerState& state,
                       std::shared_ptr<SharingSettings> settings, LazySavedPassword& password,
                       SharingAtLogin::Role role, const SharingAtLogin::Choices& choices, Entry entry,
                       Hooks hooks);

    void setStartAtLogin(bool on);
    // The upkeep of the entry at a launch of a person's copy.
    void keepCurrent();
    // Shows the row anew, asking the entry's status first if `askingStatus`.
    void refresh(bool askingStatus);

    // Whether this run wrote the entry.
    bool registeredThisRun() const { return registeredThisRun_; }
    StartAtLogin::Status entryStatus();
    // Removes the entry and nothing else.
    std::optional<StartAtLogin::Failure> removeEntry();

  private:
    void registerAgain();
    // Keeps the outcome as the row's note and follows a registration up.
    void followRegistration(const StartAtLogin::TurnedOn& outcome);
    void expectTakeOver();
    // The start-at-login copy would start with the password now in use.
    bool passwordInUseSaved();
    bool passwordBeingSaved();

    const ControllerLoop& loop_;
    AppLog& log_;
    ServerState& state_;
    const std::shared_ptr<SharingSettings> settings_;
    LazySavedPassword& password_;
    const SharingAtLogin::Role role_;
    const SharingAtLogin::Choices choices_;
    const Entry entry_;
    const Hooks hooks_;

    std::optional<StartAtLogin::Status> registration_;
    std::optional<PanelDecisions::StartAtLoginNote> note_;
    int takeOverWaits_ = 0;
    bool registeredThisRun_ = false;
};

} // namespace quenmire::tray
