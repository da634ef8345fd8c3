#pragma once

#include "network/AddressGate.h"
#include "network/AddressPolicy.h"
#include "network/ListenerEvent.h"
#include "network/LiveConnections.h"
#include "network/ServiceAdvertiser.h"
#include "network/SessionThreads.h"
#include "network/ViewerAdmission.h"
#include "network/ViewerConnection.h"
#include "network/ViewerListener.h"
#include "rfb/AuthThrottle.h"
#include "rfb/HandshakeDeadlines.h"
#include "rfb/LingeringClose.h"
#include "rfb/PeerAddress.h"
#include "rfb/SharedUpdateWork.h"
#include "rfb/SourceSlots.h"
#include "rfb/VNCAuthenticator.h"
#include "support/Clock.h"
#include "support/JobQueue.h"
#include "support/RandomBytes.h"
#include "support/WorkCount.h"
#include "viewer/ServerPlatform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::network {

// The RFB listener: the way every viewer comes in. It owns one TCP listener,
// advertises it over DNS-SD as an "_rfb._tcp" service with the platform TXT
// record, and decides where each accepted connection goes: through the
// local-network gate into one of two handshake slot tables (`pending` for
// admitted addresses, `refusing` for outside ones, whose session tells them
// why after the version exchange), into the registry of open connections,
// under a handshake deadline, and finally into one RFBServerConnection on a
// thread of its own (with a second thread reading the viewer's messages).
// It counts the viewers past their handshake and reports the count, its
// listener's state and its log lines through the three callbacks below. A
// listener that is ready but cannot be advertised is reported as waiting,
// with the advertiser's reason, and as listening again once it is
// advertised after all. It has no desktop of its own: each viewer from the
// local network is served what its admission names.
//
// The owner makes one server per attempt to share, sets the callbacks and
// settings, calls `start()` once and `stop()` when sharing ends; a stopped
// server is not started again. Dropping the last reference lets the
// listener go, but ends no connection and no session: call `stop()` first.
//
// Threads: the listener's handlers, and so admission, run on the queue given
// to `start()`; sessions on threads of their own. `stop()`, `boundPort()`
// and the accessors may be called from any thread, `stop()` any number of
// times. The callbacks are set before `start()` and never called with a
// lock of the server held, except `onViewerCountChanged`, which runs under
// the lock that orders the count reports and so must not call back into
// the server. Listener threads and sessions hold the server weakly.
class RfbListener : public std::enable_shared_from_this<RfbListener> {
    struct Passkey {};

  public:
    using ListenerEvent = network::ListenerEvent;
    using ListenerFailure = network::ListenerFailure;
    // Asked once for each viewer from the local network, on the viewer's
    // thread before it is offered a security type; never for a viewer from
    // outside, which is refused anyway.
    using AdmissionCheck = std::function<ViewerAdmission()>;

    static constexpr int defaultMaxPendingHandshakes = 16;
    static constexpr int defaultMaxPendingHandshakesPerSource = rfb::SourceSlots::handshakesPerSource;
    static constexpr const char* serviceType = "_rfb._tcp";

    struct Setup {
        // The owner's password check, kept with the settings; no session
        // asks it: each local viewer is offered the one its admission names,
        // and a viewer from outside is refused before any.
        std::shared_ptr<const rfb::VNCAuthenticator> authenticator;
        // The name to advertise; the advertising line names the one the
        // advertiser registered (shortened, or an alternative after a clash).
        std::string serviceName;
        bool advertise = false;
        int maxPendingHandshakes = defaultMaxPendingHandshakes;
        int maxPendingHandshakesPerSource = defaultMaxPendingHandshakesPerSource;
        rfb::HandshakeDeadlines handshakeDeadlines = rfb::HandshakeDeadlines::standard;
        // The run's wrong-password throttle, shared with the file drop; required.
        std::shared_ptr<rfb::AuthThrottle> throttle;
        AddressPolicy addresses = AddressPolicy::localNetworkOnly();

        // The DNS-SD service; required when `advertise` is on.
        std::shared_ptr<ServiceAdvertiser> advertiser;
        // The platform named in the TXT record.
        viewer::ServerPlatform platform = viewer::ServerPlatform::linuxOS;
        // Decides each local viewer's password check and what it is served
        // (its session gets its own view of the input through
        // `forViewer()`), or refuses the viewer; required. A viewer admitted
        // without a desktop is let go without a word.
        AdmissionCheck admission;
        // Makes the TCP listener; none: SocketListener.
        ViewerListener::Maker makeListener;
        // Monotonic seconds, for the slot tables, the gate and the watches.
        support::Clock uptime = support::uptimeSeconds;
        // Where the sessions' challenges come from.
        support::RandomSource randomBytes = support::systemRandomBytes;
        // Counts the session threads, so that the owner can wait for them
        // after stop(); none: not counted.
        std::shared_ptr<support::WorkCount> work;
    };

    // Throws std::invalid_argument when a required part is missing.
    static std::shared_ptr<RfbListener> make(Setup setup);
    RfbListener(Passkey, Setup setup);

