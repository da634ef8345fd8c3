/*
 * Opens, binds and serves the viewers' listening socket. The work is split between a job queue,
 * where binding, accepting and the handlers run, and a thread that only waits for the socket to
 * become ready. Both hold the shared State instead of the listener, so the listener can be
 * destroyed while they still run. The thread posts one accept job per turn and sleeps until that
 * job has ended or the listener is cancelled. State's lock guards the socket, the flags and the
 * turn's result.
 */
#include "network/SocketListener.h"

#include "network/AcceptLoop.h"
#include "network/ShortLivedThread.h"
#include "network/SocketAccept.h"
#include "network/SocketByteStream.h"
#include "network/SocketError.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <variant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenmire::network {

using rfb::ByteStream;
using rfb::PeerAddress;

namespace {

constexpr const char* acceptThreadName = "viewer-accept";
constexpr int backlog = 64;
constexpr double reportInterval = SocketAccept::repeatedLineSeconds;

// An accepted viewer socket, owned by its byte stream.
class SocketConnection final : public ViewerConnection {
  public:
    SocketConnection(std::shared_ptr<SocketByteStream> stream, std::optional<PeerAddress> peer)
        : stream_(std::move(stream)), peer_(std::move(peer)) {}

    std::optional<PeerAddress> peer() const override { return peer_; }
    std::shared_ptr<ByteStream> stream() const override { return stream_; }
    void startDeadline(double seconds) override { stream_->startDeadline(seconds); }
    void cancelDeadline() override { stream_->cancelDeadline(); }
    // Only shuts the connection down; the descriptor stays open until the last holder of the
    // stream lets go.
    void cancel() override { stream_->close(); }

  private:
    const std::shared_ptr<SocketByteStream> stream_;
    const std::optional<PeerAddress> peer_;
};

int openSocket(int family) {
    // Non-blocking, so that an accept job whose connection vanished in the meantime gets EAGAIN
    // instead of stalling the queue. On Linux accepted sockets don't inherit this, so the byte
    // stream's reads and writes still block as they need to.
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

bool setOption(int socket, int level, int name, int value) {
    return ::setsockopt(socket, level, name, &value, sizeof value) == 0;
}

// Binds to the wildcard address of the socket's family.
int bindAny(int socket, int family, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        std::memcpy(&storage, &address, sizeof address);
        length = sizeof address;
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        std::memcpy(&storage, &address, sizeof address);
        length = sizeof address;
    }
    // Gives the error number itself, so the caller needn't read errno after other calls may have
    // changed it.
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&storage), length) == 0 ? 0 : errno;
}

} // namespace

