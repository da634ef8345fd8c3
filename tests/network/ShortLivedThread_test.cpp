/*
 * Starts real threads to check that each runs its job under a shortened name, that a failed start
 * is reported without running the job, and that a WorkCount covers a thread until its job is
 * destroyed.
 */
#include "network/ShortLivedThread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <pthread.h>

using namespace quenmire::network;

TEST(ShortLivedThread, RunsItsJobOnceUnderAShortName) {
    for (std::size_t stackSize : {std::size_t{0}, std::size_t{1} << 20}) {
        std::promise<std::string> named;
        ASSERT_TRUE(ShortLivedThread::start("Quenmire file-drop refusal", stackSize, [&named] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            named.set_value(name);
        }));
        // Linux keeps 15 characters of a thread name plus the terminator, hence the cut after
        // "file-d". The get() also waits for the job.
        EXPECT_EQ(named.get_future().get(), "Quenmire file-d");
    }
}

TEST(ShortLivedThread, SaysWhenNoThreadCanStart) {
    bool ran = false;
    EXPECT_FALSE(
        ShortLivedThread::start("impossible", 1, [&ran] { ran = true; })); // below the smallest stack
    EXPECT_FALSE(ran);
}

TEST(ShortLivedThread, CountsItsThreadUntilAllItsJobHeldIsLetGo) {
    auto count = quenmire::support::WorkCount::make();
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watched = held;
    std::promise<void> release;
    std::shared_future<void> go = release.get_future().share();
    // Moving `held` in leaves the job as its sole owner, so `watched` expires only once the job
    // itself is destroyed.
    ASSERT_TRUE(ShortLivedThread::start(
        "counted", 0, [held = std::move(held), go] { go.wait(); }, count));
    EXPECT_EQ(count->running(), 1);
    EXPECT_FALSE(count->waitForNone(0));

    release.set_value();
    EXPECT_TRUE(count->waitForNone(30));
    EXPECT_TRUE(watched.expired());

    // A thread that never starts is never counted.
    EXPECT_FALSE(ShortLivedThread::start(
        "impossible", 1, [] {}, count));
    EXPECT_EQ(count->running(), 0);
}
