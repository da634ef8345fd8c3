#pragma once

#include "sharing/KeepAwake.h"
#include "sharing/SharePorts.h"
#include "sharing/SharingHostFailure.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::support {
class JobQueue;
class SerialQueue;
class WorkCount;
} // namespace quenmire::support

namespace quenmire::rfb {
class AuthThrottle;
class CaptureSource;
} // namespace quenmire::rfb

namespace quenmire::network {
struct AddressPolicy;
struct LinuxDropFolder;
struct ListenerEvent;
struct ViewerPassword;
} // namespace quenmire::network

namespace quenmire::sharing {
class FirstEvent;
class HostScreen;
class ShareListener;
class ShareReceiver;
class SharingParts;
} // namespace quenmire::sharing

namespace quenmire::sharing {

// The one object through which both programs share the screen: the same
// mechanism, told by its Policy where the programs differ. Each start is an
// attempt with a number: it opens the screen it shares through its parts
// (asked, for each viewer that connects, what that viewer is served or why
// it is refused), the authenticator from the password, the RFB listener and
// the file-drop receiver (a share goes on without it when it cannot listen,
// saying so once), takes the idle inhibitions, and publishes one status
// record. Anything that overtakes an attempt (a stop, a password
// change, a newer start) raises the number; the older attempt then gives up
// at its next step, takes down what it built and publishes nothing. Its
// listener and receiver are taken down by the overtaking request at once,
// so that no viewer gets in under an old password.
//
// Threads: every member may be called from any thread. `start()` blocks its
// caller until the share runs or the attempt has failed; a stop or a
// password change from another thread ends it early. The listener's
// handlers run on the host's queue. `lock_` is never held across a step
// that waits: the idle inhibitions change on a queue of their own, in the
// order the host decided them under `lock_`. `onStatus` is called with
// `lock_` held and must not call back into the host; `onLog` is called
// without it.
class SharingHost : public std::enable_shared_from_this<SharingHost> {
    struct Passkey {};

  public:
    // Why the last attempt failed or the last share stopped: what `start()`
    // throws and the status publishes.
    using Failure = SharingHostFailure;

    // Thrown by a start that a stop, a password change or a newer start
    // overtook; such a start publishes nothing.
    class Cancelled : public std::exception {
      public:
        const char* what() const noexcept override { return "the start was overtaken by a newer request"; }
    };

    struct Status {
        // Grows by one with every published change.
        std::int64_t sequence = 0;
        // A start attempt is under way.
        bool starting = false;
        // A share is running.
        bool sharing = false;
        // Viewers past their handshake.
        int viewers = 0;
        // The listener listens (false while it waits, e.g. for a network).
        bool visibleOnNetwork = true;
        // Why the last attempt failed or the last share stopped.
        std::optional<Failure> failure;

        bool operator==(const Status&) const = default;
    };

    // One running share.
    struct Session {
        std::shared_ptr<ShareListener> server;
        std::shared_ptr<ShareReceiver> fileTransfer; // none when its listener could not start
        std::shared_ptr<HostScreen> screen;
    };

    // What both programs share with unless told otherwise.
    static constexpr std::uint16_t defaultPort = SharePorts::rfb;
    static constexpr std::uint16_t defaultFileTransferPort = SharePorts::fileDrop;
    static constexpr double defaultListenTimeout = 5.0;
    static constexpr const char* defaultInhibitReason = "Quenmire Server is sharing this screen";

    // How the two programs' shares differ; the mechanism is the same.
    struct Policy {
        // Where the password that viewers and drops must give comes from.
        enum class Password {
            // The one set on the host: one authenticator per attempt, and no
            // start without one.
            setOnHost,
            // The settings' `passwordStore`, asked afresh for every drop and
            // for every viewer that the screen does not turn away first, so
            // that a password changed outside the program holds for the next
            // connection; an attempt then needs no password set.
            askedPerConnection,
        };
        // Whether the host logs the notes of the folder that the settings'
        // `chooseDropFolder` answers at each attempt's file-drop step.
        enum class DropFolderNotes {
            // Not by the host: the owner logged them where it chose the
            // folder itself (the tray, once as it began, its chooser then
            // answering that choice at every attempt).
            leftToOwner,
            // By the host at each attempt's file-drop step, after the
            // listener's lines, as the chooser answers afresh there.
            loggedEachAttempt,
        };

