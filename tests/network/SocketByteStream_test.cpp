#include "network/SocketByteStream.h"

#include "network/SocketError.h"
#include "rfb/LingeringClose.h"
#include "rfb/RFBError.h"
#include "support/SerialQueue.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::network;
using namespace quenmire::rfb::LingeringClose;

using quenmire::network::SocketByteStream;
using quenmire::network::SocketError;
using quenmire::rfb::RFBError;
using quenmire::rfb::LingeringClose::maxDiscardedBytes;
using TestSupport::FakeClock;
using TestSupport::ManualQueue;

namespace {

std::vector<std::uint8_t> pattern(std::size_t count, std::size_t offset = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((offset + i) * 7);
    return bytes;
}

// A timer that is always too late to cancel a job, as when the job has
// already started on another thread: what it was given still runs.
class LateQueue final : public quenmire::support::JobQueue {
  public:
    explicit LateQueue(ManualQueue& queue) : queue_(queue) {}
    void async(Job job) override { queue_.async(std::move(job)); }
    JobId asyncAfter(double seconds, Job job) override { return queue_.asyncAfter(seconds, std::move(job)); }
    bool cancel(JobId) override { return false; }

  private:
    ManualQueue& queue_;
};

class SocketByteStreamTest : public ::testing::Test {
  protected:
    void SetUp() override { open(timer); }

    void open(std::shared_ptr<quenmire::support::JobQueue> on) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        stream = SocketByteStream::create(pair[0], 1.0, std::move(on));
        peer = pair[1];
    }
    // A stream whose deadline jobs are never cancelled in time, so that
    // only their arming numbers keep stale ones from firing.
    void reopenWithLateTimer() {
        stream.reset();
        closePeer();
        open(std::make_shared<LateQueue>(*timer));
    }
    void TearDown() override {
        stream.reset();
        closePeer();
    }

    void send(const std::vector<std::uint8_t>& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            sent += static_cast<std::size_t>(n);
        }
    }
    void closePeer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
    // Whether the stream's end of the connection has gone (end of stream
    // seen by the peer) rather than being open with nothing to read.
    bool peerSeesEnd() const {
        std::uint8_t byte;
        ssize_t n = ::recv(peer, &byte, 1, MSG_DONTWAIT);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == EAGAIN)) << "unexpected data or error";
        return n == 0;
    }
    // Waits until a linger running on another thread has set its timer.
    void awaitTimerJob(std::size_t count = 1) const {
        while (timer->pending() < count)
            std::this_thread::yield();
    }

    FakeClock clock;
    std::shared_ptr<ManualQueue> timer = std::make_shared<ManualQueue>(clock);
    std::shared_ptr<SocketByteStream> stream;
    int peer = -1;
};

} // namespace

TEST_F(SocketByteStreamTest, ReadsExactlyAcrossShortReads) {
    EXPECT_TRUE(stream->readExactly(0).empty());
    EXPECT_TRUE(stream->readsWhileWriting());

    // The second half arrives while the read waits for it.
    send(pattern(5));
    auto read = std::async(std::launch::async, [&] { return stream->readExactly(12); });
    send(pattern(7, 5));
    EXPECT_EQ(read.get(), pattern(12));

    send(pattern(12));
    EXPECT_EQ(stream->readExactly(4), pattern(4));
    EXPECT_EQ(stream->readExactly(8), pattern(8, 4));
}

TEST_F(SocketByteStreamTest, PeerClosingMidReadIsConnectionClosed) {
    send(pattern(3));
    closePeer();
    try {
        stream->readExactly(12);
        FAIL() << "read past the end";
    } catch (const RFBError& error) {
        EXPECT_EQ(error.kind(), RFBError::Kind::connectionClosed);
    }
}

