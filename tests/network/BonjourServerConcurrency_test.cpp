/*
 * Holds sixteen viewers connected to one server at the same time, each on its own thread, then
 * stops the server and checks that every viewer sees its connection end and that the process
 * returns to its earlier number of threads.
 */
#include "network/BonjourServer.h"

#include "ListenerRig.h"
#include "VNCViewer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace RemoteFramebufferServer;
using TestSupport::eventually;
using TestSupport::ListenerRig;
using TestSupport::VNCViewer;

TEST(BonjourServerConcurrency, SixteenViewersAtOnceEachGetIn) {
    constexpr int viewers = 16;
    // Taken before the rig exists; the inner scope destroys the rig before the comparison at the
    // end.
    int before = TestSupport::threadCount();
    {
        // Every viewer comes from 127.0.0.1, so the table lets all of them
        // shake hands at once, as it would viewers from 16 addresses.
        ListenerRig rig(nullptr, 0, [](BonjourServer::Setup& setup) { setup.maxPendingHandshakesPerSource = viewers; });
        std::uint16_t port = rig.port();
        ASSERT_NE(port, 0);

        std::atomic<int> connected{0};
        std::atomic<bool> stopped{false};
        std::atomic<int> sawTheEnd{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < viewers; ++i) {
            threads.emplace_back([&] {
                VNCViewer viewer(port, ListenerRig::password);
                if (!viewer.connect()) return;
                if (viewer.desktopName() == "Test Desktop") ++connected;
                while (!stopped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (viewer.seesTheEnd()) ++sawTheEnd;
            });
        }
        // A failure here must not leave the test, because the threads still have to be released
        // and joined: destroying a joinable thread ends the process.
        EXPECT_TRUE(eventually([&] { return connected.load() == viewers; }));
        EXPECT_TRUE(eventually([&] { return rig.latestCount() == viewers; }));

        rig.server->stop();
        // Set after stop() has returned, so the viewers look for the end only then.
        stopped = true;
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(sawTheEnd.load(), viewers);
    }
    EXPECT_TRUE(eventually([&] { return TestSupport::threadCount() == before; }));
}
