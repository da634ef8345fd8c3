#pragma once

#include "network/ViewerListener.h"
#include "support/Clock.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace quenmire::network {

// The RFB listener's TCP listener over POSIX sockets: one dual-stack IPv6
// socket that also takes IPv4 viewers (a plain IPv4 one where the system has
// no IPv6), with SO_REUSEADDR so that a restart finds its port at once, and
// never SO_REUSEPORT, so that a second server sees the port as taken. Every
// accepted socket gets keep-alive probes (idle 30 s, every 5 s, 3 of them)
// and a 45-second limit on unacknowledged data, so that a viewer that
// vanished is dropped.
//
// `start()` binds and listens on the given queue and reports the outcome
// there (Ready, or Failed with the system's error); a thread of its own then
// waits for connections and has each one accepted and handed on by a job on
// that queue, waiting for the job before it looks again, so that admission
// runs one connection at a time and a slow queue leaves the rest in the
// kernel's backlog. `cancel()` shuts the socket down at once; the descriptor
// is closed by whichever of the listener, its thread and its job lets it go
// last, so its number is never reused while any of them may still use it.
// Destroying the listener cancels it.
//
// `start()` once, from any thread; `cancel()` and `port()` from any thread.
class SocketListener final : public ViewerListener {
    struct Passkey {};

  public:
    static constexpr int keepAliveIdleSeconds = 30;
    static constexpr int keepAliveIntervalSeconds = 5;
    static constexpr int keepAliveProbes = 3;
    static constexpr unsigned userTimeoutMilliseconds = 45'000;

    // Opens the socket; throws SocketError when the system gives none.
    // `clock` (monotonic seconds) spaces the lines about failed accepts.
    static std::shared_ptr<SocketListener> make(const Settings& settings,
                                                support::Clock clock = support::uptimeSeconds);
    // The maker for RfbListener.
    static Maker maker();

    SocketListener(Passkey, const Settings& settings, support::Clock clock, int socket, int family);
    ~SocketListener() override;

    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    void start(std::shared_ptr<support::JobQueue> queue, Handlers handlers) override;
    void cancel() override;
    std::optional<std::uint16_t> port() const override;

    // Whether the socket is the dual-stack IPv6 one.
    bool isDualStack() const;

    // Sets the keep-alive options above on an accepted socket, and sends
    // each write at once (no Nagle delay); false when the system refused one
    // of them (the connection is served all the same).
    static bool setConnectionOptions(int socket);

  private:
    struct State;
    static void bindAndListen(const std::shared_ptr<State>& state, const Handlers& handlers);
    static void watch(const std::shared_ptr<State>& state, const std::shared_ptr<support::JobQueue>& queue,
                      const std::shared_ptr<const Handlers>& handlers);

    const std::shared_ptr<State> state_;
};

} // namespace quenmire::network
