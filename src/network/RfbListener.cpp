/*
 * Takes in viewer connections, decides which may go on, and runs each session on a thread of its
 * own. A connection passes from the listener's handler through `accept` (address gate, handshake
 * slot) to `handle` (thread count, registration, deadline) and on to `Session::run`, which asks
 * the admission check and serves the viewer. `start` succeeds at most once, and no start succeeds
 * after `stop`. Handlers and sessions hold the server weakly, so neither keeps it alive.
 * `listenerLock_` guards the listener and its advertisement; where `notifyLock_` and `countLock_`
 * are both needed, `notifyLock_` comes first.
 */
#include "network/RfbListener.h"
#include "network/SocketAccept.h"

#include "network/SessionThreads.h"
#include "network/ShortLivedThread.h"
#include "network/SocketListener.h"
#include "rfb/FramebufferSource.h"
#include "rfb/HandshakeWatch.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/RFBServerConnection.h"
#include "support/SerialQueue.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace quenmire::network {

using rfb::describePeer;
using rfb::HandshakeWatch;
using rfb::PasswordAttempts;
using rfb::PeerAddress;
using rfb::RFBServerConnection;
using rfb::SourceSlots;

namespace {

constexpr double reportInterval = SocketAccept::repeatedLineSeconds;
constexpr const char* sessionThreadName = "viewer";
constexpr const char* updateWaitsLabel = "update-waits";
constexpr const char* deadlinesLabel = "viewer-deadlines";

// Makes a missing part fail the construction, with a message naming it, instead of the first
// viewer that needs it.
template <typename T> std::shared_ptr<T> required(std::shared_ptr<T> part, const char* what) {
    if (!part) throw std::invalid_argument(std::string("the RFB listener needs ") + what);
    return part;
}

// What the session of a viewer that is refused before it sees anything is
// built with: no admission named it a desktop. Immutable.
class RefusedPicture final : public rfb::FramebufferSource {
  public:
    int width() const override { return 1; }
    int height() const override { return 1; }
    std::string name() const override { return {}; }
    rfb::FrameBuffer snapshot() override { return frame_; }

  private:
    // One pixel of four bytes, in keeping with the 1 by 1 size given above.
    const rfb::FrameBuffer frame_{1, 1, rfb::FrameBuffer::Bytes{0, 0, 0, 0}};
};

// Every session serves what its admission names.
RfbListener::AdmissionCheck required(RfbListener::AdmissionCheck admission) {
    if (!admission) throw std::invalid_argument("the RFB listener needs an admission check");
    return admission;
}

// The result may be null, but only when `advertise` is off; listenerState relies on that and uses
// the pointer unchecked.
std::shared_ptr<ServiceAdvertiser> advertiserFor(const RfbListener::Setup& setup) {
    if (setup.advertise && !setup.advertiser)
        throw std::invalid_argument("the RFB listener needs an advertiser to advertise itself");
    return setup.advertiser;
}

} // namespace

// The object has to be owned by a shared_ptr from the start, because start, listenerState and
// handle all call weak_from_this().
std::shared_ptr<RfbListener> RfbListener::make(Setup setup) {
    return std::make_shared<RfbListener>(Passkey{}, std::move(setup));
}

