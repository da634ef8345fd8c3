#pragma once

#include "rfb/PeerAddress.h"

#include <optional>
#include <string>

#include <sys/socket.h>

namespace RemoteFramebufferServer {

// What the listeners share about taking connections off a listening socket.
// Pure functions; any thread.
namespace SocketAccept {

// How long a listener waits before it tries again after accept() failed
// for want of something (descriptors, memory).
inline constexpr double retrySeconds = 0.1;

// Whether an accept() error is only the failure of one connection that died
// while it waited in the backlog, the listener itself being fine.
bool isFailedConnection(int error);

// Whether an accept() error means the listening socket is gone for good.
bool isListenerGone(int error);

// The peer of an accepted socket from the address accept() filled in; none
// for a family other than IPv4 and IPv6 or a short address.
std::optional<PeerAddress> peerOf(const sockaddr_storage& address, socklen_t length);

// The log line for an accept() failure that is retried: "could not take a
// connection (Too many open files, errno 24); trying again every 0.1 s until
// one can be taken".
std::string failureLine(int error);

} // namespace SocketAccept

} // namespace RemoteFramebufferServer
