/*
 * Runs a MainLoopQueue on a hand-advanced loop and fake clock to check that work waits for the
 * loop and that a delayed job can be cancelled only while it is pending.
 */
#include "ControllerHarness.h"

#include "tray/MainLoopQueue.h"

#include <gtest/gtest.h>

using namespace quenmire::tray;

namespace {

TEST(MainLoopQueue, RunsWorkOnTheLoopAndDropsACancelledDelayedJob) {
    TestSupport::FakeClock clock;
    TestSupport::ManualQueue main(clock);
    quenmire::tray::MainLoopQueue queue(std::make_shared<ControllerTesting::ManualMainLoop>(main));
    std::vector<std::string> ran;

    queue.async([&] { ran.push_back("now"); });
    const auto kept = queue.asyncAfter(1, [&] { ran.push_back("kept"); });
    const auto dropped = queue.asyncAfter(1, [&] { ran.push_back("dropped"); });
    EXPECT_TRUE(ran.empty()) << "nothing runs before the loop runs it";

    EXPECT_TRUE(queue.cancel(dropped));
    EXPECT_FALSE(queue.cancel(dropped)) << "a job is cancelled once";
    // Both delayed jobs fall due after 1, so only the cancellation keeps "dropped" out.
    main.advance(1);

    EXPECT_EQ(ran, (std::vector<std::string>{"now", "kept"}));
    EXPECT_FALSE(queue.cancel(kept)) << "a job that ran cannot be cancelled";
}

} // namespace