// What the listener, its thread and its accept jobs share.
struct SocketListener::State {
    State(const Settings& settings, support::Clock uptime, int listening, int listeningFamily)
        : requestedPort(settings.port), lingerSeconds(settings.lingerSeconds), timer(settings.timer),
          clock(std::move(uptime)), socket(listening), family(listeningFamily) {}
    // Runs when the last of the listener, the thread and the jobs drops its reference, which is
    // what keeps the descriptor number from being reused under any of them.
    ~State() { ::close(socket); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    bool isCancelled() {
        std::lock_guard guard(lock);
        return cancelled;
    }
    // The accept job of turn `turn` is over (run or dropped by its queue).
    void turnOver(std::uint64_t turn, int error) {
        {
            std::lock_guard guard(lock);
            // The turn number and its error change under one lock, so the waiting thread never
            // pairs a finished turn with an older turn's error.
            finishedTurn = turn;
            lastError = error;
        }
        turnDone.notify_all();
    }

    const std::uint16_t requestedPort;
    const double lingerSeconds;
    const std::shared_ptr<support::JobQueue> timer;
    const support::Clock clock;
    AcceptLoop loop;

    std::mutex lock; // guards the fields below
    std::condition_variable turnDone;
    // bindAndListen may replace this with an IPv4 socket, so it is read under the lock.
    int socket;
    int family;
    // Set once listen() has succeeded and not cleared by cancel(), so port() looks at both flags.
    bool bound = false;
    bool cancelled = false;
    std::uint64_t finishedTurn = 0;
    int lastError = 0;

    // Touched only by the jobs on the listener's queue, one at a time.
    SocketAccept::FailureReport failures{reportInterval};
};

std::shared_ptr<SocketListener> SocketListener::make(const Settings& settings, support::Clock clock) {
    int family = AF_INET6;
    int socket = openSocket(family);
    // Only a missing address family leads to IPv4; another failure, such as running out of
    // descriptors, is thrown as it is. Nothing is bound yet, so a port in use shows up only after
    // start().
    if (socket < 0 && errno == EAFNOSUPPORT) {
        family = AF_INET;
        socket = openSocket(family);
    }
    if (socket < 0) throw SocketError("could not open a socket for viewers", errno);
    return std::make_shared<SocketListener>(Passkey{}, settings, std::move(clock), socket, family);
}

ViewerListener::Maker SocketListener::maker() {
    return [](const Settings& settings) -> std::shared_ptr<ViewerListener> { return make(settings); };
}

SocketListener::SocketListener(Passkey, const Settings& settings, support::Clock clock, int socket,
                               int family)
    : state_(std::make_shared<State>(settings, std::move(clock), socket, family)) {}

SocketListener::~SocketListener() {
    cancel();
}

void SocketListener::start(std::shared_ptr<support::JobQueue> queue, Handlers handlers) {
    auto shared = std::make_shared<const Handlers>(std::move(handlers));
    // The job captures the state and not `this`, so it neither keeps the listener alive nor
    // touches it after its destruction.
    queue->async([state = state_, queue, shared] {
        bindAndListen(state, *shared);
        if (state->isCancelled()) return;
        {
            std::lock_guard guard(state->lock);
            // Not bound means that bindAndListen has already reported the failure, so no thread is
            // started.
            if (!state->bound) return;
        }
        if (!ShortLivedThread::start(acceptThreadName, 0,
                                     [state, queue, shared] { watch(state, queue, shared); })) {
            // Ready has been reported by this point, so a handler can get Failed after it.
            if (shared->onState)
                shared->onState(Failed{EAGAIN, "could not start the thread that takes viewer connections"});
        }
    });
}

void SocketListener::bindAndListen(const std::shared_ptr<State>& state, const Handlers& handlers) {
    int socket = -1;
    int family = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->cancelled) return;
        socket = state->socket;
        family = state->family;
    }
    setOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    // Turned off explicitly because the system's default may be IPv6 only; like SO_REUSEADDR, it
    // must be set before bind to count.
    if (family == AF_INET6) setOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    int error = bindAny(socket, family, state->requestedPort);

    // A system with IPv6 sockets but no IPv6 address to bind is served over IPv4.
    if (family == AF_INET6 && (error == EADDRNOTAVAIL || error == EAFNOSUPPORT)) {
        // If no IPv4 socket can be had either, `error` keeps the IPv6 failure and that is what
        // gets reported.
        int plain = openSocket(AF_INET);
        if (plain >= 0) {
            {
                // The check and the swap share one hold of the lock. A cancel() therefore comes
                // either before, and the new socket is dropped here, or after, and shuts down the
                // new one; it never acts on a descriptor closed here.
                std::lock_guard guard(state->lock);
                if (state->cancelled) {
                    ::close(plain);
                    return;
                }
                ::close(state->socket);
                state->socket = socket = plain;
                state->family = family = AF_INET;
            }
            setOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
            error = bindAny(socket, family, state->requestedPort);
        }
    }
    if (error == 0 && ::listen(socket, backlog) != 0) error = errno;
    // A cancelled listener reports neither Ready nor Failed, even if the cancel itself made
    // listen() fail.
    if (state->isCancelled()) return;
    if (error != 0) {
        if (handlers.onState)
            handlers.onState(Failed{
                error, SocketError("could not listen on port " + std::to_string(state->requestedPort), error)
                           .description()});
        return;
    }
    {
        std::lock_guard guard(state->lock);
        // Set before Ready is told, so that a handler can call port() from within onState. With a
        // requested port of 0, that is how the port the system chose becomes known.
        state->bound = true;
    }
    if (handlers.onState) handlers.onState(Ready{});
}