    RfbListener(const RfbListener&) = delete;
    RfbListener& operator=(const RfbListener&) = delete;

    // Makes the listener on `port` (0: any free port) and starts it on
    // `queue`; the outcome arrives through `onListenerEvent`. Throws what the
    // listener maker throws when no listener can be made (nothing changes
    // then), and std::logic_error when called a second time or after stop().
    void start(std::uint16_t port, std::shared_ptr<support::JobQueue> queue);
    // Begins a new viewer generation with the count at 0 (not reported),
    // stops the listener and withdraws its advertisement, and ends every
    // open connection. Each session lets go of the keys and buttons its
    // viewer holds as it ends, on its own thread, perhaps after stop() has
    // returned: an owner that wants them up at once releases its desktop's
    // input itself.
    void stop();

    // The port the listener holds; none before start(), before the listener
    // has bound its port and after stop().
    std::optional<std::uint16_t> boundPort() const;
    // Viewers past their handshake in this generation.
    int viewerCount() const;
    const rfb::SourceSlots& pending() const { return pending_; }
    const rfb::SourceSlots& refusing() const { return refusing_; }

    // The failure that a listener's Failed state stands for.
    static ListenerFailure failure(const ViewerListener::Failed& failed);

    // The refusal sent to a viewer from outside the local network.
    static std::string outsideRefusal(const AddressPolicy& policy);

    // Every log line of the server.
    std::function<void(const std::string& line)> onState;
    // The new number of viewers past their handshake.
    std::function<void(int count)> onViewerCountChanged;
    // The listener's state changes, on the listener's queue.
    std::function<void(const ListenerEvent& event)> onListenerEvent;
    // A connection has ended, however far it got; on its session's thread.
    std::function<void()> onConnectionEnded;
    // How long a closing connection lingers so that a refused viewer can read why.
    double lingerSeconds = rfb::LingeringClose::seconds;

  private:
    struct Session;

    void listenerState(const ViewerListener::State& state, const std::shared_ptr<ViewerListener>& listener,
                       std::uint16_t requestedPort);
    // On the listener's queue: the advertisement of `listener` on `port` is
    // out there (no trouble) or not, and why.
    void advertisementChanged(const std::shared_ptr<ViewerListener>& listener, std::uint16_t port,
                              const std::optional<std::string>& trouble);
    void accept(const std::shared_ptr<ViewerConnection>& connection);
    void handle(const std::shared_ptr<ViewerConnection>& connection,
                const std::optional<rfb::PeerAddress>& peer,
                const std::shared_ptr<rfb::SourceSlots::Slot>& slot, bool outside);
    void changeViewerCount(int step, std::uint64_t generation);
    void say(const std::string& line) const;
    void report(const ListenerEvent& event) const;

    const std::shared_ptr<const rfb::VNCAuthenticator> authenticator_;
    const std::string serviceName_;
    const bool advertise_;
    const rfb::HandshakeDeadlines handshakeDeadlines_;
    const std::shared_ptr<rfb::AuthThrottle> throttle_;
    const std::shared_ptr<ServiceAdvertiser> advertiser_;
    const viewer::ServerPlatform platform_;
    const AdmissionCheck admission_;
    const ViewerListener::Maker makeListener_;
    const support::Clock uptime_;
    const support::RandomSource randomBytes_;
    const std::shared_ptr<support::WorkCount> work_;

    // Shared with the sessions, which may outlive the server.
    const std::shared_ptr<LiveConnections> live_;
    const std::shared_ptr<support::JobQueue> updateWaits_;
    // Where the sessions share the work of each frame they show: the frames
    // of every source their admissions name are told apart by their
    // storage, so one serves them all.
    const std::shared_ptr<rfb::SharedUpdateWork> updateWork_ = std::make_shared<rfb::SharedUpdateWork>();
    const std::shared_ptr<support::JobQueue> deadlines_;

    rfb::SourceSlots pending_;
    AddressGate addresses_;
    rfb::SourceSlots refusing_;
    // The session threads in a handshake, for `pending_` and `refusing_`.
    const std::array<std::shared_ptr<SessionThreads>, 2> handshakeThreads_;

    // Guards listener_, queue_, started_, stopped_, advertised_ and
    // notAdvertised_: the listener is read by other threads while stop()
    // takes it away, and the advertisement must not outlive a stop() that
    // ran beside it.
    mutable std::mutex listenerLock_;
    std::shared_ptr<ViewerListener> listener_;
    std::shared_ptr<support::JobQueue> queue_;
    bool started_ = false;
    bool stopped_ = false;
    bool advertised_ = false;
    // The advertisement could not be made, and the owner has been told with
    // a waiting event.
    bool notAdvertised_ = false;

    mutable std::mutex countLock_; // guards viewerCount_
    int viewerCount_ = 0;
    // Guards viewerGeneration_ and orders the count reports; taken before
    // countLock_, never after.
    mutable std::mutex notifyLock_;
    std::uint64_t viewerGeneration_ = 0;
};

} // namespace quenmire::network