// Members are initialised in the order of their declaration, so `uptime_` must be declared before
// the tables built from it, and `pending_` and `refusing_` before the thread counters that read
// their totals. The two tables have the same limits but are separate, so outsiders waiting for
// their refusal take no places from local viewers.
RfbListener::RfbListener(Passkey, Setup setup)
    : authenticator_(std::move(setup.authenticator)), serviceName_(std::move(setup.serviceName)),
      advertise_(setup.advertise), handshakeDeadlines_(setup.handshakeDeadlines),
      throttle_(required(std::move(setup.throttle), "a wrong-password throttle")),
      advertiser_(advertiserFor(setup)), platform_(setup.platform),
      admission_(required(std::move(setup.admission))),
      makeListener_(setup.makeListener ? std::move(setup.makeListener) : SocketListener::maker()),
      uptime_(std::move(setup.uptime)), randomBytes_(std::move(setup.randomBytes)),
      work_(std::move(setup.work)), live_(std::make_shared<LiveConnections>()),
      updateWaits_(std::make_shared<support::SerialQueue>(updateWaitsLabel)),
      deadlines_(std::make_shared<support::SerialQueue>(deadlinesLabel)),
      pending_(setup.maxPendingHandshakes, setup.maxPendingHandshakesPerSource, reportInterval, uptime_),
      addresses_(std::move(setup.addresses), reportInterval, "", uptime_),
      refusing_(setup.maxPendingHandshakes, setup.maxPendingHandshakesPerSource, reportInterval, uptime_),
      handshakeThreads_{std::make_shared<SessionThreads>(pending_.total()),
                        std::make_shared<SessionThreads>(refusing_.total())} {}

// The sentences on the LAN and the VPN repeat LocalNetwork::reach word for word, so the two texts
// need changing together. `howToAllow` has to read on after "can" and bring no full stop of its
// own.
std::string RfbListener::outsideRefusal(const AddressPolicy& policy) {
    return "Quenmire Server takes connections only from its local network, and this one came from outside "
           "it. "
           "LAN only, not encrypted. To reach it from elsewhere, use a VPN or an SSH tunnel. To let other "
           "addresses in, someone at the computer can " +
           policy.howToAllow + ".";
}

// Only a taken port gets a kind of its own, and its system text is dropped; every other error
// number keeps the text.
RfbListener::ListenerFailure RfbListener::failure(const ViewerListener::Failed& failed) {
    if (failed.errorNumber == EADDRINUSE) return ListenerFailure::portInUse();
    return ListenerFailure::other(failed.text);
}

void RfbListener::start(std::uint16_t port, std::shared_ptr<support::JobQueue> queue) {
    if (!queue) throw std::invalid_argument("the RFB listener needs a queue to run on");
    {
        // Spares a second start the making of a listener. The lock is let go before makeListener_
        // is called, so this check alone does not settle the matter.
        std::lock_guard guard(listenerLock_);
        if (started_ || stopped_) throw std::logic_error("an RFB listener starts only once");
    }
    std::shared_ptr<ViewerListener> listener = makeListener_(
        ViewerListener::Settings{.port = port, .lingerSeconds = lingerSeconds, .timer = deadlines_});
    {
        std::lock_guard guard(listenerLock_);
        // Another start, or a stop, may have come in while the lock was free. The listener just
        // made is then cancelled, since it was never stored where stop() could find it.
        if (started_ || stopped_) {
            listener->cancel();
            throw std::logic_error("an RFB listener starts only once");
        }
        started_ = true;
        listener_ = listener;
        queue_ = queue;
    }
    live_->reopen();

    // The handlers are handed to the listener, which this object owns: a strong pointer to either
    // in them could form a cycle that keeps both alive.
    std::weak_ptr<RfbListener> weak = weak_from_this();
    std::weak_ptr<ViewerListener> weakListener = listener;
    ViewerListener::Handlers handlers;
    handlers.onState = [weak, weakListener, port](const ViewerListener::State& state) {
        if (auto self = weak.lock()) self->listenerState(state, weakListener.lock(), port);
    };
    handlers.onConnection = [weak](std::shared_ptr<ViewerConnection> connection) {
        if (auto self = weak.lock()) {
            self->accept(connection);
        } else {
            // With the server gone nobody else would end this connection.
            connection->cancel();
        }
    };
    handlers.onLog = [weak](const std::string& line) {
        if (auto self = weak.lock()) self->say(line);
    };
    // `queue_` took its copy above, so the caller's pointer can be moved away here.
    listener->start(std::move(queue), std::move(handlers));
}

