#pragma once

#include "rfb/PeerAddress.h"

#include <optional>
#include <string>
#include <variant>

#include <sys/socket.h>

namespace quenmire::network {

// What the listeners share about taking connections off a listening socket
// (the loop itself is AcceptLoop). Pure functions and plain values; any
// thread.
namespace SocketAccept {

// How long a listener waits before it tries again after accept() failed
// for want of something (descriptors, memory).
inline constexpr double retrySeconds = 0.1;

// How often, at most, a listener words a line that can repeat (a refused
// or given-up connection, a failed accept), in seconds.
inline constexpr double repeatedLineSeconds = 10;

// Whether an accept() error is only the failure of one connection that died
// while it waited in the backlog, the listener itself being fine.
bool isFailedConnection(int error);

// Whether an accept() error means the listening socket is gone for good.
bool isListenerGone(int error);

// The peer of an accepted socket from the address accept() filled in; none
// for a family other than IPv4 and IPv6 or a short address.
std::optional<rfb::PeerAddress> peerOf(const sockaddr_storage& address, socklen_t length);

// The log line for an accept() failure that is retried: "could not take a
// connection (Too many open files, errno 24); trying again every 0.1 s until
// one can be taken".
std::string failureLine(int error);

// A connection taken off a listening socket: its socket (close-on-exec,
// owned by the caller) and its peer.
struct Accepted {
    int socket = -1;
    std::optional<rfb::PeerAddress> peer;
};

// Takes one connection off `listening`; else the accept() error, or 0 where
// nothing is amiss (nothing was waiting, an interruption, a connection that
// died in the backlog).
std::variant<Accepted, int> acceptOne(int listening);

// Lets a retried failure be said at most once every `interval` seconds.
// Not shared between threads.
class FailureReport {
  public:
    explicit FailureReport(double interval) : interval_(interval) {}
    // Whether a failure at `now` is to be said; it counts as said if so.
    bool due(double now);

  private:
    double interval_;
    std::optional<double> lastSaid_;
};

} // namespace SocketAccept

} // namespace quenmire::network
