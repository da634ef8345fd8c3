#pragma once

#include "rfb/ByteStream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace TestSupport {

// A byte stream to a scripted viewer, in memory. The test feeds what the
// viewer sends and reads back what the server wrote, one entry per write
// call (each RFB message is one write).
//
// By default the viewer closes once its script is read: a read past the end
// throws RFBError::connectionClosed(). With `keepOpen`, a read past the end
// waits until the test feeds more, ends the input or closes the stream, so
// that a reader thread can run beside the session.
//
// Every member may be called from any thread.
class ScriptedByteStream final : public quenmire::rfb::ByteStream {
  public:
    struct Options {
        bool readsWhileWriting = false;
        bool keepOpen = false;
    };

    explicit ScriptedByteStream(std::vector<std::uint8_t> script = {});
    ScriptedByteStream(std::vector<std::uint8_t> script, Options options);

    // More bytes from the viewer.
    void feed(std::span<const std::uint8_t> bytes);
    // The viewer closes its side: reads past what was fed fail.
    void endInput();
    // Writes from now on throw RFBError::connectionClosed(), as over a broken
    // connection.
    void breakWrites();

    std::vector<std::uint8_t> readExactly(std::size_t count) override;
    void write(std::span<const std::uint8_t> bytes) override;
    void close() override;
    void lingerBeforeClose() override;
    bool readsWhileWriting() const override { return options_.readsWhileWriting; }

    // Everything the server wrote, in order, as one run of bytes.
    std::vector<std::uint8_t> written() const;
    // Each write call's bytes.
    std::vector<std::vector<std::uint8_t>> writes() const;
    // Waits until the server has made at least `count` write calls; false
    // when `seconds` pass first.
    bool waitForWrites(std::size_t count, double seconds = 20) const;

    std::size_t unread() const;
    // The bytes that reads have returned so far; those that a close dropped
    // unread are not among them.
    std::size_t handedOut() const;
    bool closed() const;
    int lingers() const;

  private:
    const Options options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::uint8_t> input_;
    std::size_t handedOut_ = 0;
    bool inputEnded_;
    bool closed_ = false;
    bool writesBroken_ = false;
    int lingers_ = 0;
    std::vector<std::vector<std::uint8_t>> writes_;
};

} // namespace TestSupport