// Turns a state of the listener into a log line or an event for the owner. Whatever is neither
// Waiting nor Failed is treated as listening, and only that case can lead to an advertisement.
void RfbListener::listenerState(const ViewerListener::State& state,
                                const std::shared_ptr<ViewerListener>& listener,
                                std::uint16_t requestedPort) {
    if (const auto* waiting = std::get_if<ViewerListener::Waiting>(&state)) {
        say("listener waiting: " + waiting->reason);
        report(ListenerEvent::waiting(waiting->reason));
        return;
    }
    if (const auto* failed = std::get_if<ViewerListener::Failed>(&state)) {
        say("listener failed: " + failed->text);
        report(ListenerEvent::failed(failure(*failed)));
        return;
    }

    // Only a port actually bound is advertised and named: with port 0 asked
    // for, the requested number says nothing.
    std::optional<std::uint16_t> bound = listener ? listener->port() : std::nullopt;
    if (advertise_ && bound) {
        // The line comes once the advertiser has the service out there, on
        // its thread: a copy of the callback, since the server itself must
        // not be kept alive, or let go, from that thread. What became of the
        // advertisement goes to the listener's queue, after the listening
        // event below, and is reported from there.
        std::weak_ptr<RfbListener> weak = weak_from_this();
        std::weak_ptr<ViewerListener> weakListener = listener;
        std::lock_guard guard(listenerLock_);
        auto changed = [weak, weakListener, queue = queue_,
                        port = *bound](std::optional<std::string> trouble) {
            // The advertiser's callbacks must go through the queue rather than call
            // advertisementChanged directly: it takes listenerLock_, which is held while
            // advertise() is called, so a callback made during that call would lock it twice.
            queue->async([weak, weakListener, port, trouble = std::move(trouble)] {
                if (auto self = weak.lock()) self->advertisementChanged(weakListener.lock(), port, trouble);
            });
        };
        ServiceAdvertiser::Registered registered = [onState = onState, changed,
                                                    port = *bound](const std::string& name) {
            if (onState)
                onState("advertising \"" + name + "\" on " + serviceType + ":" + std::to_string(port));
            changed(std::nullopt);
        };
        ServiceAdvertiser::NotAdvertised notAdvertised = [changed](const std::string& why) { changed(why); };
        // Under the lock, so that a stop() beside it either comes first and
        // nothing is advertised, or comes after and withdraws it.
        if (!stopped_ && listener_ == listener) {
            advertiser_->advertise(ServiceAdvertiser::Service{.name = serviceName_,
                                                              .type = serviceType,
                                                              .port = *bound,
                                                              .txtRecord = platform_.txtRecord()},
                                   std::move(registered), std::move(notAdvertised));
            // Tells stop() that there is something to withdraw, and lets advertisementChanged act
            // on later news.
            advertised_ = true;
        }
    }
    // With port 0 asked for and 49152 bound, the event says 49152; the requested number is used
    // only when the listener cannot name its port.
    report(ListenerEvent::listening(bound.value_or(requestedPort)));
}

void RfbListener::advertisementChanged(const std::shared_ptr<ViewerListener>& listener, std::uint16_t port,
                                       const std::optional<std::string>& trouble) {
    {
        std::lock_guard guard(listenerLock_);
        // News that was still in the queue when the server stopped, or that concerns another
        // listener, is dropped.
        if (stopped_ || !advertised_ || !listener || listener_ != listener) return;
        // Only a change between advertised and not advertised is reported. While `notAdvertised_`
        // is false a success adds nothing to the listening event already sent; trouble then gives
        // one waiting event, further trouble gives none even with another text, and the next
        // success reports listening again.
        if (notAdvertised_ == trouble.has_value()) return;
        notAdvertised_ = trouble.has_value();
    }
    report(trouble ? ListenerEvent::waiting(*trouble) : ListenerEvent::listening(port));
}

