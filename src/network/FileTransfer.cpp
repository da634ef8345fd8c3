/*
 * Wraps one connected socket in blocking reads and writes that another thread can interrupt. end()
 * sets a flag and shuts the socket down, which wakes a blocked read, and the read loops test that
 * flag before they wait again. A step deadline bounds recvExact() as a whole, while recvSome()
 * relies on the socket's own time-out.
 */
#include "network/FileTransfer.h"

#include "network/FileDropWire.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace quenmire::network {

namespace {

// Whole milliseconds, rounded up, for a wait of `seconds` (more than 0).
long long roundedUpMilliseconds(double seconds) {
    // 0.0004 seconds become 1 ms and 1.2345 seconds become 1235 ms, so a wait is not cut short.
    return std::max(1LL, static_cast<long long>(std::ceil(seconds * 1000)));
}

} // namespace

FileTransfer::FileTransfer(int fd, support::Clock clock) : fd_(fd), clock_(std::move(clock)) {}

FileTransfer::~FileTransfer() {
    closeOnce();
}

void FileTransfer::closeOnce() {
    // Held across close() too, so that end() cannot shut down the number after it was given back.
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
    close(fd_);
}

void FileTransfer::end() {
    std::lock_guard guard(lock_);
    if (closed_) return;
    ended_ = true;
    shutdown(fd_, SHUT_RDWR);
}

bool FileTransfer::isEnded() const {
    std::lock_guard guard(lock_);
    return ended_;
}

void FileTransfer::setStepDeadline(std::optional<double> seconds) {
    if (!seconds) {
        stepUntil_.reset();
        return;
    }
    stepUntil_ = clock_() + std::max(*seconds, 0.0);
}

bool FileTransfer::setReceiveTimeout(double seconds) {
    long long milliseconds = roundedUpMilliseconds(seconds);
    // 1.5 seconds are 1500 ms, which gives 1 second and 500,000 microseconds.
    timeval timeout{.tv_sec = static_cast<time_t>(milliseconds / 1000),
                    .tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    return setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

std::optional<std::vector<std::uint8_t>> FileTransfer::recvExact(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t received = 0;
    while (received < count) {
        if (isEnded()) return std::nullopt;
        if (stepUntil_) {
            // Worked out again before each recv(), so a viewer that sends one byte at a time
            // cannot stretch the step. The shortened time-out stays on the socket afterwards; the
            // exchange sets it back when the handshake is over.
            double left = *stepUntil_ - clock_();
            if (left <= 0) return std::nullopt;
            setReceiveTimeout(left);
        }
        ssize_t got = recv(fd_, bytes.data() + received, count - received, 0);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::size_t> FileTransfer::recvSome(std::span<std::uint8_t> buffer) {
    while (true) {
        if (isEnded()) return std::nullopt;
        ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

bool FileTransfer::sendAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
}

bool FileTransfer::reply(bool ok, std::string_view message) {
    return sendAll(FileDropWire::reply(ok, message));
}

void FileTransfer::linger(double seconds, std::size_t maxBytes) {
    {
        std::lock_guard guard(lock_);
        if (closed_ || ended_) return;
        // Sends the end of the stream after the bytes already queued, so the viewer gets the reply
        // and then sees that nothing follows.
        if (shutdown(fd_, SHUT_WR) != 0) return;
    }
    double deadline = clock_() + std::max(seconds, 0.0);
    std::vector<std::uint8_t> buffer(4096);
    std::size_t dropped = 0;
    while (dropped < maxBytes) {
        if (isEnded()) return;
        double left = deadline - clock_();
        if (left <= 0) return;
        // Waits in slices of at most 100 ms, so that the ended flag and the deadline are looked at
        // regularly.
        int wait = static_cast<int>(std::min(roundedUpMilliseconds(left), 100LL));
        pollfd watch{.fd = fd_, .events = POLLIN, .revents = 0};
        int ready = poll(&watch, 1, wait);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The request is capped so that `dropped` cannot pass maxBytes. MSG_DONTWAIT keeps a false
        // report from poll() from blocking here.
        ssize_t got = recv(fd_, buffer.data(), std::min(buffer.size(), maxBytes - dropped), MSG_DONTWAIT);
        if (got > 0) {
            dropped += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        } else if (errno != EINTR) {
            return;
        }
    }
}

} // namespace quenmire::network
