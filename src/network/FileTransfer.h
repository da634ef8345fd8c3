#pragma once

#include "support/Clock.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quenmire::network {

// One accepted file-drop connection and the socket operations the exchange
// runs over it.
//
// The descriptor is closed by exactly one party: its owner (the thread that
// runs the exchange or the refusal), with closeOnce(), or the destructor when
// nobody did. Any other thread may only end() it, which shuts the socket down
// both ways so that a blocked read returns; once closed, end() does nothing,
// so a descriptor number the system has already handed out again is never
// touched. Every read loop stops when it sees the transfer ended.
//
// The reads, writes and the step deadline belong to the owner's thread.
class FileTransfer {
  public:
    // Takes `fd`. `clock` is the monotonic clock in seconds that step
    // deadlines and lingering are measured on.
    FileTransfer(int fd, support::Clock clock);
    ~FileTransfer();

    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    int fd() const { return fd_; }

    // Closes the descriptor unless it is closed already.
    void closeOnce();
    // Tells the connection to end: shuts the socket down unless it is closed.
    void end();
    bool isEnded() const;

    // A deadline `seconds` from now (negative counts as 0) for the reads of
    // one step, or none; without one, reads wait up to the receive time-out.
    void setStepDeadline(std::optional<double> seconds);

    // Sets SO_RCVTIMEO, rounded up to whole milliseconds and never below 1,
    // since 0 would mean no time-out at all.
    bool setReceiveTimeout(double seconds);

    // Exactly `count` bytes, or nothing when the connection ended, closed,
    // failed, timed out or ran past its step deadline.
    std::optional<std::vector<std::uint8_t>> recvExact(std::size_t count);

    // Up to `buffer.size()` bytes as they come; nothing when the connection
    // ended, closed, failed or timed out.
    std::optional<std::size_t> recvSome(std::span<std::uint8_t> buffer);

    // Writes every byte (MSG_NOSIGNAL, repeated on EINTR); false when the
    // connection would not take them all.
    bool sendAll(std::span<const std::uint8_t> bytes);

    // One reply of the exchange, in one write.
    bool reply(bool ok, std::string_view message);

    // After a refusal: closes the sending side, then reads and drops what the
    // viewer still sends, up to `maxBytes` and for at most `seconds`, so that
    // the viewer reads the reply before the connection resets. Stops early
    // when the viewer closes or the transfer is ended.
    void linger(double seconds, std::size_t maxBytes);

  private:
    const int fd_;
    const support::Clock clock_;

    mutable std::mutex lock_; // guards closed_ and ended_
    bool closed_ = false;
    bool ended_ = false;

    std::optional<double> stepUntil_;
};

} // namespace quenmire::network