// Gives a new connection a handshake slot or cancels it. An outsider is not cut off at the gate:
// it goes on with a slot from `refusing_`, so that its session can tell it why it is refused.
void RfbListener::accept(const std::shared_ptr<ViewerConnection>& connection) {
    std::optional<PeerAddress> peer = connection->peer();

    bool outside = false;
    AddressGate::Verdict verdict = addresses_.admit(peer);
    if (const auto* refused = std::get_if<AddressGate::Refused>(&verdict)) {
        if (refused->line) say(*refused->line);
        outside = true;
    }
    SourceSlots& table = outside ? refusing_ : pending_;

    SourceSlots::Admission admission = table.reserve(peer);
    if (const auto* refused = std::get_if<SourceSlots::Refused>(&admission)) {
        connection->cancel();
        // An outsider without a slot gets no line here, since the gate has already decided whether
        // to log it.
        if (!outside) {
            if (auto line = pending_.handshakeLine(refused->refusal, peer)) say(*line);
        }
        return;
    }
    const auto& admitted = std::get<SourceSlots::Admitted>(admission);
    // Letting this one in may have cost an earlier handshake its slot; that is logged here, for
    // local viewers only.
    if (admitted.gaveUp && !outside) {
        if (auto line = pending_.handshakeLine(*admitted.gaveUp, peer)) say(*line);
    }
    // Gives the slot the means to end this connection, should it later be given up to a newer one.
    admitted.slot->ends([connection] { connection->cancel(); });
    handle(connection, peer, admitted.slot, outside);
}

// What one session's thread holds: the connection and its admission records,
// copies of the server's parts, and the server weakly.
struct RfbListener::Session {
    std::weak_ptr<RfbListener> server;
    std::shared_ptr<ViewerConnection> connection;
    std::shared_ptr<SourceSlots::Slot> slot;
    std::shared_ptr<HandshakeWatch> watch;
    std::shared_ptr<PasswordAttempts> attempts;
    // Set beforehand only for an outsider, for whom the admission check is then skipped.
    std::optional<std::string> refusal;
    // The server's generation when the connection was taken in; stop() moves the server on, and
    // this session's changes to the viewer count then no longer apply.
    std::uint64_t generation = 0;
    // Held strongly, so that the session can give back its token even after the server is gone.
    std::shared_ptr<LiveConnections> live;
    LiveConnections::Token token = 0;
    RFBServerConnection::Setup setup;
    AdmissionCheck admission;
    std::shared_ptr<SessionThreads> handshakeThreads;
    // Still counted among the threads in a handshake; touched by the session's thread alone.
    bool inHandshake = true;

    void run();
    // The handshake is over, however it went.
    void leaveHandshake();
    // Gives back everything the connection holds and ends it.
    void end(bool established);
};

