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
#include "tray/PanelDecisions.h"
#include "tray/RunningCopies.h"
#include "tray/SharingAtLoginExit.h"
#include "tray/SharingAtLoginLaunch.h"
#include "tray/SharingAtLoginResume.h"
#include "tray/SharingResume.h"
#include "tray/SharingSettings.h"
#include "tray/StartAtLogin.h"
#include "tray/StartAtLoginControl.h"
#include "tray/StatusItemWiring.h"
#include "tray/StoredSharingSettings.h"
#include "tray/TerminationSignal.h"
#include "update-check/UpdateCheckOwner.h"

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

namespace quenmire::update_check {
class UpdateChecker;
} // namespace quenmire::update_check

namespace quenmire::tray {

class ServerState;
class SharingHostControl;
class StatusItemView;

// The application's one owner: it takes the launch decision and carries it
// out, begins the run, drives the sharing host and the resume, writes the
// panel's state, keeps start at login current and ends every run in order.
// The decisions are the pure rules of the tray component; the
// controller gathers their facts, logs what they say and does it.
//
// Exactly one exists per process, made shared (`make`) and kept until the
// process exits. Everything it owns lives on the main loop: every member is
// called on the main thread, and what other threads report (the host, the
// termination signal, the other copies, the update check, the host-name
// look-up) is posted there first. Work handed to others holds the
// controller weakly and does nothing once it is gone.
//
// Its operations are grouped by concern: the launch and the run
// (AppControllerLaunch.cpp), sharing and its status (AppControllerSharing.cpp),
// the resume driver's steps (AppControllerResume.cpp), the ending
// (AppControllerEnding.cpp), the tray item and panel (AppControllerPanel.cpp),
// start at login and the panel's links (AppControllerStartAtLogin.cpp).
class AppController : public std::enable_shared_from_this<AppController> {
    struct Passkey {};

  public:
    using Role = tray::SharingAtLogin::Role;
    using Ending = tray::SharingAtLogin::Ending;
    using LastRun = tray::SharingAtLogin::LastRun;
    using Choices = tray::SharingAtLogin::Choices;
    using StartFailure = tray::SharingAtLogin::StartFailure;
    using StartDone = std::function<void(const std::optional<StartFailure>& failure)>;
    using MakeUpdateChecker = std::function<std::shared_ptr<update_check::UpdateChecker>(
        bool isOn, update_check::UpdateCheckOwner owner)>;

    // The user's settings as a key-value store: read a key, write or remove
    // the keys of one record together, make the writes durable. The production one is the settings file.
    struct SettingsStore {
        tray::StoredSharingSettings::Value value;
        tray::StoredSharingSettings::Write set;
        tray::StoredSharingSettings::Flush flush;
    };

    // The settings keys the controller reads itself.
    static constexpr const char* updateCheckKey = "UpdateCheck";
    static constexpr const char* checkForUpdatesKey = "CheckForUpdates";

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
        // Where the system asks a person for these permissions; none where
        // it asks nothing.
        std::function<void()> askForScreenRecording;
        std::function<void()> askForAccessibility;
        // The monotonic clock for waits within the run, the wall clock
        // (seconds since 1970) for what is saved.
        support::Clock uptime = support::uptimeSeconds;
        support::Clock wallClock = support::wallClockSeconds;
        // Ends the process with status 0; in production it does not return.
        std::function<void()> exit;
        // The installed program, which the start-at-login entry starts, and
        // its build number.
        std::string programPath;
        std::string build;
        // The guide to open from the panel; none in a build without one.
        std::optional<std::string> guidePath;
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
    void showPanelAsked();

    // Start at login and the panel's links.
    void setStartAtLogin(bool on);
    void setCheckForUpdates(bool on);
    void openDownload();
    // Whether the build's guide is there to open.
    bool hasGuide() const;
    void openGuide();

    // Built afresh on every call; every action holds the controller weakly.
    PanelActions panelActions();

