#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quenmire::rfb {

// The transport of one session: a reliable, ordered stream of bytes to and
// from one viewer. The network stream implements it; tests use a scripted
// one.
//
// Threads: when `readsWhileWriting()` is true, one thread may wait in
// `readExactly` while another writes; otherwise the session calls one
// operation at a time. `close()` may be called from any thread.
class ByteStream {
  public:
    virtual ~ByteStream() = default;

    // Exactly `count` bytes (the session asks for at least 1), or throws:
    // RFBError::connectionClosed() when the viewer has closed the connection,
    // or a transport error. Never returns fewer bytes.
    virtual std::vector<std::uint8_t> readExactly(std::size_t count) = 0;

    // Whether a read would return at once: bytes are waiting, or the end of
    // the connection is. Never waits. A stream that cannot tell says false.
    virtual bool hasBytesWaiting() { return false; }

    // Sends all of `bytes`, in order, or throws. The session writes each
    // protocol message with one call, so messages never interleave.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;

    // Sends `head` then `tail` as one message, as `write` sends the two
    // joined: an update's own header before pixels that several sessions
    // share, without copying the pixels first. A stream that can gather
    // the two in one call does so; by default they are joined.
    virtual void writeParts(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
        std::vector<std::uint8_t> joined(head.begin(), head.end());
        joined.insert(joined.end(), tail.begin(), tail.end());
        write(joined);
    }

    // Ends the connection at once. The session never calls it; the owner of
    // the connection does.
    virtual void close() = 0;

    // Lets the last message reach the viewer: half-closes the sending side,
    // then reads and drops what the viewer still sends, within the bounds of
    // LingeringClose, returning early when the viewer closes. Does not close
    // the stream. By default a stream does not linger.
    virtual void lingerBeforeClose() {}

    // Whether one thread may read while another writes; when false the
    // session reads and answers in turn on one thread.
    virtual bool readsWhileWriting() const { return false; }
};

} // namespace quenmire::rfb