void RfbListener::handle(const std::shared_ptr<ViewerConnection>& connection,
                         const std::optional<PeerAddress>& peer,
                         const std::shared_ptr<SourceSlots::Slot>& slot, bool outside) {
    // After the reservation, so that a connection given up to this one is
    // already on its way out.
    const std::shared_ptr<SessionThreads>& threads = handshakeThreads_[outside ? 1 : 0];
    // From here on every way out has to call leave() once: the failed registration below does so
    // directly, the others through leaveHandshake().
    if (!threads->enter()) {
        slot->release();
        connection->cancel();
        return;
    }

    std::weak_ptr<RfbListener> weak = weak_from_this();
    auto attempts = std::make_shared<PasswordAttempts>(peer, throttle_, "", [weak](const std::string& line) {
        if (auto self = weak.lock()) self->say(line);
    });

    std::uint64_t generation = 0;
    {
        std::lock_guard guard(notifyLock_);
        generation = viewerGeneration_;
    }

    // Lets stop() cancel the connection at any time. No token means that stop() has already ended
    // the registry's connections, so this one has to undo its reservations and go too.
    std::optional<LiveConnections::Token> token = live_->add([connection] { connection->cancel(); });
    if (!token) {
        threads->leave();
        slot->release();
        connection->cancel();
        return;
    }

    auto watch =
        std::make_shared<HandshakeWatch>(handshakeDeadlines_, slot, uptime_, [connection](double seconds) {
            connection->startDeadline(seconds);
        });
    // Begun before the session's thread is started, so that waiting for the thread falls within
    // the watch.
    watch->begin();

    auto session = std::make_shared<Session>();
    session->server = weak;
    session->connection = connection;
    session->slot = slot;
    session->watch = watch;
    session->attempts = attempts;
    if (outside) session->refusal = outsideRefusal(addresses_.policy());
    session->generation = generation;
    session->live = live_;
    session->token = *token;
    session->setup.stream = connection->stream();
    // Stays in place only for a refused viewer; an admitted one gets the authenticator its
    // admission names.
    session->setup.authenticator = authenticator_;
    session->setup.onLog = [weak = weak_from_this()](const std::string& line) {
        if (auto self = weak.lock()) self->say(line);
    };
    session->setup.uptime = uptime_;
    session->setup.randomBytes = randomBytes_;
    session->setup.updateWaits = updateWaits_;
    session->setup.updateWork = updateWork_;
    session->admission = admission_;
    session->handshakeThreads = threads;

    // The lambda holds the session, which therefore lives until run() returns.
    if (!ShortLivedThread::start(
            sessionThreadName, 0, [session] { session->run(); }, work_)) {
        say("could not start a thread for a viewer from " + describePeer(peer) + "; it was let go");
        // run() will never be called, so its clearing up is done here. With no session thread,
        // this thread may touch `inHandshake`.
        session->end(false);
        session->leaveHandshake();
    }
}

void RfbListener::Session::leaveHandshake() {
    // An established session comes here twice, once when its handshake succeeds and again at the
    // end of run(); the flag makes it give back its place only once.
    if (!inHandshake) return;
    inHandshake = false;
    handshakeThreads->leave();
}

// Carries one viewer from admission to its end on the session's own thread. Whatever is thrown
// stops at the catch below, so that end() and leaveHandshake() run on every path.
void RfbListener::Session::run() {
    bool established = false;
    // Built here, not on the listener's queue: an admission check may read
    // files, and the queue admits everyone else meanwhile.
    std::optional<RFBServerConnection> connectionSession;
    try {
        setup.refusal = refusal;
        if (!refusal) {
            std::optional<ViewerAdmission> answer;
            try {
                // A check that throws is logged here because the outer catch says nothing; the
                // rethrow then ends the connection before any session is built.
                answer = admission();
            } catch (const std::exception& error) {
                if (auto self = server.lock())
                    self->say("let a viewer go: could not decide whether to let it in (" +
                              std::string(error.what()) + ")");
                throw;
            }
            if (const auto* refuse = std::get_if<ViewerAdmission::Refuse>(&answer->value)) {
                // A refused viewer still gets a session, which is what carries the reason to it.
                setup.refusal = refuse->reason;
            } else {
                auto& admitted = std::get<ViewerAdmission::Authenticate>(answer->value);
                setup.authenticator = std::move(admitted.authenticator);
                if (admitted.desktop) setup.desktop = std::move(*admitted.desktop);
            }
        }
        if (!setup.desktop.source) {
            // Only a refused viewer goes without a picture: it never gets as
            // far as one, but its session is built with one all the same.
            if (!setup.refusal) throw std::logic_error("the admission named no desktop to serve");
            setup.desktop.source = std::make_shared<RefusedPicture>();
        }
        setup.attempts = attempts;
        setup.watch = watch;
        // `established` is captured by reference, so this callback must not outlive run(); that is
        // one reason why the session built from `setup` is destroyed before run() returns.
        setup.onEstablished = [this, &established] {
            established = true;
            // From now on the viewer no longer counts against the handshake limits: its thread
            // place, its deadline and its slot all go, so long-lived viewers do not keep new ones
            // out.
            leaveHandshake();
            connection->cancelDeadline();
            slot->release();
            if (auto self = server.lock()) self->changeViewerCount(1, generation);
        };
        connectionSession.emplace(std::move(setup));
        connectionSession->run();
    } catch (...) {
        // How a session ended is not logged: a viewer that leaves, a wrong
        // password and a refusal all end here, and each was said where it
        // happened.
    }
    end(established);
    // Only now, with the connection ended, can the session's reader stop.
    connectionSession.reset();
    // After a failed handshake the place is given back last, so a thread that is still winding
    // down its session counts towards the limit.
    leaveHandshake();
}

