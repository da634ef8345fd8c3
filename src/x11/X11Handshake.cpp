/*
 * Connects to a display's socket, sends one setup request and sorts the reply, or the lack of one,
 * into the four answers. A single deadline is fixed at the start and passed to the connect, send
 * and receive steps, so time spent on one leaves less for the next. The sockets are non-blocking:
 * a step tries its call first and polls only when the call would block. A failed connect comes
 * back as an empty descriptor with `failed` filled in, while sending and receiving set `timedOut`
 * to tell silence from a closed connection.
 */
#include "x11/X11Handshake.h"

#include "support/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quenmire::x11 {

namespace {

using Clock = std::chrono::steady_clock;
using Result = X11Handshake::Result;
using Answer = X11Handshake::Answer;

using Descriptor = support::FileDescriptor;

int millisecondsUntil(Clock::time_point deadline) {
    // Rounded up, so that a wait that times out has reached the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline that has passed gives 0, so poll only looks; a negative number would make it wait
    // without end. The upper bound, about 12 days, keeps the value within an int.
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for `events` on `fd` until the deadline; false when time ran out.
bool await(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // The time left is worked out anew on each round, so signals that interrupt the wait do
        // not lengthen it.
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        // Errors and hang-ups count as ready too; the caller's next call on the socket brings them
        // out.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true; // the next call reports the error
    }
}

// Connects a non-blocking socket to `address`: the connected descriptor, or
// an empty one with `failed` saying why.
Descriptor connectWithin(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline,
                         Result& failed) {
    Descriptor fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        failed = {Answer::unreachable, std::string("no socket: ") + std::strerror(errno), std::nullopt};
        return Descriptor();
    }
    if (::connect(fd.get(), address, length) == 0) return fd;
    // A local listener with a full backlog says EAGAIN: it is there and takes
    // nobody, which is a silent server rather than an absent one.
    if (errno == EAGAIN && family == AF_UNIX) {
        failed = {Answer::silent, "the display's socket takes no more connections", std::nullopt};
        return Descriptor();
    }
    // EINPROGRESS is the normal start of a non-blocking connect; the other errors are final.
    if (errno != EINPROGRESS) {
        failed = {Answer::unreachable, std::strerror(errno), std::nullopt};
        return Descriptor();
    }
    if (!await(fd.get(), POLLOUT, deadline)) {
        failed = {Answer::silent, "the connection was neither accepted nor refused in time", std::nullopt};
        return Descriptor();
    }
    // A writable socket only means that the attempt has ended. SO_ERROR tells whether it
    // succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        failed = {Answer::unreachable, std::strerror(error), std::nullopt};
        return Descriptor();
    }
    return fd;
}

Descriptor connectLocal(const X11DisplayAddress& address, Clock::time_point deadline, Result& failed) {
    for (const std::string& name : address.socketNames()) {
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        // A name that does not fit the address structure is passed over rather than cut short,
        // which would name another socket.
        if (name.size() > sizeof local.sun_path) continue;
        std::memcpy(local.sun_path, name.data(), name.size());
        // The length covers exactly the name's bytes. In the abstract namespace every byte counts,
        // so trailing zeros would lead to a different socket.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        Descriptor fd =
            connectWithin(AF_UNIX, reinterpret_cast<const sockaddr*>(&local), length, deadline, failed);
        // Silence ends the search as success does: a server was found there or the time is spent,
        // and trying the next name could replace that answer with "unreachable".
        if (fd.get() >= 0 || failed.answer == Answer::silent) return fd;
    }
    return Descriptor();
}

Descriptor connectRemote(const X11DisplayAddress& address, Clock::time_point deadline, Result& failed) {
    // The family stays open, so both IPv4 and IPv6 addresses may come back.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.tcpPort());
    if (const int error = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); error != 0) {
        failed = {Answer::unreachable, std::string("the host is unknown: ") + ::gai_strerror(error),
                  std::nullopt};
        return Descriptor();
    }
    Descriptor fd;
    for (addrinfo* entry = found; entry != nullptr && fd.get() < 0; entry = entry->ai_next) {
        fd = connectWithin(entry->ai_family, entry->ai_addr, entry->ai_addrlen, deadline, failed);
        // Silence here means that the deadline has passed, so the remaining addresses would get no
        // time.
        if (failed.answer == Answer::silent) break;
    }
    ::freeaddrinfo(found);
    return fd;
}

