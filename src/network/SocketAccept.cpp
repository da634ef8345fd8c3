/*
 * Turns the raw results of accept() into a connection with its peer, an error worth acting on, or
 * 0 for nothing amiss, and decides when a repeated failure is worded again.
 */
#include "network/SocketAccept.h"

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace quenmire::network::SocketAccept {

using rfb::PeerAddress;

// Linux hands on, as accept errors, the failures of connections that died
// while they waited in the backlog (accept(2)); the listener itself is fine.
bool isFailedConnection(int error) {
    switch (error) {
    case ECONNABORTED:
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// None of these three is in isFailedConnection, so acceptOne hands them on unchanged. Linux gives
// EINVAL for a socket that no longer listens, as after a shutdown.
bool isListenerGone(int error) {
    return error == EBADF || error == EINVAL || error == ENOTSOCK;
}

std::optional<PeerAddress> peerOf(const sockaddr_storage& address, socklen_t length) {
    if (address.ss_family == AF_INET && length >= sizeof(sockaddr_in)) return PeerAddress::endpoint(address);
    if (address.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6))
        return PeerAddress::endpoint(address);
    return std::nullopt;
}

std::string failureLine(int error) {
    return std::string("could not take a connection (") + std::strerror(error) + ", errno " +
           std::to_string(error) + "); trying again every 0.1 s until one can be taken";
}

// Descriptor 0 is a valid socket, hence the test for >= 0; on success the caller must close what
// it gets.
std::variant<Accepted, int> acceptOne(int listening) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int accepted = ::accept4(listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (accepted >= 0) return Accepted{accepted, peerOf(address, length)};
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || isFailedConnection(error)) return 0;
    return error;
}

// A suppressed failure leaves lastSaid_ alone, so a steady run still gets its line: with an
// interval of 10, failures from 0 s on are said at 0 s and again at 10 s.
bool FailureReport::due(double now) {
    if (lastSaid_ && now - *lastSaid_ < interval_) return false;
    lastSaid_ = now;
    return true;
}

} // namespace quenmire::network::SocketAccept
