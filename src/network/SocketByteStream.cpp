/*
 * Carries one viewer connection's bytes over a blocking socket. Small reads are served from a
 * read-ahead buffer that is refilled only when empty, while large reads and all writes go straight
 * to the socket. The deadline runs as a timer job that reaches the stream through a weak pointer,
 * so the stream must be owned by a shared_ptr, which create() sees to. Closing only shuts the
 * socket down; the destructor gives the descriptor back.
 */
#include "network/SocketByteStream.h"

#include "network/SocketError.h"
#include "rfb/LingeringClose.h"
#include "rfb/RFBError.h"
#include "support/WakeEvent.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quenmire::network {

using rfb::RFBError;

namespace {

// Caps the buffer that linger() drops bytes into, whatever maxBytes it is given.
constexpr std::size_t largestRead = 65536;
// What one read of the socket takes at most into the read-ahead; longer
// messages (a clipboard text) are read straight into place.
constexpr std::size_t readAheadSize = 8192;
// What is still handed out of a backlog once the peer has gone.
constexpr std::size_t leftBehindBytes = 65536;

} // namespace

std::shared_ptr<SocketByteStream> SocketByteStream::create(int socket, double lingerSeconds,
                                                           std::shared_ptr<support::JobQueue> timer) {
    return std::make_shared<SocketByteStream>(Passkey{}, socket, lingerSeconds, std::move(timer));
}

SocketByteStream::SocketByteStream(Passkey, int socket, double lingerSeconds,
                                   std::shared_ptr<support::JobQueue> timer)
    : socket_(socket), lingerSeconds_(lingerSeconds), timer_(std::move(timer)) {}

SocketByteStream::~SocketByteStream() {
    cancelDeadline();
    ::close(socket_);
}

// Loops until `count` bytes are gathered, emptying the read-ahead before the socket is touched.
// With 12 bytes buffered and 20 asked for, 12 are copied, the buffer is refilled and 8 more
// follow. A count of 0 returns at once, even on a closed socket.
std::vector<std::uint8_t> SocketByteStream::readExactly(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        if (readFrom_ < readTo_) {
            const std::size_t taken = std::min(count - got, readTo_ - readFrom_);
            std::copy_n(readAhead_.get() + readFrom_, taken, bytes.data() + got);
            readFrom_ += taken;
            got += taken;
            continue;
        }
        // Reached only with an empty read-ahead, so reading past it keeps the bytes in order. The
        // choice is made anew each round: of 10000 bytes wanted, a first read of 3000 goes into
        // place, and the remaining 7000 come through the read-ahead.
        const bool intoPlace = count - got >= readAheadSize;
        if (!intoPlace && !readAhead_) readAhead_ = std::make_unique<std::uint8_t[]>(readAheadSize);
        if (!intoPlace && backlogged_) dropBacklogOfAGonePeer();
        ssize_t n = intoPlace ? ::recv(socket_, bytes.data() + got, count - got, 0)
                              : ::recv(socket_, readAhead_.get(), readAheadSize, 0);
        if (n > 0) {
            if (intoPlace) {
                got += static_cast<std::size_t>(n);
            } else {
                readFrom_ = 0;
                readTo_ = static_cast<std::size_t>(n);
                // A full read-ahead: more is likely waiting behind it.
                backlogged_ = readTo_ == readAheadSize;
                // Stops at 0 instead of wrapping round. Eight full reads of 8192 use up the 65536
                // allowed, and the next refill behind a full read then fails as closed.
                if (leftBehind_) *leftBehind_ -= std::min(*leftBehind_, readTo_);
            }
        } else if (n == 0) {
            throw RFBError::connectionClosed();
        } else if (errno != EINTR) {
            throw SocketError("could not read from the viewer", errno);
        }
    }
    return bytes;
}

bool SocketByteStream::hasBytesWaiting() {
    if (readFrom_ < readTo_) return true;
    // A hang-up or an error also counts as waiting, since a read would then end instead of
    // blocking. The timeout of 0 makes this a mere look.
    pollfd look{socket_, POLLIN | POLLRDHUP, 0};
    return ::poll(&look, 1, 0) > 0 && look.revents != 0;
}

