#pragma once

#include "sharing/SharingHostFailure.h"
#include "support/Clock.h"
#include "tray/HostRequest.h"
#include "tray/SharingAtLoginResume.h"
#include "tray/StoredSharingSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::rfb {
class AuthThrottle;
} // namespace quenmire::rfb

namespace quenmire::support {
class JobQueue;
} // namespace quenmire::support

namespace quenmire::tray {

class AppLog;
class ControllerLoop;
class LazySavedPassword;
class ServerState;
class SharingHostControl;

// The sharing host as the panel and the resume drive it: the share switch,
// starting and stopping the host, showing its status, the name it
// advertises, the password it checks and the throttle it counts guesses
// with. Main thread only; what the host reports from its threads is posted
// to the main loop first.
class SharingDriver {
  public:
    using StartDone = std::function<void(const std::optional<sharing::SharingHostFailure>& failure)>;

    struct Host {
        MakeSharingHost make;
        // The host name, looked up on `background` since that can block.
        std::function<std::string()> hostName;
        std::shared_ptr<support::JobQueue> background;
        // The stored settings, which hold the addresses a host admits.
        StoredSharingSettings::Value settings;
        support::Clock uptime;
    };
    // `tryAgain` is the panel's "Try again"; `runBegan` and `ending` say
    // where the run stands; `cancelResume` ends a resume under way, which a
    // person's switch overrides; `shown` tells the rest of the application
    // that the state shows a new host status.
    struct Hooks {
        std::function<void()> tryAgain;
        std::function<bool()> runBegan;
        std::function<bool()> ending;
        std::function<void()> cancelResume;
        std::function<void()> shown;
    };

    // The log is shared: the host writes to it from its own threads.
    SharingDriver(const ControllerLoop& loop, std::shared_ptr<AppLog> log, ServerState& state,
                  SharingSettings& settings, LazySavedPassword& password, Host host, Hooks hooks);
    ~SharingDriver();
    SharingDriver(const SharingDriver&) = delete;
    SharingDriver& operator=(const SharingDriver&) = delete;

    // The panel's share switch.
    void toggleSharing();
    void setPassword(const std::optional<std::string>& password);
    // Starts the host once the host name is known; a later start or stop
    // makes an earlier start that has not begun void.
    void startHost(std::optional<std::string> password, StartDone done);
    // Stops the host and any start not yet begun, leaving the saved wish.
    void stopHost();
    // Shows the advertised name anew, unless a share runs or starts.
    void refreshName();
    // Shows the saved password's state.
    void passwordChanged();

    const std::shared_ptr<rfb::AuthThrottle>& throttle() const { return throttle_; }
    // The throttle the hosts made from now on count guesses with.
    void useThrottle(std::shared_ptr<rfb::AuthThrottle> throttle) { throttle_ = std::move(throttle); }

  private:
    std::shared_ptr<SharingHostControl> hostFor(const std::string& name);
    void startPrepared(int generation, const std::string& name, const std::optional<std::string>& asked,
                       StartDone done);
    void startSharing(const std::string& password);
    void stopSharing();

    const ControllerLoop& loop_;
    const std::shared_ptr<AppLog> log_;
    ServerState& state_;
    SharingSettings& settings_;
    LazySavedPassword& password_;
    const Host host_;
    const Hooks hooks_;

    std::shared_ptr<rfb::AuthThrottle> throttle_;
    std::shared_ptr<SharingHostControl> current_;
    std::int64_t appliedSequence_ = 0;
    int starts_ = 0;
};

} // namespace quenmire::tray
