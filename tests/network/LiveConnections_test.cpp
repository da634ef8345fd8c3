/*
 * Checks the registry that holds an end action for each live connection. Adding an action gives a
 * token, removing the token withdraws the action, and endAll runs what is left and refuses
 * additions until reopen. The last test lets these calls race across threads.
 */
#include "network/LiveConnections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quenmire::network;

using quenmire::network::LiveConnections;

TEST(LiveConnections, TokensCountUpAndAreNeverReused) {
    LiveConnections live;
    EXPECT_EQ(live.add([] {}), 1);
    EXPECT_EQ(live.add([] {}), 2);
    live.endAll();
    live.reopen();
    // Goes on after 2 although the registry was emptied, so an old token can't remove a later
    // connection.
    EXPECT_EQ(live.add([] {}), 3);
}

TEST(LiveConnections, EndAllRunsWhatIsStillRegisteredOnce) {
    LiveConnections live;
    std::vector<int> ended;
    auto first = live.add([&] { ended.push_back(1); });
    live.add([&] { ended.push_back(2); });
    live.add([&] { ended.push_back(3); });
    live.remove(*first);
    // Removing a token twice, or one never given out, does nothing.
    live.remove(*first);
    live.remove(99);

    live.endAll();
    EXPECT_EQ(ended, (std::vector<int>{2, 3}));
    live.endAll();
    EXPECT_EQ(ended.size(), 2u);
}

TEST(LiveConnections, AddAfterEndAllIsRefusedUntilReopened) {
    LiveConnections live;
    live.endAll();
    bool ran = false;
    EXPECT_EQ(live.add([&] { ran = true; }), std::nullopt);
    live.reopen();
    // Reopening and ending again would run the refused action if it had been kept.
    live.endAll();
    EXPECT_FALSE(ran);

    live.reopen();
    auto token = live.add([&] { ran = true; });
    EXPECT_TRUE(token.has_value());
    live.endAll();
    EXPECT_TRUE(ran);
}

TEST(LiveConnections, EndActionsRunOutsideTheLock) {
    LiveConnections live;
    int runs = 0;
    // Declared before the action, which captures it by reference and reads it only in endAll, when
    // add has long assigned it.
    std::optional<LiveConnections::Token> token;
    // An end action that takes itself out, and one that registers anew
    // (refused: the registry is ending), would deadlock under the lock.
    token = live.add([&] {
        ++runs;
        live.remove(*token);
    });
    live.add([&] { EXPECT_EQ(live.add([] {}), std::nullopt); });
    live.endAll();
    EXPECT_EQ(runs, 1);
}

TEST(LiveConnectionsConcurrency, EveryConnectionIsEndedAtMostOnceAndNoneIsForgotten) {
    LiveConnections live;
    constexpr int threads = 4;
    constexpr int perThread = 200;
    struct Connection {
        std::atomic<int> runs{0};
        bool registered = false;
        bool removed = false;
    };
    // Sized once: the atomics can't be moved, and the end actions keep references to the elements.
    std::vector<Connection> connections(threads * perThread);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Each worker has its own range, so worker 2 at i = 5 uses element 405. The plain
                // flags are written by one thread and read only after the joins.
                Connection& connection = connections[static_cast<std::size_t>(t * perThread + i)];
                auto token = live.add([&connection] { ++connection.runs; });
                // The registry may be closed at this moment; a refused action must then never run.
                if (!token) continue;
                connection.registered = true;
                if (i % 2 == 0) {
                    live.remove(*token);
                    connection.removed = true;
                }
            }
        });
    }
    workers.emplace_back([&] {
        live.endAll();
        live.reopen();
    });
    for (auto& worker : workers)
        worker.join();
    // Catches connections added after the racing endAll, so a registered one that was not removed
    // must have run by now.
    live.endAll();

    for (const auto& connection : connections) {
        // A removed connection may have run or not, as endAll can come before remove. One neither
        // refused nor removed must have run exactly once.
        int expectedAtLeast = connection.registered && !connection.removed ? 1 : 0;
        int expectedAtMost = connection.registered ? 1 : 0;
        EXPECT_GE(connection.runs.load(), expectedAtLeast);
        EXPECT_LE(connection.runs.load(), expectedAtMost);
    }
}