void SocketListener::watch(const std::shared_ptr<State>& state,
                           const std::shared_ptr<support::JobQueue>& queue,
                           const std::shared_ptr<const Handlers>& handlers) {
    int socket = -1;
    {
        std::lock_guard guard(state->lock);
        // One copy is enough: the swap to IPv4 can only happen before this thread starts, and
        // `state` keeps the descriptor open.
        socket = state->socket;
    }
    std::uint64_t turn = 0;
    // Each turn accepts on the listener's queue, where the handlers run, and
    // the loop waits for it before it looks at the socket again.
    state->loop.run(socket, [&]() -> int {
        ++turn;
        // The job tells its end when it is destroyed, so that a job that its
        // queue drops unrun ends the wait as well as one that ran.
        struct TurnOver {
            TurnOver(std::shared_ptr<State> shared, std::uint64_t number)
                : state(std::move(shared)), turn(number) {}
            // Runs when the last reference goes: after the job's body on each of its return paths,
            // or when the queue discards the job.
            ~TurnOver() { state->turnOver(turn, error); }
            TurnOver(const TurnOver&) = delete;
            TurnOver& operator=(const TurnOver&) = delete;
            const std::shared_ptr<State> state;
            const std::uint64_t turn;
            int error = 0;
        };
        auto over = std::make_shared<TurnOver>(state, turn);
        queue->async([over, handlers] {
            State& s = *over->state;
            int listening = -1;
            {
                std::lock_guard guard(s.lock);
                if (s.cancelled) return;
                listening = s.socket;
            }
            std::variant<SocketAccept::Accepted, int> taken = SocketAccept::acceptOne(listening);
            if (const int* error = std::get_if<int>(&taken)) {
                // Noted first, so that the thread learns of the error whether or not a line is
                // logged.
                over->error = *error;
                // Neither case is worth a line: 0 means nothing is amiss, and a listener that is
                // gone is not retried, which is what the line would promise.
                if (*error == 0 || SocketAccept::isListenerGone(*error)) return;
                if (s.failures.due(s.clock()) && handlers->onLog)
                    handlers->onLog(SocketAccept::failureLine(*error));
                return;
            }
            auto& accepted = std::get<SocketAccept::Accepted>(taken);
            setConnectionOptions(accepted.socket);
            auto connection = std::make_shared<SocketConnection>(
                SocketByteStream::create(accepted.socket, s.lingerSeconds, s.timer),
                std::move(accepted.peer));
            // cancel() may have come since the check at the top of the job, and a cancelled
            // listener should hand on no more viewers.
            if (s.isCancelled()) return; // dropping it closes it
            if (handlers->onConnection) handlers->onConnection(std::move(connection));
        });
        // The thread must give up its own reference before waiting. Otherwise the destructor could
        // not run, the turn would never count as finished, and only cancel() would end the wait.
        over.reset();

        std::unique_lock guard(state->lock);
        // The condition is tested before sleeping, so a job that finished before the thread got
        // here is not missed. A cancel ends the wait even while the job is still running or
        // queued.
        state->turnDone.wait(guard, [&] { return state->finishedTurn >= turn || state->cancelled; });
        return state->cancelled ? 0 : state->lastError;
    });
}

void SocketListener::cancel() {
    {
        // The flag is set under the lock that the waiting thread tests it under, so the notify
        // below cannot fall between its test and its sleep. Later calls return early, which lets
        // the destructor cancel again.
        std::lock_guard guard(state_->lock);
        if (state_->cancelled) return;
        state_->cancelled = true;
        ::shutdown(state_->socket, SHUT_RDWR);
        state_->loop.cancel();
    }
    state_->turnDone.notify_all();
}

std::optional<std::uint16_t> SocketListener::port() const {
    std::lock_guard guard(state_->lock);
    if (state_->cancelled || !state_->bound) return std::nullopt;
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // Asks the system instead of returning requestedPort, which may be 0. The lock is held
    // throughout so that the socket stays the current one.
    if (::getsockname(state_->socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return std::nullopt;
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 address;
        // Copied out instead of cast, which avoids reading the storage through another type. The
        // port is stored in network byte order, hence ntohs.
        std::memcpy(&address, &storage, sizeof address);
        return ntohs(address.sin6_port);
    }
    if (storage.ss_family == AF_INET) {
        sockaddr_in address;
        std::memcpy(&address, &storage, sizeof address);
        return ntohs(address.sin_port);
    }
    return std::nullopt;
}

bool SocketListener::isDualStack() const {
    std::lock_guard guard(state_->lock);
    // Can turn from true to false during start(), when binding falls back to IPv4.
    return state_->family == AF_INET6;
}

bool SocketListener::setConnectionOptions(int socket) {
    // Every message is written whole in one call, so nothing is gained by
    // holding back a short tail until the viewer acknowledges what went
    // before; that wait would only make the picture late.
    bool all = setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    // `&& all` stands last on purpose: the other way round, one refused option would keep the
    // later ones from being set.
    all = setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1) && all;
    // A silent, idle viewer is given up after 30 s plus 3 probes 5 s apart, 45 s in all, the same
    // as the 45000 ms limit on unacknowledged data.
    all = setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, keepAliveIdleSeconds) && all;
    all = setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, keepAliveIntervalSeconds) && all;
    all = setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, keepAliveProbes) && all;
    all = setOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(userTimeoutMilliseconds)) && all;
    return all;
}

} // namespace quenmire::network
