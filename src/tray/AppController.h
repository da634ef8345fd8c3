#pragma once

#include "sharing/PermissionCheck.h"
#include "support/Clock.h"
#include "support/JobQueue.h"
#include "tray/AddressSource.h"
#include "tray/AppLog.h"
#include "tray/DesktopOpener.h"
#include "tray/HostRequest.h"
#include "tray/MainLoop.h"
#include "tray/PanelActions.h"
#include "tray/RunningCopies.h"
#include "tray/SettingsStore.h"
#include "tray/SharingAtLoginChoices.h"
#include "tray/SharingAtLoginExit.h"
#include "tray/SharingAtLoginLaunch.h"
#include "tray/StartAtLoginControl.h"
#include "tray/StartupIdentity.h"
#include "tray/StatusItemWiring.h"
#include "tray/TerminationSignal.h"
#include "tray/UpdateCheckDriver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::password {
class SavedPassword;
class SharingPasswordStore;
} // namespace quenmire::password

namespace quenmire::rfb {
class AuthThrottle;
} // namespace quenmire::rfb

namespace quenmire::tray {

class ControllerLoop;
class EndingDriver;
class LaunchDriver;
class LazySavedPassword;
class PanelDriver;
class ResumeDriver;
class ServerState;
class SharingDriver;
class SharingSettings;
class StartAtLoginDriver;

// The application's one owner. It makes one part per concern, wires them to
// each other and keeps the surface the views and the programs use:
// - the launch and the run (LaunchDriver),
// - the sharing host and its status (SharingDriver),
// - bringing sharing back (ResumeDriver),
// - the ending (EndingDriver),
// - the tray item and the panel (PanelDriver),
// - start at login (StartAtLoginDriver),
// - the update check (UpdateCheckDriver).
// The parts share the main loop, the log, the panel's state, the settings
// and the saved password; none holds another: each is handed the hooks it
// uses, which reach the others through the controller.
//
// Exactly one exists per process, made shared (`make`) and kept until the
// process exits. Everything it owns lives on the main loop: every member is
// called on the main thread, and what other threads report (the host, the
// termination signal, the other copies, the update check, the host-name
// look-up) is posted there first. Work handed to the main loop does nothing
// once the controller is gone.
class AppController : public std::enable_shared_from_this<AppController> {
    struct Passkey {};

  public:
    using Role = tray::SharingAtLogin::Role;
    using Ending = tray::SharingAtLogin::Ending;
    using Choices = tray::SharingAtLogin::Choices;
    using MakeUpdateChecker = UpdateCheckDriver::MakeUpdateChecker;

    using SettingsStore = tray::SettingsStore;

    // The settings keys the controller reads itself.
    static constexpr const char* updateCheckKey = UpdateCheckDriver::updateCheckKey;
    static constexpr const char* checkForUpdatesKey = UpdateCheckDriver::checkForUpdatesKey;

    // Everything the controller works through. The seams are required;
    // the optional members say so.
    struct Platform {
        Role role = Role::person;
        Choices choices = Choices::recommended();
        std::shared_ptr<MainLoop> loop;
        std::shared_ptr<AppLog> log;
        std::shared_ptr<TerminationSignal> termination;
        std::shared_ptr<RunningCopies> copies;
        std::shared_ptr<DesktopOpener> opener;
        std::shared_ptr<tray::StartAtLoginControl> agent;
        SettingsStore settings;
        std::shared_ptr<password::SharingPasswordStore> passwordStore;
        // Where the saved password is read and written; none: queues of their own.
        std::shared_ptr<support::JobQueue> passwordReads;
        std::shared_ptr<support::JobQueue> passwordWrites;
        // Where the host name is looked up, since that can block; none: a
        // queue of its own.
        std::shared_ptr<support::JobQueue> background;
        std::function<std::string()> hostName;
        MakeSharingHost makeHost;
        // None: no tray item (nothing is drawn, the panel never opens).
        MakeStatusItem makeStatusItem;
        // None: no update check.
        MakeUpdateChecker makeUpdateChecker;
        std::shared_ptr<sharing::PermissionCheck> permissions = std::make_shared<sharing::PermissionCheck>();
        AddressSource addresses = systemAddresses();
        // The monotonic clock for waits within the run, the wall clock
        // (seconds since 1970) for what is saved.
        support::Clock uptime = support::uptimeSeconds;
        support::Clock wallClock = support::wallClockSeconds;
        // Ends the process with status 0; in production it does not return.
        std::function<void()> exit;
        // This copy's startup identity, handed to the running copy when
        // this one only asks it to show its panel; none: an empty one.
        std::function<StartupIdentity()> startupIdentity;
        // The installed program, which the start-at-login entry starts, and
        // its build number.
        std::string programPath;
        std::string build;
        // The folder the guide is installed in, beside the program
        // (GuidePage::folderBeside); none where the program's place is
        // unknown.
        std::optional<std::string> guideFolder;
    };

    static std::shared_ptr<AppController> make(Platform platform);
    AppController(Passkey, Platform platform);
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // The launch and the run.
    void mainLoopStarted();
    void launch(bool waitedForHandOver);

    // Sharing, as the panel asks for it.
    void toggleSharing();
    void tryAgain();
    void stopTrying();
    void setPassword(const std::optional<std::string>& password);

    // The ending; runs once, whatever asks for it.
    void end(Ending ending);

    // The tray item and its panel.
    void togglePanel();
    void showPanel();
    void panelClosed();
    void panelActivated();
    void showPanelAsked(const StartupIdentity& asked);

    // Start at login and the panel's links.
    void setStartAtLogin(bool on);
    void setCheckForUpdates(bool on);
    void openDownload();
    // Whether the installed guide is there to open.
    bool hasGuide() const;
    void openGuide();

    // Built afresh on every call; every action holds the controller weakly.
    PanelActions panelActions();

    const ServerState& state() const;
    bool isSetUp() const;
    bool runBegan() const;
    bool ending() const;
    const std::shared_ptr<rfb::AuthThrottle>& throttle() const;

  private:
    // Makes the parts; they need the controller's own weak pointer.
    void assemble();
    // What setting the application up wires: the signals, the item, the
    // other copies' requests.
    void setUp();
    std::shared_ptr<password::SavedPassword> makePassword();

    const Platform platform_;
    const std::shared_ptr<tray::SharingSettings> settings_;
    const std::shared_ptr<support::JobQueue> mainQueue_;
    const std::shared_ptr<ServerState> state_;

    std::unique_ptr<ControllerLoop> loop_;
    std::unique_ptr<LazySavedPassword> password_;
    std::unique_ptr<PanelDriver> panel_;
    std::unique_ptr<StartAtLoginDriver> startAtLogin_;
    std::unique_ptr<ResumeDriver> resume_;
    std::unique_ptr<SharingDriver> sharing_;
    std::unique_ptr<UpdateCheckDriver> updates_;
    std::unique_ptr<LaunchDriver> launch_;
    std::unique_ptr<EndingDriver> ending_;
};

} // namespace quenmire::tray