        // How many times in all a busy port is bound, 50 ms apart.
        int bindsOfABusyPort = 3;
        // Whether the computer is kept awake while sharing, and its display
        // lit while someone watches.
        bool keepsAwake = true;
        // Whether a listener still waiting for a network counts as started.
        bool startsWhileWaiting = true;
        Password password = Password::setOnHost;
        DropFolderNotes dropFolderNotes = DropFolderNotes::leftToOwner;
        // Whether the host logs its own steps (the password's state, the
        // addresses allowed, received files, stops and restarts), rather
        // than an owner that words its run itself.
        bool logsItsSteps = true;

        // The tray application's: a busy port bound three times, the
        // computer kept awake, a listener that waits for
        // a network started, the password set on the host, the drop folder's
        // notes left to the program, and the host's steps logged.
        static Policy tray() { return {}; }
        // The server's: a busy port bound once, the computer left to sleep, a listener that waits for a
        // network no start, the password store asked at every connection, the drop folder's notes logged at
        // each attempt, and the steps left to the run.
        static Policy server() {
            return {.bindsOfABusyPort = 1,
                    .keepsAwake = false,
                    .startsWhileWaiting = false,
                    .password = Password::askedPerConnection,
                    .dropFolderNotes = DropFolderNotes::loggedEachAttempt,
                    .logsItsSteps = false};
        }

        bool operator==(const Policy&) const = default;
    };

    // What a host shares with, besides its policy.
    struct Settings {
        Policy policy;
        // Advertised, and the main screen's desktop name.
        std::string serviceName;
        // The RFB port; 0: any free port (never retried when busy).
        std::uint16_t port = defaultPort;
        bool advertise = true;
        std::uint16_t fileTransferPort = defaultFileTransferPort;
        // The one drop-folder chooser over the program's environment, asked
        // at each attempt's file-drop step (the tray's answers the choice it
        // made as it began); required.
        std::function<network::LinuxDropFolder()> chooseDropFolder;
        // How long a start waits for the listener's first event, in seconds.
        double listenTimeout = defaultListenTimeout;
        // Why the idle and screen-saver inhibitors are held, as the desktop shows it.
        std::string inhibitReason = defaultInhibitReason;
        // The run's wrong-password throttle, shared with the file drop; required.
        std::shared_ptr<rfb::AuthThrottle> throttle;
        // The address policy, read once per attempt; none: the local network only.
        std::function<network::AddressPolicy()> readAddresses;
        // The password store, where the policy asks one at every connection;
        // required there, and given nowhere else.
        std::function<network::ViewerPassword()> passwordStore;
        // Counts the sessions', transfers' and accept loop's threads, so that
        // the owner can wait for them after a stop; none: not counted.
        std::shared_ptr<support::WorkCount> work;
    };

    // Starts nothing. Throws std::invalid_argument without a throttle, a
    // drop-folder chooser or parts, or with a password store where the
    // policy asks none (or none where it asks one).
    static std::shared_ptr<SharingHost> make(Settings settings, std::shared_ptr<SharingParts> parts);
    SharingHost(Passkey, Settings settings, std::shared_ptr<SharingParts> parts);
    // Waits for the captures of ended shares to have stopped, unless it runs
    // on the queue that stops them (where they have).
    ~SharingHost();
    SharingHost(const SharingHost&) = delete;
    SharingHost& operator=(const SharingHost&) = delete;

    // Opens the screen through the parts and shares it, and returns once the
    // share runs. Returns at once, changing nothing, while a start is under
    // way or a share runs. Throws Failure (also published in the status),
    // Cancelled when overtaken, or the listener's own error when it cannot
    // be made.
    void start();
    // Sets the password (empty: none), taking down a share or start under
    // way when it changed, then starts as `start()`.
    void start(std::optional<std::string> password);

    // Stops the share, or the attempt under way, and returns once what it
    // took down, and every share taken down before, has stopped: no capture,
    // input or clipboard thread of the host's is left running, so an owner
    // that lets go of the host afterwards ends it on its own thread. Never
    // fails. Not for the host's own threads (its callbacks).
    void stop();
    // Stops with `because` published, only while `ifServer` and `ifCapture`
    // (each when given) are still the current ones.
    void stop(std::optional<Failure> because, const std::shared_ptr<ShareListener>& ifServer,
              const std::shared_ptr<rfb::CaptureSource>& ifCapture);