void SocketByteStream::dropBacklogOfAGonePeer() {
    // The peer is polled for only until it is first seen gone; from then on the allowance alone
    // decides. A peer that is still there may have any amount of backlog read.
    if (!leftBehind_) {
        pollfd look{socket_, POLLRDHUP, 0};
        if (::poll(&look, 1, 0) <= 0 || (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return;
        leftBehind_ = leftBehindBytes;
    }
    if (*leftBehind_ == 0) throw RFBError::connectionClosed();
}

void SocketByteStream::write(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            throw SocketError("could not write to the viewer", errno);
        }
    }
}

// Gives both parts to the system in one call, then works out where a partial send stopped. With a
// head of 12 bytes and a tail of 100, a send of 50 covers the head and 38 of the tail, so the next
// round sends the last 62.
void SocketByteStream::writeParts(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    std::span<const std::uint8_t> parts[] = {head, tail};
    std::size_t first = 0; // the first part not yet sent whole
    while (first < 2) {
        iovec vectors[2];
        std::size_t count = 0;
        // iovec has no const form; sendmsg only reads from these buffers.
        for (std::size_t i = first; i < 2; ++i)
            vectors[count++] = {const_cast<std::uint8_t*>(parts[i].data()), parts[i].size()};
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        ssize_t n = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SocketError("could not write to the viewer", errno);
        }
        auto sent = static_cast<std::size_t>(n);
        // The >= also steps over an empty part, without which the loop would never end for an
        // empty tail.
        while (first < 2 && sent >= parts[first].size()) {
            sent -= parts[first].size();
            ++first;
        }
        if (first < 2) parts[first] = parts[first].subspan(sent);
    }
}

void SocketByteStream::close() {
    ::shutdown(socket_, SHUT_RDWR);
}

void SocketByteStream::lingerBeforeClose() {
    linger(lingerSeconds_, rfb::LingeringClose::maxDiscardedBytes);
}

// Closing a TCP socket while received bytes lie unread can send a reset, which may cost the peer
// the last message sent to it. Draining first avoids that.
void SocketByteStream::linger(double seconds, std::size_t maxBytes) {
    ::shutdown(socket_, SHUT_WR);
    // Where the linger timer meets the draining reads: rung when the time is
    // up. Shared with the timer's job, so that a late job finds it still
    // there.
    auto done = std::make_shared<const support::WakeEvent>(std::nothrow);
    if (!done->isOpen()) return; // lingering never fails; it only ends early
    support::JobQueue::JobId timeUp = timer_->asyncAfter(std::max(seconds, 0.0), [done] { done->ring(); });

    std::vector<std::uint8_t> dropped(std::min(std::max<std::size_t>(maxBytes, 1), largestRead));
    std::size_t total = 0;
    for (;;) {
        // The poll itself has no timeout; the ring of `done` is what bounds the wait. It is looked
        // at before the socket, so a peer that keeps sending cannot stretch the time.
        pollfd waits[2] = {{socket_, POLLIN, 0}, {done->fd(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents != 0) break;
        // For a maxBytes of 100000 the first read takes up to 65536, and the one after a full read
        // up to 34464. The floor of 1 keeps a zero-length recv from being mistaken for the peer
        // closing.
        std::size_t want =
            std::min(std::max<std::size_t>(maxBytes > total ? maxBytes - total : 0, 1), largestRead);
        ssize_t n = ::recv(socket_, dropped.data(), want, MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            if (total >= maxBytes) break;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break; // the peer closed, or the connection failed
        }
    }
    timer_->cancel(timeUp);
}

void SocketByteStream::startDeadline(double seconds) {
    std::lock_guard guard(stateLock_);
    if (deadline_) timer_->cancel(*deadline_);
    // A job that has already begun may be past cancelling. Its number gives it away: if arming 1
    // fires late, after a re-arm made it 2, deadlineExpired sees the mismatch and leaves the
    // stream open.
    std::uint64_t arming = ++armings_;
    deadline_ = timer_->asyncAfter(seconds, [weak = weak_from_this(), arming] {
        if (auto stream = weak.lock()) stream->deadlineExpired(arming);
    });
}

void SocketByteStream::cancelDeadline() {
    std::lock_guard guard(stateLock_);
    if (deadline_) timer_->cancel(*deadline_);
    // armings_ stays as it is; the empty deadline_ is what turns a late job away.
    deadline_.reset();
}

void SocketByteStream::deadlineExpired(std::uint64_t arming) {
    {
        std::lock_guard guard(stateLock_);
        if (!deadline_ || arming != armings_) return;
        deadline_.reset();
    }
    close();
}

} // namespace quenmire::network
