#include "network/RfbListener.h"

#include "rfb/SyntheticFramebufferSource.h"

#include "FakeClock.h"
#include "ListenerRig.h"
#include "VNCViewer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenmire::rfb;
using namespace quenmire::network;
using TestSupport::eventually;
using TestSupport::ListenerRig;
using TestSupport::VNCViewer;

namespace {

// Reads until the server closes; false when 10 seconds pass first.
bool closedByServer(int fd) {
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[256];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

} // namespace

TEST(RfbListenerLoopback, AViewerWithThePasswordGetsIn) {
    ListenerRig rig;
    std::uint16_t port = rig.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(rig.server->boundPort(), port);

    VNCViewer viewer(port, ListenerRig::password);
    ASSERT_TRUE(viewer.connect());
    EXPECT_EQ(viewer.desktopName(), "Test Desktop");
    EXPECT_EQ(viewer.width(), 96);
    EXPECT_EQ(viewer.height(), 80);
    EXPECT_TRUE(eventually([&] { return rig.latestCount() == 1; }));
    rig.server->stop();
}

TEST(RfbListenerLoopback, AViewerReceivesTheWholePictureAndThenWhatChanges) {
    // Shared with the source: the session that stop() ends may still look at
    // the picture after the test.
    auto pictureTime = std::make_shared<TestSupport::FakeClock>();
    auto source = std::make_shared<SyntheticFramebufferSource>(
        160, 96, "Quenmire Server (loopback)",
        SyntheticFramebufferSource::Options{.clock = TestSupport::sharedFunction(pictureTime),
                                            .looks = nullptr});
    ListenerRig rig(source);
    std::uint16_t port = rig.port();
    ASSERT_NE(port, 0);
    VNCViewer viewer(port, ListenerRig::password);
    ASSERT_TRUE(viewer.connect());
    EXPECT_EQ(viewer.desktopName(), "Quenmire Server (loopback)");

    EXPECT_TRUE(
        viewer.serveUntil([&] { return viewer.shows(SyntheticFramebufferSource::pattern(160, 96, 0)); }));
    // The band moves on: the viewer's own incremental requests bring the change.
    pictureTime->advance(1);
    EXPECT_TRUE(
        viewer.serveUntil([&] { return viewer.shows(SyntheticFramebufferSource::pattern(160, 96, 1)); }));
    pictureTime->advance(0.5);
    EXPECT_TRUE(
        viewer.serveUntil([&] { return viewer.shows(SyntheticFramebufferSource::pattern(160, 96, 1.5)); }));
    EXPECT_GE(viewer.updates(), 3);
    rig.server->stop();
}

TEST(RfbListenerLoopback, AWrongPasswordIsRefused) {
    ListenerRig rig;
    std::uint16_t port = rig.port();
    ASSERT_NE(port, 0);
    VNCViewer viewer(port, "guess");
    EXPECT_FALSE(viewer.connect());
    EXPECT_EQ(VNCViewer::libraryLines().count("VNC connection failed: Authentication failed"), 1);
    EXPECT_TRUE(eventually([&] { return rig.log.count("wrong password from 127.0.0.1") == 1; }));
    EXPECT_EQ(rig.latestCount(), 0);
    rig.server->stop();
}

TEST(RfbListenerLoopback, ABusyPortIsReportedAsInUse) {
    ListenerRig first;
    std::uint16_t port = first.port();
    ASSERT_NE(port, 0);
    ListenerRig second(nullptr, port);
    EXPECT_EQ(second.firstEvent(), ListenerEvent::failed(ListenerFailure::portInUse()));
    EXPECT_TRUE(second.log.has("listener failed: could not listen on port " + std::to_string(port) +
                               ": address already in use"));
    EXPECT_EQ(second.server->boundPort(), std::nullopt);
    second.server->stop();
    first.server->stop();
}

// Threads of an earlier test in the same process may still be ending, so
// the count only has to come down to where it was.
TEST(RfbListenerLoopback, AfterStopNoConnectionStaysOpenAndNoThreadIsLeft) {
    int before = TestSupport::threadCount();
    {
        ListenerRig rig;
        std::uint16_t port = rig.port();
        ASSERT_NE(port, 0);
        VNCViewer watching(port, ListenerRig::password);
        ASSERT_TRUE(watching.connect());
        int silent = TestSupport::connectTo("127.0.0.1", port);
        ASSERT_GE(silent, 0);
        ASSERT_TRUE(eventually([&] { return rig.server->pending().heldInAll() == 1; }));

        rig.server->stop();
        EXPECT_TRUE(watching.seesTheEnd());
        EXPECT_TRUE(closedByServer(silent));
        close(silent);
        EXPECT_EQ(rig.server->boundPort(), std::nullopt);
        EXPECT_TRUE(eventually([&] { return rig.server->pending().heldInAll() == 0; }));
    }
    EXPECT_TRUE(eventually([&] { return TestSupport::threadCount() <= before; }))
        << TestSupport::threadCount() << " threads, " << before << " before";
}