// The setup request pads its name and its data to four bytes each. Padding the whole buffer does
// the same, because the fixed part before them is 12 bytes: an 18-byte name ends at 30 and is
// padded to 32.
void pad(std::vector<std::uint8_t>& bytes) {
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

// The connection setup request, little-endian.
std::vector<std::uint8_t> setupRequest(const std::optional<X11Authority>& authority) {
    const std::string name = authority ? authority->name : std::string();
    const std::vector<std::uint8_t> data = authority ? authority->data : std::vector<std::uint8_t>();
    // The 'l' announces little-endian numbers, so each one below goes low byte first. An unused
    // byte, major version 11 and minor version 0 follow.
    std::vector<std::uint8_t> bytes{'l', 0, 11, 0, 0, 0};
    // These are the lengths before padding, in 16 bits each; without an authority both are 0.
    for (const std::size_t length : {name.size(), data.size()}) {
        bytes.push_back(static_cast<std::uint8_t>(length & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((length >> 8) & 0xff));
    }
    bytes.insert(bytes.end(), {0, 0});
    bytes.insert(bytes.end(), name.begin(), name.end());
    pad(bytes);
    bytes.insert(bytes.end(), data.begin(), data.end());
    pad(bytes);
    return bytes;
}

// False when the peer went away or time ran out (`timedOut` then set).
bool sendAll(int fd, const std::vector<std::uint8_t>& bytes, Clock::time_point deadline, bool& timedOut) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a broken connection into an error here, where SIGPIPE would by
        // default end the process.
        const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!await(fd, POLLOUT, deadline)) {
                timedOut = true;
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Reads up to `count` bytes, stopping at the end or at the deadline (then
// setting `timedOut`).
std::vector<std::uint8_t> receive(int fd, std::size_t count, Clock::time_point deadline, bool& timedOut) {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 512> buffer{};
    while (bytes.size() < count) {
        // Asks for no more than is still wanted, so that bytes after the header stay in the socket
        // for the next call.
        const ssize_t got = ::recv(fd, buffer.data(), std::min(buffer.size(), count - bytes.size()), 0);
        if (got > 0) {
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!await(fd, POLLIN, deadline)) {
                timedOut = true;
                break;
            }
        } else {
            break;
        }
    }
    return bytes;
}

} // namespace

Result X11Handshake::exchange(const X11DisplayAddress& address, const std::optional<X11Authority>& authority,
                              double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Result failed;
    Descriptor fd = address.isLocal() ? connectLocal(address, deadline, failed)
                                      : connectRemote(address, deadline, failed);
    if (fd.get() < 0) return failed;
    // Taken as soon as the socket is connected, so that the results below can carry it, failures
    // included.
    const auto owner = peerOwner(fd.get());

    const Result silent{Answer::silent, "the X server did not answer in time", owner};
    bool timedOut = false;
    if (!sendAll(fd.get(), setupRequest(authority), deadline, timedOut)) {
        if (timedOut) return silent;
        return {Answer::unreachable, "the X server closed the connection", owner};
    }
    // Status, reason length, protocol version, length of the rest in words.
    const auto header = receive(fd.get(), 8, deadline, timedOut);
    // One byte is enough to go on, even if time ran out after it, since the status comes first.
    if (header.empty()) {
        if (timedOut) return silent;
        return {Answer::unreachable, "the X server closed the connection", owner};
    }
    if (header[0] == 1) return {Answer::accepted, {}, owner};
    if (header[0] == 2)
        return {Answer::refused, "the X server asks for another kind of authorization", owner};
    std::string reason = "the X server refused the connection";
    // The second byte holds the reason's length, so a full header is needed to rely on it. A
    // reason cut off by the deadline is still reported as far as it came.
    if (header.size() == 8) {
        const auto reasonBytes = receive(fd.get(), header[1], deadline, timedOut);
        std::string text(reasonBytes.begin(), reasonBytes.end());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == ' '))
            text.pop_back();
        if (!text.empty()) reason += ": " + text;
    }
    return {Answer::refused, reason, owner};
}

std::optional<std::uint32_t> X11Handshake::peerOwner(int socket) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // The family is checked first, because peer credentials mean something only for local sockets.
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.ss_family != AF_UNIX)
        return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(credentials.uid);
}

} // namespace quenmire::x11
