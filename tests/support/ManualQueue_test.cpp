/*
 * Checks that ManualQueue runs jobs at their due times on a fake clock, including jobs queued by
 * other jobs.
 */
#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <vector>

using TestSupport::FakeClock;
using TestSupport::ManualQueue;

TEST(ManualQueue, RunsDueJobsAtTheirTimeAndHonoursCancel) {
    FakeClock clock(100);
    ManualQueue queue(clock);
    std::vector<std::pair<int, double>> ran;
    queue.asyncAfter(2, [&] { ran.emplace_back(2, clock.now()); });
    auto dropped = queue.asyncAfter(1, [&] { ran.emplace_back(99, clock.now()); });
    queue.async([&] {
        ran.emplace_back(0, clock.now());
        queue.asyncAfter(0.5, [&] { ran.emplace_back(1, clock.now()); });
    });
    EXPECT_TRUE(queue.cancel(dropped));
    // Only the undelayed job is due at 100; the one it queues is due at 100.5 and stays pending.
    EXPECT_EQ(queue.runDue(), 1);
    // The clock stops at 100.5 and 102 to run the two remaining jobs, then goes on to 105.
    EXPECT_EQ(queue.advance(5), 2);
    EXPECT_EQ(ran, (std::vector<std::pair<int, double>>{{0, 100}, {1, 100.5}, {2, 102}}));
    EXPECT_EQ(clock.now(), 105);
    EXPECT_EQ(queue.pending(), 0u);
}
