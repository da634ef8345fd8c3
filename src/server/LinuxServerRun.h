#pragma once

#include "desktop/LinuxDesktopSharer.h"
#include "network/InterfaceAddress.h"
#include "network/ViewerPassword.h"
#include "password/ServerPasswordFile.h"
#include "server/StopRequest.h"
#include "sharing/SharePorts.h"
#include "support/Environment.h"
#include "support/HomeFolder.h"
#include "support/WorkCount.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::network {
struct AddressPolicy;
class ServerAddressWatch;
class ServiceAdvertiser;
} // namespace quenmire::network

namespace quenmire::password {
class ServerPasswordReader;
} // namespace quenmire::password

namespace quenmire::rfb {
class AuthThrottle;
} // namespace quenmire::rfb

namespace quenmire::sharing {
class MemoryReturn;
class SharingHost;
} // namespace quenmire::sharing

namespace quenmire::desktop {
class LinuxDesktop;
} // namespace quenmire::desktop

namespace quenmire::server {

// One run of the Linux server: the sharing host's RFB listener on TCP 5900,
// advertised over DNS-SD as "Quenmire Server (host)" with the Linux TXT
// record, and its file drop on TCP 5910 (shared without where that port is
// taken, as the host says once), sharing one wrong-password throttle
// and one address policy (from the environment). The host is the tray's;
// the run gives it the server's policy (one bind of a busy port, the
// computer left to sleep, the password file as the
// store asked at every connection, the drop folder's notes logged as the
// file drop starts)
// and words every step itself. The host asks the password file afresh for
// every viewer and every drop, so a password set with
// "quenmire-server --setup" holds for the next viewer without a restart,
// and a missing or unusable one refuses viewers and drops with its texts;
// a desktop that is never shared without one (the user's X11 desktop) makes
// a run that has none at its start end at once, saying how to start again.
// The run's LinuxDesktop is the host's screen: what each viewer is served
// (picture, keys and pointer, clipboard) is what it offers when the viewer
// connects, and a desktop that refuses is asked before the password. The
// desktop is started once the listeners are up and stopped with the run.
//
// `serve()` (or `start()` and `stop()`) on one thread, the main one; the
// parts run on threads of their own and log through `log` from any of them.
class LinuxServerRun {
  public:
    // How long a password that seems gone is read again before it is
    // believed: long enough for a tool that deletes and rewrites the file.
    static constexpr double passwordRecheckSeconds = 1.0;
    // How long stopping waits for sessions and transfers to let go.
    static constexpr double stopGraceSeconds = 5;

    struct Setup {
        support::Environment environment;
        // Required.
        std::shared_ptr<desktop::LinuxDesktop> desktop;
        // Makes the DNS-SD advertiser once the run has logged its start,
        // so that what the advertiser says about the daemon follows the
        // start line. None: the listener is not advertised.
        std::function<std::shared_ptr<network::ServiceAdvertiser>()> makeAdvertiser;
        // The computer's name in the service name.
        std::string host;
        // Every log line of the run, from any thread; required.
        std::function<void(const std::string& line)> log;
        // Told, from another thread, when the RFB listener fails after it
        // started; the run should then stop.
        std::function<void(const std::string& why)> onFailure;
        std::uint16_t rfbPort = sharing::SharePorts::rfb;
        std::uint16_t fileDropPort = sharing::SharePorts::fileDrop;
        support::HomeLookup home = support::passwordDatabaseHome;
        // The user's service manager started the run (not a terminal, a
        // script or a desktop's autostart): advice to start it again names
        // the unit.
        bool startedByUserManager = false;
        // The computer's interface addresses, which the run watches to log
        // where viewers can connect.
        std::function<std::vector<network::InterfaceAddress>()> interfaces = [] {
            return network::InterfaceAddress::list();
        };
    };

    // Why the run could not start: a port that is taken, or a listener that
    // could not be made. A value; `description()` is one line.
    class StartError : public std::exception {
      public:
        explicit StartError(std::string description) : description_(std::move(description)) {}
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

      private:
        std::string description_;
    };

    explicit LinuxServerRun(Setup setup);
    // Stops what is still running.
    ~LinuxServerRun();

    LinuxServerRun(const LinuxServerRun&) = delete;
    LinuxServerRun& operator=(const LinuxServerRun&) = delete;

    // Starts, waits for `stop` and stops; the process's exit status: 0 after
    // a stop signal (SIGTERM, SIGINT or SIGHUP), 1 when the run could not
    // start or one of its parts failed.
    int serve(StopRequest& stop);

    // Logs the start, reads the password file, starts the RFB listener and
    // then the file drop. Throws StartError, leaving nothing running.
    void start();
    // Closes both listeners, ends every connection, and waits (at most
    // `stopGraceSeconds`) for the sessions and transfers to let go, so that
    // no part file outlives the run. Once only; later calls do nothing.
    void stop();

    // The password as the desktop sharer takes it, from what the password
    // reader answers; `read` reads the file again to say why it cannot be
    // used.
    static desktop::LinuxDesktopSharer::Password
    sharerPassword(const network::ViewerPassword& password,
                   const std::function<password::ServerPasswordFile::ForServer()>& read);
    // The line that announces the password file's state at the start.
    static std::string passwordLine(const password::ServerPasswordFile::ForServer& state,
                                    const std::string& file);
    // Why a run whose desktop is never shared without a usable password does
    // not start, in one sentence that says how to start it again the way it
    // was started; none when the password can be used.
    static std::optional<std::string>
    desktopPasswordProblem(const password::ServerPasswordFile::ForServer& state, const std::string& file,
                           bool startedByUserManager);
    // The computer's host name; "localhost" when the system gives none.
    static std::string hostName();

  private:
    // Throws StartError when "QUENMIRE_VNC_PASSWORD" is set.
    void refusePasswordInEnvironment() const;
    void startHost();
    void say(const std::string& line) const;

    Setup setup_;
    std::shared_ptr<const network::AddressPolicy> addresses_;
    std::shared_ptr<rfb::AuthThrottle> throttle_;
    std::shared_ptr<password::ServerPasswordReader> password_;
    // Handed every end of a connection, on both ports.
    std::shared_ptr<sharing::MemoryReturn> memory_;
    std::shared_ptr<sharing::SharingHost> host_;
    std::shared_ptr<network::ServerAddressWatch> addressWatch_;
    // The sessions', transfers' and file-drop accept loop's threads.
    const std::shared_ptr<support::WorkCount> work_ = support::WorkCount::make();
    bool desktopStarted_ = false;
    bool stopped_ = false;
};

} // namespace quenmire::server
