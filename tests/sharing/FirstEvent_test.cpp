/*
 * Checks that a FirstEvent wait has a single outcome: the first event delivered, or nothing when
 * the time-out or a cancel comes before it. The result of deliver tells whether its event won. A
 * manual queue on a fake clock holds the time-out back until a test advances it.
 */
#include "sharing/FirstEvent.h"

#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <future>

using namespace quenmire::sharing;
using namespace quenmire::network;

namespace quenmire::sharing {
namespace {

using TestSupport::FakeClock;
using TestSupport::ManualQueue;

// The wait runs on a thread of its own, since it blocks until something wins.
struct WaitRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ManualQueue> timers = std::make_shared<ManualQueue>(*clock);
    std::shared_ptr<FirstEvent> first = std::make_shared<FirstEvent>();
    // Declared last because its thread starts at once with copies of the members above. A future
    // from std::async also waits for its thread when destroyed, so each test must let something
    // end the wait.
    std::future<std::optional<ListenerEvent>> waited =
        std::async(std::launch::async,
                   [first = first, timers = timers, clock = clock] { return first->wait(5.0, *timers); });
};

TEST(FirstEvent, ExactlyOneOfTheEventTheTimeOutAndACancelWins) {
    {
        auto first = std::make_shared<FirstEvent>();
        FakeClock clock;
        ManualQueue timers(clock);
        EXPECT_TRUE(first->deliver(ListenerEvent::listening(5900)));
        EXPECT_FALSE(first->deliver(ListenerEvent::waiting("later")));
        // Taken before the wait began: no time-out is even asked for.
        EXPECT_EQ(first->wait(5.0, timers), ListenerEvent::listening(5900));
        EXPECT_TRUE(timers.delays().empty());
    }
    {
        WaitRig rig;
        // The queued time-out shows that the wait has begun; advancing the clock earlier would
        // miss it.
        ASSERT_TRUE(rig.timers->waitForQueued(1));
        EXPECT_EQ(rig.timers->delays(), std::vector<double>{5.0});
        rig.timers->advance(4.9);
        EXPECT_TRUE(rig.first->deliver(ListenerEvent::waiting("no network")));
        EXPECT_EQ(rig.waited.get(), ListenerEvent::waiting("no network"));
        EXPECT_EQ(rig.timers->advance(1), 0); // the time-out was withdrawn
    }
    {
        WaitRig rig;
        ASSERT_TRUE(rig.timers->waitForQueued(1));
        rig.timers->advance(5.0);
        EXPECT_EQ(rig.waited.get(), std::nullopt);
        EXPECT_FALSE(rig.first->deliver(ListenerEvent::listening(5900)));
    }
    {
        WaitRig rig;
        ASSERT_TRUE(rig.timers->waitForQueued(1));
        rig.first->cancel();
        EXPECT_EQ(rig.waited.get(), std::nullopt);
        EXPECT_FALSE(rig.first->deliver(ListenerEvent::listening(5900)));
    }
}

} // namespace
} // namespace quenmire::sharing
