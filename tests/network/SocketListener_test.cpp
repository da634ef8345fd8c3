#include "network/SocketListener.h"

#include "support/SerialQueue.h"

#include "Eventually.h"
#include "FakeClock.h"
#include "ListenerRig.h"
#include "NoFreeDescriptors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace quenmire::support;
using namespace quenmire::network;
using namespace quenmire::rfb;
using TestSupport::eventually;

namespace {

// A listener on loopback whose handlers collect what they are given.
struct Listening {
    explicit Listening(std::uint16_t port = 0,
                       quenmire::support::Clock clock = quenmire::support::uptimeSeconds) {
        listener = SocketListener::make({.port = port, .lingerSeconds = 0, .timer = timer}, std::move(clock));
        ViewerListener::Handlers handlers;
        handlers.onState = [this](const ViewerListener::State& state) {
            std::lock_guard guard(lock);
            states.push_back(state);
        };
        handlers.onConnection = [this](std::shared_ptr<ViewerConnection> connection) {
            std::lock_guard guard(lock);
            connections.push_back(std::move(connection));
        };
        handlers.onLog = [this](const std::string& line) { log.add(line); };
        listener->start(queue, std::move(handlers));
        eventually([&] {
            std::lock_guard guard(lock);
            return !states.empty();
        });
        // The job that reported the state starts the accept thread after it:
        // once it is over, the thread is there to be counted.
        queue->sync([] {});
    }
    // Accepting runs on `queue` and calls the handlers, which reach into this
    // fixture: cancel, then let a turn already under way finish, before the
    // members it touches go.
    ~Listening() {
        listener->cancel();
        queue->sync([] {});
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

    std::vector<ViewerListener::State> statesSoFar() {
        std::lock_guard guard(lock);
        return states;
    }
    std::size_t connectionCount() {
        std::lock_guard guard(lock);
        return connections.size();
    }

    std::shared_ptr<quenmire::support::SerialQueue> queue =
        std::make_shared<quenmire::support::SerialQueue>("listener");
    std::shared_ptr<quenmire::support::SerialQueue> timer =
        std::make_shared<quenmire::support::SerialQueue>("t");
    std::shared_ptr<SocketListener> listener;
    std::mutex lock;
    std::vector<ViewerListener::State> states;
    std::vector<std::shared_ptr<ViewerConnection>> connections;
    TestSupport::Lines log;
};

int option(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
}

} // namespace

TEST(SocketListener, TakesIPv4AndIPv6ViewersOnOneSocket) {
    Listening listening;
    ASSERT_EQ(listening.statesSoFar(), std::vector<ViewerListener::State>{ViewerListener::Ready{}});
    std::optional<std::uint16_t> port = listening.listener->port();
    ASSERT_TRUE(port);
    ASSERT_TRUE(listening.listener->isDualStack());

    std::vector<int> clients = {TestSupport::connectTo("127.0.0.1", *port),
                                TestSupport::connectTo("::1", *port)};
    ASSERT_GE(clients[0], 0);
    ASSERT_GE(clients[1], 0);
    ASSERT_TRUE(eventually([&] { return listening.connectionCount() == 2; }));
    std::lock_guard guard(listening.lock);
    EXPECT_EQ(describePeer(listening.connections[0]->peer()), "127.0.0.1");
    EXPECT_EQ(describePeer(listening.connections[1]->peer()), "::1");

    // What a viewer sends reaches the connection's stream.
    ASSERT_EQ(write(clients[0], "RFB", 3), 3);
    EXPECT_EQ(listening.connections[0]->stream()->readExactly(3), (std::vector<std::uint8_t>{'R', 'F', 'B'}));
    for (int fd : clients)
        close(fd);
}

TEST(SocketListener, ASecondListenerFindsThePortTaken) {
    Listening first;
    std::uint16_t port = first.listener->port().value_or(0);
    ASSERT_NE(port, 0);
    Listening second(port);
    ViewerListener::State taken = ViewerListener::Failed{
        EADDRINUSE, "could not listen on port " + std::to_string(port) + ": address already in use"};
    EXPECT_EQ(second.statesSoFar(), std::vector<ViewerListener::State>{taken});
    EXPECT_EQ(second.listener->port(), std::nullopt);
}

TEST(SocketListener, KeepsAcceptedConnectionsAliveAndSendsWritesAtOnce) {
    Listening listening;
    int client = TestSupport::connectTo("127.0.0.1", listening.listener->port().value_or(0));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SocketListener::setConnectionOptions(client));
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(option(client, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_USER_TIMEOUT), 45'000);
    close(client);
}

TEST(SocketListener, CancelStopsListeningAndEndsItsThread) {
    int before = 0;
    {
        Listening listening;
        before = TestSupport::threadCount();
        std::uint16_t port = listening.listener->port().value_or(0);
        ASSERT_NE(port, 0);
        listening.listener->cancel();
        listening.listener->cancel();
        EXPECT_EQ(listening.listener->port(), std::nullopt);
        int client = TestSupport::connectTo("127.0.0.1", port);
        EXPECT_LT(client, 0);
        if (client >= 0) close(client);
        // The accept thread ends; the two queues remain until the test lets them go.
        EXPECT_TRUE(eventually([&] { return TestSupport::threadCount() == before - 1; }));
    }
}

TEST(SocketListener, PausesAndSaysSoAtMostEveryTenSecondsWhenItCannotAccept) {
    TestSupport::FakeClock clock;
    Listening listening(0, clock.function());
    std::uint16_t port = listening.listener->port().value_or(0);
    ASSERT_NE(port, 0);
    const std::string line = "could not take a connection (" + std::string(std::strerror(EMFILE)) +
                             ", errno " + std::to_string(EMFILE) +
                             "); trying again every 0.1 s until one can be taken";

    // One connection taken first runs the accept path once, so that the
    // sanitizers have checked its types before descriptors run out (their
    // checks open a pipe).
    int first = TestSupport::connectTo("127.0.0.1", port);
    ASSERT_TRUE(eventually([&] { return listening.connectionCount() == 1; }));
    close(first);

    // The viewer's socket is made next; then this process may open no more
    // descriptors, so the listener cannot accept the connection.
    TestSupport::NoFreeDescriptors noFree;
    ASSERT_TRUE(noFree.limited());
    bool connected = noFree.connectViewer(port);

    bool reported = eventually([&] { return listening.log.count("could not take") >= 1; });
    int linesBefore = listening.log.count("could not take");
    clock.advance(10);
    bool reportedAgain = eventually([&] { return listening.log.count("could not take") == 2; });
    noFree.lift();

    ASSERT_TRUE(connected);
    EXPECT_TRUE(reported);
    EXPECT_EQ(linesBefore, 1);
    EXPECT_TRUE(reportedAgain);
    EXPECT_TRUE(listening.log.has(line));
    // Once descriptors are free again the waiting connection is taken.
    EXPECT_TRUE(eventually([&] { return listening.connectionCount() == 2; }));
    EXPECT_EQ(listening.log.count("could not take"), 2);
    close(noFree.viewer());
}