// A peer that sent what the reader has not taken yet, then closed: what it
// sent last before closing is read in full; a backlog far larger than that
// is cut short, and the reads end as closed.
TEST_F(SocketByteStreamTest, APeerThatLeftHasOnlyTheTailOfItsBacklogRead) {
    struct Case {
        std::size_t sent;
        bool readInFull;
    };
    for (const Case& c : {Case{24, true}, Case{4096, true}, Case{180'000, false}}) {
        SCOPED_TRACE(c.sent);
        const std::vector<std::uint8_t> sent(c.sent, 7);
        send(sent);
        closePeer();
        std::size_t read = 0;
        try {
            for (;;) {
                stream->readExactly(8);
                read += 8;
            }
        } catch (const RFBError& error) {
            EXPECT_EQ(error.kind(), RFBError::Kind::connectionClosed);
        }
        if (c.readInFull)
            EXPECT_EQ(read, c.sent);
        else
            EXPECT_LT(read, c.sent / 2);
        stream.reset();
        open(timer);
    }
}

TEST_F(SocketByteStreamTest, WriteToAClosedPeerFailsWithoutSIGPIPE) {
    // With the default action a SIGPIPE would end the test program.
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    stream->write(pattern(10));
    closePeer();
    try {
        stream->write(pattern(10));
        FAIL() << "wrote to a closed peer";
    } catch (const SocketError& error) {
        EXPECT_EQ(error.errorNumber(), EPIPE);
        EXPECT_EQ(error.description(), "could not write to the viewer: broken pipe");
    }
    std::signal(SIGPIPE, previous);
}

TEST_F(SocketByteStreamTest, WritesTwoPartsAsOneMessage) {
    struct Case {
        std::size_t head;
        std::size_t tail;
    };
    // Larger than the socket's buffer: the write waits for the reader in the
    // middle of either part.
    for (const Case c : {Case{5, 3'000'000}, Case{0, 1000}, Case{300'000, 7}, Case{2'000'000, 2'000'000}}) {
        SCOPED_TRACE(std::to_string(c.head) + " + " + std::to_string(c.tail));
        const std::vector<std::uint8_t> whole = pattern(c.head + c.tail);
        auto read = std::async(std::launch::async, [peer = peer, total = whole.size()] {
            std::vector<std::uint8_t> got(total);
            std::size_t done = 0;
            while (done < total) {
                ssize_t n = ::recv(peer, got.data() + done, std::min<std::size_t>(total - done, 4096), 0);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            got.resize(done);
            return got;
        });
        stream->writeParts(std::span(whole).first(c.head), std::span(whole).subspan(c.head));
        EXPECT_EQ(read.get(), whole);
    }
}

TEST_F(SocketByteStreamTest, CloseEndsReadsAndWrites) {
    stream->close();
    EXPECT_TRUE(peerSeesEnd());
    EXPECT_THROW(stream->readExactly(1), RFBError);
    EXPECT_THROW(stream->write(pattern(1)), SocketError);
    stream->close();
}

TEST_F(SocketByteStreamTest, LingerHalfClosesAndEndsWhenThePeerCloses) {
    auto lingering = std::async(std::launch::async, [&] { stream->lingerBeforeClose(); });
    std::uint8_t byte;
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0); // the sending side is closed
    send(pattern(100));
    closePeer();
    lingering.get();
    EXPECT_EQ(timer->pending(), 0u);
}

TEST_F(SocketByteStreamTest, LingerStopsAfterTheByteCap) {
    // The peer sends more than the cap; the time never runs out.
    auto sender = std::async(std::launch::async, [&] {
        send(pattern(maxDiscardedBytes + 100));
        ::shutdown(peer, SHUT_WR);
    });
    stream->lingerBeforeClose();
    sender.get();
    // Exactly the cap was dropped: what follows it is still there to read.
    EXPECT_EQ(stream->readExactly(100), pattern(100, maxDiscardedBytes));
    EXPECT_THROW(stream->readExactly(1), RFBError);
}

TEST_F(SocketByteStreamTest, LingerStopsWhenTheTimeRunsOut) {
    auto lingering = std::async(std::launch::async, [&] { stream->lingerBeforeClose(); });
    send(pattern(1000));
    awaitTimerJob();
    timer->advance(0.5);
    EXPECT_EQ(lingering.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    timer->advance(0.5);
    lingering.get();
}

TEST_F(SocketByteStreamTest, NegativeLingerTimeLingersForNoTime) {
    auto lingering = std::async(std::launch::async, [&] { stream->linger(-3, maxDiscardedBytes); });
    awaitTimerJob();
    timer->runDue();
    lingering.get();
}

TEST_F(SocketByteStreamTest, DeadlineFiresAndClosesTheStream) {
    stream->startDeadline(10);
    timer->advance(9.9);
    EXPECT_FALSE(peerSeesEnd());
    timer->advance(0.1);
    EXPECT_TRUE(peerSeesEnd());
    EXPECT_THROW(stream->readExactly(1), RFBError);
    stream->cancelDeadline(); // after firing: nothing to do
}

TEST_F(SocketByteStreamTest, RearmedDeadlineCountsFromTheRearming) {
    reopenWithLateTimer();

    stream->startDeadline(10);
    timer->advance(4);
    stream->startDeadline(120);
    timer->advance(119.9);
    EXPECT_FALSE(peerSeesEnd());
    timer->advance(0.1);
    EXPECT_TRUE(peerSeesEnd());
}

TEST_F(SocketByteStreamTest, CancelledDeadlineNeverFires) {
    reopenWithLateTimer();

    stream->startDeadline(10);
    stream->cancelDeadline();
    stream->cancelDeadline();
    timer->advance(200);
    EXPECT_FALSE(peerSeesEnd());
}

TEST_F(SocketByteStreamTest, StreamFreedWithADeadlinePending) {
    reopenWithLateTimer();

    stream->startDeadline(10);
    stream.reset();
    EXPECT_TRUE(peerSeesEnd());       // the descriptor went with the stream
    EXPECT_EQ(timer->advance(10), 1); // the job runs and finds no stream
}

TEST(SocketByteStreamConcurrency, DeadlineOnASharedTimerEndsABlockedReadAndWrite) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto timer = std::make_shared<quenmire::support::SerialQueue>("test-timer");
    auto stream = SocketByteStream::create(pair[0], 1.0, timer);

    auto reader = std::async(std::launch::async, [&] { stream->readExactly(1); });
    // The peer never reads, so this blocks once the buffers are full.
    auto writer = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> chunk(1 << 16);
        for (;;)
            stream->write(chunk);
    });
    stream->startDeadline(0);
    EXPECT_THROW(reader.get(), RFBError);
    EXPECT_THROW(writer.get(), SocketError);
    stream.reset();
    ::close(pair[1]);
}