    // The sharing password; an empty text counts as none. A change while
    // sharing or starting restarts the share with it, in the background.
    void setPassword(std::optional<std::string> password);

    Status currentStatus() const;
    const std::string& serviceName() const { return settings_.serviceName; }
    // The ports the running share's listener and file-drop receiver hold.
    std::optional<std::uint16_t> boundPort() const;
    std::optional<std::uint16_t> fileTransferBoundPort() const;
    // The attempt number now; it grows at every claim and every stop.
    std::int64_t currentAttempt() const;

    // Set before the first start, never while a start or share runs.
    // Every published status, in sequence order.
    std::function<void(const Status& status)> onStatus;
    // The log lines of the host's parts (its listener, its file drop and
    // its idle inhibitions), and of its own steps where the policy logs them.
    std::function<void(const std::string& line)> onLog;
    // The saved path of each received file.
    std::function<void(const std::string& path)> onReceived;

  private:
    struct Attempt;
    // What a stop took out of the host, to be taken down after `lock_`.
    struct Ended {
        std::optional<Session> session;
        // The overtaken attempt's listener and receiver.
        std::shared_ptr<ShareListener> staleServer;
        std::shared_ptr<ShareReceiver> staleReceiver;
    };

    // The start's steps (SharingHost.cpp).
    // Starts only while the attempt number is still `ifAttempt`.
    void startAttempt(std::optional<std::int64_t> ifAttempt);
    void claimed(Attempt& attempt);
    void openScreen(Attempt& attempt);
    void startCapture(Attempt& attempt);
    void bind(Attempt& attempt);
    std::shared_ptr<ShareListener> makeListener(const Attempt& attempt,
                                                const std::shared_ptr<FirstEvent>& first);
    void startReceiver(Attempt& attempt);
    void finish(const Attempt& attempt);
    [[noreturn]] void fail(const Attempt& attempt, std::exception_ptr error);
    void checkAttempt(std::int64_t number) const;

    // The stop family: the part under `lock_` and the part after it.
    Ended stopLocked(std::optional<Failure> because);
    // Waits for the restarts and the capture stops queued so far.
    void awaitTakeDowns() const;
    void takeDown(Ended ended, const std::optional<Failure>& because);

    // The handlers a start installs, and the password (SharingHostEvents.cpp).
    void captureStopped(const std::shared_ptr<rfb::CaptureSource>& source);
    void listenerEvent(const network::ListenerEvent& event, const std::shared_ptr<ShareListener>& from);
    void viewersChanged(int count, const std::shared_ptr<ShareListener>& from);

    // Under `lock_`, so that the inhibitions follow the host's order: queues
    // `change` to the inhibitions' holder on `inhibitions_`.
    void changeInhibitionsLocked(std::function<void(KeepAwake& awake)> change);
    // Under `lock_`: applies `change` to the status and publishes it when
    // any field changed.
    void publishLocked(const std::function<void(Status&)>& change);
    void log(const std::string& line) const;
    // A line about one of the host's own steps.
    void logStep(const std::string& line) const;

    const Settings settings_;
    const std::shared_ptr<SharingParts> parts_;
    const std::shared_ptr<support::JobQueue> timers_;
    KeepAwake keepAwake_;
    // Takes and lets go of the idle and screen-saver inhibitions in the
    // order the host asks, away from `lock_`: a logind or a desktop that
    // does not answer holds up neither the handlers nor the status queries.
    const std::shared_ptr<support::JobQueue> inhibitions_;
    const std::shared_ptr<support::SerialQueue> queue_;
    // Runs the restarts after a password change, one after another.
    const std::shared_ptr<support::SerialQueue> restarts_;
    // Stops the captures of ended shares, away from the thread that may be
    // the capture's own.
    const std::shared_ptr<support::SerialQueue> captureStops_;

    mutable std::mutex lock_;
    Status status_;
    std::int64_t attempt_ = 0;
    std::shared_ptr<ShareListener> currentServer_;
    std::shared_ptr<ShareReceiver> currentReceiver_;
    std::shared_ptr<rfb::CaptureSource> currentCapture_;
    std::shared_ptr<FirstEvent> currentFirstEvent_;
    int latestViewers_ = 0;
    bool latestVisible_ = true;
    bool captureFailedDuringStart_ = false;
    std::optional<Failure> listenerFailedDuringStart_;
    std::optional<Session> session_;
    std::optional<std::string> password_;
};

} // namespace quenmire::sharing
