/*
 * Runs a real server against several clients at once, to check that name choice, stopping and
 * restarting hold up when transfers overlap. Clients work on their own threads or are left in the
 * middle of a file while the test thread acts on the server. The closing checks look at replies,
 * saved files, leftover part files and the number of transfers in use.
 */
#include "network/FileTransferServer.h"

#include "DropRig.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace quenmire::network;
using TestSupport::DropClient;
using TestSupport::DropRig;
using TestSupport::eventually;
using TestSupport::goAhead;

namespace {

// The clients here all connect from the same machine and so share one source's allowance, which
// has to exceed the 12 drops made side by side.
void manyPerSource(FileTransferServer::Setup& setup) {
    setup.maxTransfersPerSource = 16;
}

} // namespace

TEST(FileDropConcurrency, SavesDropsOfOneNameSideBySide) {
    DropRig rig(manyPerSource);
    rig.start();
    constexpr int drops = 12;
    // Sized before the threads start, so each writes a slot of its own without a lock; the slots
    // are read after the joins. A thread that gives up early leaves its slot empty.
    std::vector<std::optional<DropClient::Reply>> replies(drops);
    std::vector<std::thread> viewers;
    for (int i = 0; i < drops; ++i) {
        viewers.emplace_back([&rig, &replies, i] {
            DropClient client(rig.port);
            if (!client.greet() || client.read(1).size() != 1) return;
            std::string data = "file " + std::to_string(i);
            client.sendHeader("same.txt", data.size());
            if (client.readReply() != goAhead) return;
            client.send(data);
            replies[i] = client.readReply();
        });
    }
    for (auto& viewer : viewers)
        viewer.join();

    std::set<std::string> paths;
    for (int i = 0; i < drops; ++i) {
        ASSERT_TRUE(replies[i]) << i;
        EXPECT_EQ(replies[i]->status, 0);
        paths.insert(replies[i]->text);
        EXPECT_EQ(TestSupport::TemporaryFolder::read(replies[i]->text), "file " + std::to_string(i));
    }
    EXPECT_EQ(paths.size(), std::size_t{drops});
    EXPECT_TRUE(paths.count(rig.drop + "/same.txt"));
    // The first file keeps its plain name and the rest are numbered from 2, so twelve drops end at
    // 12.
    EXPECT_TRUE(paths.count(rig.drop + "/same (12).txt"));
    EXPECT_FALSE(rig.hasPartFiles());
}

TEST(FileDropConcurrency, StopEndsEveryOpenTransfer) {
    DropRig rig(manyPerSource);
    rig.server->lingerSeconds = 1000;
    rig.start();
    std::vector<std::unique_ptr<DropClient>> clients;
    for (int i = 0; i < 6; ++i) {
        auto client = std::make_unique<DropClient>(rig.port);
        ASSERT_TRUE(client->greet());
        client->read(1);
        // Announces far more than the 1000 bytes sent below, which keeps the transfer open until
        // the stop.
        client->sendHeader("part" + std::to_string(i), 1'000'000);
        ASSERT_EQ(client->readReply(), goAhead);
        client->send(std::string(1000, 'x'));
        clients.push_back(std::move(client));
    }
    // Stops on another thread while this one reads the clients to their end; an empty read means
    // that no reply was sent before the close.
    std::thread stopper([&rig] { rig.server->stop(); });
    for (auto& client : clients)
        EXPECT_EQ(client->readToEnd(), "");
    stopper.join();
    EXPECT_TRUE(eventually([&] { return rig.server->transfersInUse() == 0 && !rig.hasPartFiles(); }));
    EXPECT_EQ(rig.names(), std::vector<std::string>{});
}

TEST(FileDropConcurrency, StartsAndStopsWhileViewersConnect) {
    DropRig rig(manyPerSource);
    rig.start();
    std::atomic<std::uint16_t> port = rig.port;
    std::atomic<bool> done = false;
    std::thread viewer([&] {
        while (!done) {
            try {
                DropClient client(port);
                client.greet();
                client.readToEnd();
            } catch (const std::runtime_error&) {
                // Between a stop and the next start nobody listens.
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        rig.server->stop();
        rig.server->start(0);
        // Port 0 lets the system choose, so the number can change with each start and the viewer
        // must be told it.
        port = rig.server->boundPort().value_or(0);
    }
    done = true;
    // The viewer may be blocked reading to the end of a connection, so the server has to close it
    // before the join.
    rig.server->stop();
    viewer.join();
    EXPECT_TRUE(eventually([&] { return rig.server->transfersInUse() == 0; }));
}
