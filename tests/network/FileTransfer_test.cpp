/*
 * Exercises a single transfer's socket handling over a local socket pair, without a server: exact
 * reads, deadlines, ending, closing, replying and lingering. The test plays the viewer on one end
 * while FileTransfer works on the other. Time comes from a clock passed in, so a deadline can be
 * reached without waiting for it. Where both ends must act at once, one of them runs in a thread
 * that is joined before the test returns.
 */
#include "network/FileTransfer.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenmire::network;

namespace {

// A connected pair of stream sockets: the transfer's end and the viewer's.
struct SocketPair {
    int transfer = -1;
    int viewer = -1;
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        transfer = fds[0];
        viewer = fds[1];
    }
    // Closes the viewer's end only, unless closeViewer has done so. The transfer's end goes to the
    // object under test, and a test that gives it to none closes it itself.
    ~SocketPair() {
        if (viewer >= 0) close(viewer);
    }
    void send(const std::string& text) const {
        ASSERT_EQ(write(viewer, text.data(), text.size()), ssize_t(text.size()));
    }
    void closeViewer() {
        close(viewer);
        // The -1 keeps the destructor from closing the number a second time, when it might already
        // belong to another descriptor.
        viewer = -1;
    }
    // Everything the viewer receives until the transfer's side closes or shuts down.
    std::string receiveAll() const {
        std::string all;
        char buffer[4096];
        ssize_t got;
        while ((got = read(viewer, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }
};

std::string text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<nothing>";
}

} // namespace

TEST(FileTransfer, ReadsExactlyTheBytesAskedFor) {
    TestSupport::FakeClock clock;
    SocketPair pair;
    FileTransfer transfer(pair.transfer, clock.function());
    pair.send("QF");
    pair.send("T1rest");
    // The four bytes span both writes and leave "rest" for later reads. Asking for 0 bytes gives
    // an empty result, which is not the same as nothing.
    EXPECT_EQ(text(transfer.recvExact(4)), "QFT1");
    EXPECT_EQ(text(transfer.recvExact(0)), "");
    EXPECT_EQ(text(transfer.recvExact(2)), "re");
    pair.closeViewer();
    EXPECT_EQ(text(transfer.recvExact(4)), "<nothing>") << "two bytes and then the end are not four";
}

TEST(FileTransfer, StopsReadingPastTheStepDeadline) {
    TestSupport::FakeClock clock;
    SocketPair pair;
    FileTransfer transfer(pair.transfer, clock.function());
    pair.send("QFT1");
    transfer.setStepDeadline(10);
    clock.advance(10);
    // The deadline counts as passed at exactly 10 seconds, even though the four bytes are waiting.
    // The refused read takes none of them, so they are all there once the deadline is lifted.
    EXPECT_EQ(text(transfer.recvExact(4)), "<nothing>");

    transfer.setStepDeadline(std::nullopt);
    EXPECT_EQ(text(transfer.recvExact(4)), "QFT1");
}

TEST(FileTransfer, WaitsAtLeastAMillisecondForTheLastOfADeadline) {
    // 0.2 ms are left: a time-out of 0 would mean waiting for ever.
    TestSupport::FakeClock clock;
    SocketPair pair;
    FileTransfer transfer(pair.transfer, clock.function());
    transfer.setStepDeadline(0.0002);
    // The clock does not move here, so it is the socket's own time-out that ends this read.
    EXPECT_EQ(text(transfer.recvExact(4)), "<nothing>");
}

TEST(FileTransfer, EndingWakesABlockedRead) {
    TestSupport::FakeClock clock;
    SocketPair pair;
    FileTransfer transfer(pair.transfer, clock.function());
    // Starts with a value, so that finding it empty afterwards shows the read itself returned
    // nothing.
    std::optional<std::vector<std::uint8_t>> got = std::vector<std::uint8_t>{};
    std::thread reader([&] { got = transfer.recvExact(4); });
    // This may run before the thread has begun to read or while it is blocked; the result must be
    // the same either way. The join then makes it sound to look at got.
    transfer.end();
    reader.join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(transfer.isEnded());
    EXPECT_EQ(pair.receiveAll(), "") << "the viewer sees the connection end";
}

TEST(FileTransfer, NeverTouchesADescriptorAfterClosingIt) {
    TestSupport::FakeClock clock;
    SocketPair first;
    FileTransfer transfer(first.transfer, clock.function());
    transfer.closeOnce();
    transfer.closeOnce();
    // The system hands the number out again at once.
    SocketPair second;
    // The system gives out the lowest free number, so the new pair's first socket gets the one
    // just closed. The rest of the test relies on that.
    ASSERT_EQ(second.transfer, first.transfer);
    transfer.end();
    // After closeOnce, end does nothing and does not even mark the transfer as ended. Had it shut
    // down the old number, it would have cut off the second pair.
    EXPECT_FALSE(transfer.isEnded());
    second.send("still open");
    char buffer[16];
    EXPECT_EQ(read(second.transfer, buffer, sizeof buffer), 10);
    close(second.transfer);
}

TEST(FileTransfer, RepliesInOneFrameAndLingers) {
    TestSupport::FakeClock clock;
    SocketPair pair;
    FileTransfer transfer(pair.transfer, clock.function());
    pair.send(std::string(10000, 'x')); // a header the viewer sent meanwhile
    // The 10,000 bytes are still unread at this point. Closing a socket with unread input can cost
    // the other side the reply, which is why linger reads such input away first.
    ASSERT_TRUE(transfer.reply(false, "no"));
    std::thread viewer([&] {
        // receiveAll returns only when the transfer's side stops sending. linger must therefore
        // shut down its sending side before it waits for the viewer, or each would wait for the
        // other.
        EXPECT_EQ(pair.receiveAll(), std::string("\x01\x00\x02no", 5));
        pair.closeViewer();
    });
    transfer.linger(1, 65536);
    viewer.join();
}

TEST(FileTransfer, LingersNoLongerThanItsLimits) {
    struct Case {
        const char* name;
        std::size_t viewerSends;
        bool viewerCloses;
        bool endedFirst;
        double seconds;
        std::size_t maxBytes;
        std::size_t discarded;
        // The time between linger's first and last look at the clock, which
        // moves a step at every look.
        double spent;
    };
    constexpr double step = 0.5;
    // As the clock moves 0.5 at every look, the time spent also counts the looks: 2 * step means
    // three, a single step means two, and 0 for the ended transfer means at most one.
    const Case cases[] = {
        {"stops at the byte limit while the viewer still sends", 9000, false, false, 1000, 5000, 5000,
         2 * step},
        {"stops at the time limit while the viewer is silent", 0, false, false, 1, 5000, 0, 1},
        {"stops when the viewer closes", 100, true, false, 1000, 5000, 100, 2 * step},
        {"takes no time when given none", 9000, false, false, 0, 5000, 0, step},
        {"an ended transfer does not linger", 0, false, true, 1000, 5000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> looks;
        quenmire::support::Clock clock = [&looks] {
            // The first look gives 0 and the following ones 0.5, 1.0 and so on, so a limit of 1
            // second is reached at the third look.
            looks.push_back(looks.empty() ? 0.0 : looks.back() + step);
            return looks.back();
        };
        SocketPair pair;
        FileTransfer transfer(pair.transfer, clock);
        if (c.viewerSends > 0) pair.send(std::string(c.viewerSends, 'x'));
        if (c.viewerCloses) pair.closeViewer();
        if (c.endedFirst) transfer.end();

        transfer.linger(c.seconds, c.maxBytes);

        int unread = 0;
        // FIONREAD tells how many bytes are still waiting at the transfer's end. With 9000 sent
        // and 4000 left, linger has discarded 5000, its byte limit exactly.
        ASSERT_EQ(ioctl(pair.transfer, FIONREAD, &unread), 0);
        EXPECT_EQ(c.viewerSends - static_cast<std::size_t>(unread), c.discarded);
        EXPECT_EQ(looks.empty() ? 0.0 : looks.back() - looks.front(), c.spent);
    }
}

TEST(FileTransfer, FailsToSendToAClosedViewerWithoutASignal) {
    TestSupport::FakeClock clock;
    SocketPair pair;
    FileTransfer transfer(pair.transfer, clock.function());
    pair.closeViewer();
    // Writing to a closed stream socket raises SIGPIPE by default, which would end the whole test
    // program. Getting false back shows that the signal is held off and the failure is reported to
    // the caller.
    EXPECT_FALSE(transfer.sendAll(std::vector<std::uint8_t>(100000, 1)));
}