void RfbListener::Session::end(bool established) {
    std::shared_ptr<RfbListener> self = server.lock();
    // Only a viewer that was counted in is counted out.
    if (established && self) self->changeViewerCount(-1, generation);
    slot->release();
    connection->cancelDeadline();
    // Takes the end action out without running it; the connection is cancelled directly below.
    live->remove(token);
    connection->cancel();
    // Comes last, so that the slot and token are given back and the connection is cancelled by the
    // time the owner hears of it.
    if (self && self->onConnectionEnded) self->onConnectionEnded();
}

void RfbListener::changeViewerCount(int step, std::uint64_t generation) {
    // Held through the callback, so that counts are reported in the order in which they changed; a
    // stop() on another thread waits for a callback in progress.
    std::lock_guard notify(notifyLock_);
    // If stop() ends two viewers, it sets the count to 0 itself; their later steps of -1 carry the
    // old generation and end here.
    if (generation != viewerGeneration_) return;
    int count = 0;
    {
        std::lock_guard guard(countLock_);
        viewerCount_ = std::max(0, viewerCount_ + step);
        count = viewerCount_;
    }
    // `countLock_` is free again by now, so the callback may call viewerCount().
    if (onViewerCountChanged) onViewerCountChanged(count);
}

void RfbListener::stop() {
    {
        std::lock_guard notify(notifyLock_);
        // Done before any connection is ended, so that sessions ending because of the stop report
        // no counts. The drop to 0 is not reported either.
        ++viewerGeneration_;
        std::lock_guard guard(countLock_);
        viewerCount_ = 0;
    }
    std::shared_ptr<ViewerListener> listener;
    {
        std::lock_guard guard(listenerLock_);
        stopped_ = true;
        // Taken out under the lock but cancelled after it, so that cancel() runs without
        // listenerLock_ held. A second stop() finds no listener and nothing to withdraw.
        listener = std::move(listener_);
        listener_.reset();
        if (advertised_) {
            advertiser_->withdraw();
            advertised_ = false;
        }
    }
    if (listener) listener->cancel();
    for (const auto& threads : handshakeThreads_)
        threads->stop();
    // Comes after the listener is cancelled. A connection still on its way through handle() gets
    // no token from now on and is cancelled there.
    live_->endAll();
}

// Gives none before the start and after a stop, as well as when the listener itself has no port to
// name. The copied pointer keeps the listener alive while it is asked outside the lock.
std::optional<std::uint16_t> RfbListener::boundPort() const {
    std::shared_ptr<ViewerListener> listener;
    {
        std::lock_guard guard(listenerLock_);
        listener = listener_;
    }
    if (!listener) return std::nullopt;
    return listener->port();
}

int RfbListener::viewerCount() const {
    std::lock_guard guard(countLock_);
    return viewerCount_;
}

void RfbListener::say(const std::string& line) const {
    // The callbacks are read without a lock, from session threads too, so they have to be set
    // before start() and left alone afterwards.
    if (onState) onState(line);
}

void RfbListener::report(const ListenerEvent& event) const {
    if (onListenerEvent) onListenerEvent(event);
}

} // namespace quenmire::network
