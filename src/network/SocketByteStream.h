#pragma once

#include "rfb/ByteStream.h"
#include "support/JobQueue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace quenmire::network {

// The byte stream of one accepted RFB connection over a connected stream
// socket, with the connection's one handshake deadline and the lingering
// close that lets a refused viewer read why before the connection goes.
//
// The stream owns the socket. `close()` only shuts it down, which wakes
// every blocked read and write on any thread; the descriptor itself is
// closed when the last owner lets the stream go, so its number cannot be
// reused while a call might still use it.
//
// Reads take what the socket holds, up to a few kilobytes, at once, and
// hand it out from there: a viewer's stream of small messages (keys, the
// pointer) costs one call to the system per batch, not two per message.
// A peer that sent far more than was read and then went (a viewer that
// flooded keys and left) has the rest of its backlog dropped after a short
// tail, so that what it sent is not acted on for long after it left; what a
// peer sends just before it closes (a script's last keys) is read in full.
//
// Threads: one thread may read while another writes (`readsWhileWriting`).
// `close()` and the deadline operations may be called from any thread. The
// deadline and the linger time run on `timer`, which may be shared by many
// streams; its jobs hold the stream weakly.
class SocketByteStream final : public rfb::ByteStream, public std::enable_shared_from_this<SocketByteStream> {
    struct Passkey {};

  public:
    // `socket` is a connected stream socket that the stream now owns.
    static std::shared_ptr<SocketByteStream> create(int socket, double lingerSeconds,
                                                    std::shared_ptr<support::JobQueue> timer);
    SocketByteStream(Passkey, int socket, double lingerSeconds, std::shared_ptr<support::JobQueue> timer);
    ~SocketByteStream() override;

    SocketByteStream(const SocketByteStream&) = delete;
    SocketByteStream& operator=(const SocketByteStream&) = delete;

    // Throws RFBError::connectionClosed() when the peer closes (or the
    // stream is closed) before `count` bytes came, SocketError otherwise.
    std::vector<std::uint8_t> readExactly(std::size_t count) override;
    // From the reading thread.
    bool hasBytesWaiting() override;
    // Never raises SIGPIPE; a closed peer is a SocketError.
    void write(std::span<const std::uint8_t> bytes) override;
    void writeParts(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) override;
    void close() override;
    // Lingers for `lingerSeconds`, dropping at most
    // LingeringClose::maxDiscardedBytes.
    void lingerBeforeClose() override;
    bool readsWhileWriting() const override { return true; }

    // Arms the deadline, or re-arms it: unless it is re-armed or cancelled
    // first, the stream closes `seconds` from now.
    void startDeadline(double seconds);
    // Disarms the deadline; nothing when none is armed.
    void cancelDeadline();

    // Half-closes the sending side, then reads and drops what the peer still
    // sends, at most `maxBytes` (at least one read) and for at most
    // `seconds` (none below 0), returning early when the peer closes or a
    // read fails.
    void linger(double seconds, std::size_t maxBytes);

  private:
    // The timer's action for the arming numbered `arming`; a stale one does
    // nothing.
    void deadlineExpired(std::uint64_t arming);
    // Before reading on behind a backlog: notes a peer that has gone, and
    // throws RFBError::connectionClosed() once its tail has been read.
    void dropBacklogOfAGonePeer();

    const int socket_;
    // Read from the socket and not yet handed out: readAhead_[readFrom_] to
    // readAhead_[readTo_ - 1], made at the first read. Touched by the reading
    // thread alone.
    std::unique_ptr<std::uint8_t[]> readAhead_;
    std::size_t readFrom_ = 0;
    std::size_t readTo_ = 0;
    // Whether the last read filled the read-ahead; once the peer is seen
    // gone behind such a backlog, the bytes still to be read before reads
    // fail as closed. Touched by the reading thread alone.
    bool backlogged_ = false;
    std::optional<std::size_t> leftBehind_;
    const double lingerSeconds_;
    const std::shared_ptr<support::JobQueue> timer_;

    std::mutex stateLock_; // guards deadline_ and armings_
    std::optional<support::JobQueue::JobId> deadline_;
    std::uint64_t armings_ = 0;
};

} // namespace quenmire::network
