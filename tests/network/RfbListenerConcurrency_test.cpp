#include "network/RfbListener.h"
#include "rfb/SyntheticFramebufferSource.h"

#include "FakeClock.h"
#include "ListenerRig.h"
#include "VNCViewer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quenmire::rfb;
using namespace quenmire::network;
using TestSupport::eventually;
using TestSupport::ListenerRig;
using TestSupport::VNCViewer;

TEST(RfbListenerConcurrency, SixteenViewersAtOnceEachReceiveTheirUpdates) {
    constexpr int viewers = 16;
    constexpr int width = 128;
    constexpr int height = 64;
    int before = TestSupport::threadCount();
    {
        // Shared with the source: sessions that stop() ends may still look at
        // the picture after this scope.
        auto pictureTime = std::make_shared<TestSupport::FakeClock>();
        auto source = std::make_shared<SyntheticFramebufferSource>(
            width, height, "Quenmire Server (loopback)",
            SyntheticFramebufferSource::Options{.clock = TestSupport::sharedFunction(pictureTime),
                                                .looks = nullptr});
        // Every viewer comes from 127.0.0.1, so the table lets all of them
        // shake hands at once, as it would viewers from 16 addresses.
        ListenerRig rig(source, 0,
                        [](RfbListener::Setup& setup) { setup.maxPendingHandshakesPerSource = viewers; });
        std::uint16_t port = rig.port();
        ASSERT_NE(port, 0);

        // libvncclient sets its cipher library up on first use, and not safely
        // from several threads at once: one viewer goes first, alone.
        {
            VNCViewer warmUp(port, ListenerRig::password);
            ASSERT_TRUE(warmUp.connect());
        }

        const FrameBuffer first = SyntheticFramebufferSource::pattern(width, height, 0);
        const FrameBuffer second = SyntheticFramebufferSource::pattern(width, height, 1);
        std::atomic<int> sawFirst{0};
        std::atomic<int> sawSecond{0};
        std::atomic<bool> moved{false};
        std::atomic<int> sawTheEnd{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < viewers; ++i) {
            threads.emplace_back([&] {
                VNCViewer viewer(port, ListenerRig::password);
                if (!viewer.connect()) return;
                if (!viewer.serveUntil([&] { return viewer.shows(first); })) return;
                ++sawFirst;
                // Keeps answering while the others catch up, then sees the change.
                if (!viewer.serveUntil([&] { return moved.load(); })) return;
                if (!viewer.serveUntil([&] { return viewer.shows(second); })) return;
                ++sawSecond;
                if (viewer.seesTheEnd()) ++sawTheEnd;
            });
        }
        EXPECT_TRUE(eventually([&] { return sawFirst.load() == viewers; }));
        EXPECT_TRUE(eventually([&] { return rig.latestCount() == viewers; }));
        pictureTime->advance(1);
        moved = true;
        EXPECT_TRUE(eventually([&] { return sawSecond.load() == viewers; }));
        rig.server->stop();
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(sawTheEnd.load(), viewers);
    }
    EXPECT_TRUE(eventually([&] { return TestSupport::threadCount() <= before; }));
}