    const ServerState& state() const;
    bool isSetUp() const { return isSetUp_; }
    bool runBegan() const { return runBegan_; }
    bool ending() const { return ending_; }
    const std::shared_ptr<rfb::AuthThrottle>& throttle() const { return throttle_; }

  private:
    // Launch (AppControllerLaunch.cpp).
    void runSteps(const LastRun& lastRun, const std::function<void()>& ownStep);
    void waitForOtherCopies(double deadline);
    void watchForOtherCopiesToEnd();
    void beginRun(const LastRun& lastRun);
    void setUp();
    void startUpdateCheck();
    bool checksForUpdates() const;
    void keepRegistrationCurrent();
    void log(const std::string& line) const;

    // Sharing (AppControllerSharing.cpp).
    std::shared_ptr<SharingHostControl> hostFor(const std::string& name);
    void startHost(std::optional<std::string> password, bool askedByPerson, StartDone done);
    void startPrepared(int generation, const std::string& name, const std::optional<std::string>& asked,
                       bool askedByPerson, StartDone done);
    // What follows the host's status once the state shows it.
    void statusShown(bool shareBegan);
    void refreshName();
    void promptForAccessibilityIfNeeded();
    void startSharing(const std::string& password);
    void stopSharing();
    void passwordChanged();

    // Resume (AppControllerResume.cpp).
    SharingResume& resume();
    SharingResume::Steps resumeSteps();
    void resumeChanged(const SharingResume::Phase& phase);

    // Ending (AppControllerEnding.cpp).
    void terminationAsked();
    void handOverAsked();

    // Panel (AppControllerPanel.cpp).
    void updateIcon();
    // Refreshes what the open panel shows every 2 seconds while a person is
    // at it; a panel left open is refreshed when they come back to it.
    void keepOpenPanelFresh();
    void refreshOpenPanel(int round);
    void setEditingPassword(bool editing);
    // Tells the panel how to hold its place, for the editor and the
    // password's writes.
    void holdPanel();

    // Start at login (AppControllerStartAtLogin.cpp).
    void registerAgain();
    void registeredAgain(const tray::StartAtLogin::TurnedOn& outcome);
    // Keeps the outcome as the row's note and follows a registration up.
    void followRegistration(const tray::StartAtLogin::TurnedOn& outcome);
    void expectTakeOver();
    void refreshStartAtLogin(bool askingStatus);
    bool passwordInUseSaved();

    password::SavedPassword& password();
    // Runs `work` on the main loop now or after `seconds`, while the
    // controller exists.
    void post(std::function<void(AppController&)> work);
    void after(double seconds, std::function<void(AppController&)> work);
    std::function<void()> whileAlive(std::function<void(AppController&)> work);

    const Platform platform_;
    const std::shared_ptr<tray::SharingSettings> settings_;
    const std::shared_ptr<support::JobQueue> mainQueue_;
    const std::shared_ptr<support::JobQueue> background_;
    const std::shared_ptr<ServerState> state_;

    std::shared_ptr<password::SavedPassword> password_;
    std::shared_ptr<SharingResume> resume_;
    std::unique_ptr<StatusItemView> statusItem_;
    std::shared_ptr<rfb::AuthThrottle> throttle_;
    std::shared_ptr<SharingHostControl> host_;
    std::int64_t appliedSequence_ = 0;
    bool runBegan_ = false;
    std::optional<tray::SharingAtLogin::Saved> foundAtRunStart_;
    bool registeredThisRun_ = false;
    bool isSetUp_ = false;
    bool ending_ = false;
    std::optional<tray::StartAtLogin::Status> registration_;
    std::optional<tray::PanelDecisions::StartAtLoginNote> startAtLoginNote_;
    int takeOverWaits_ = 0;
    bool resumeAskedByPerson_ = false;
    bool askForAccessibility_ = false;
    bool editingPassword_ = false;
    int starts_ = 0;
    // Numbers the rounds of the open panel's refresh; a round stops when it
    // changes.
    int refreshRounds_ = 0;
    std::shared_ptr<update_check::UpdateChecker> updates_;
};

} // namespace quenmire::tray
