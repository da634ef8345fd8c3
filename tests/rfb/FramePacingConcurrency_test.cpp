/*
 * Runs the change counter and the poll under real threads, where the risks are a lost wake-up, a
 * lost count and a watcher called after its removal. The first test advances one counter from
 * several threads while another adds and removes watchers. The second lets sessions wait for a
 * polled picture that they change themselves. Its order matters: read the counter, add the
 * watcher, change the picture, then compare the counter or wait.
 */
#include "rfb/FrameGeneration.h"
#include "rfb/FramePoll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace quenmire::rfb;

using quenmire::rfb::FrameBuffer;
using quenmire::rfb::FrameGeneration;
using quenmire::rfb::FramePoll;

namespace {

// What a waiting session does with its watcher: a flag rung from whatever
// thread advances the counter. Shared ownership, because the watcher may run
// after it was removed.
struct Bell {
    std::mutex mutex;
    std::condition_variable rung;
    bool ringing = false;

    void ring() {
        {
            // The flag is set under the mutex, so it cannot change between a waiter's check of it
            // and its going to sleep; otherwise the notification could fall into that gap and be
            // lost.
            std::lock_guard lock(mutex);
            ringing = true;
        }
        rung.notify_all();
    }

    // A generous bound that only a broken wake-up reaches.
    bool waitForRing() {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a ring that came earlier returns true at
        // once.
        return rung.wait_for(lock, std::chrono::seconds(20), [&] { return ringing; });
    }
};

} // namespace

TEST(FramePacingConcurrency, AdvancesFromManyThreadsReachWatchersAddedAndRemovedMeanwhile) {
    auto generation = std::make_shared<FrameGeneration>();
    constexpr int advancers = 4;
    constexpr int advancesEach = 2000;
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};

    std::vector<std::thread> threads;
    for (int i = 0; i < advancers; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < advancesEach; ++n)
                generation->advance();
        });
    }
    std::thread churn([&] {
        while (!done) {
            // The watcher holds the counter that holds it; removing its token breaks that circle.
            auto token = generation->addWatcher([&calls, generation] {
                ++calls;
                (void)generation->current();
            });
            generation->removeWatcher(token);
        }
    });
    for (auto& thread : threads)
        thread.join();
    // Set only once the advancing threads have ended, so watchers come and go during the whole run
    // of advances.
    done = true;
    churn.join();
    // No advance may be lost: 4 threads × 2000 make 8000.
    EXPECT_EQ(generation->current(), std::uint64_t{advancers * advancesEach});
    EXPECT_EQ(generation->watcherCount(), 0u);
}

TEST(FramePacingConcurrency, SessionsWaitingOnAPolledSourceAreWokenByItsLookLoop) {
    std::atomic<int> picture{0};
    auto poll = FramePoll::make(0.0, "test-looks", [&] {
        auto value = static_cast<std::uint8_t>(picture.load());
        return FrameBuffer(4, 4, std::vector<std::uint8_t>(64, value));
    });
    // Caches picture 0 first, because a first capture does not count as a change.
    poll->frame();

    constexpr int sessions = 4;
    std::vector<std::thread> threads;
    std::atomic<int> woken{0};
    for (int i = 0; i < sessions; ++i) {
        threads.emplace_back([&, generation = poll->generation()] {
            for (int round = 0; round < 5; ++round) {
                auto bell = std::make_shared<Bell>();
                // Read before the watcher is added: a change in between rings no bell, but shows
                // as a different count below.
                auto seen = generation->current();
                auto token = generation->addWatcher([bell] { bell->ring(); });
                picture += 1;
                if (generation->current() != seen || bell->waitForRing()) ++woken;
                generation->removeWatcher(token);
                poll->frame();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(woken, sessions * 5);
    EXPECT_GE(poll->generation()->current(), 1u);
    poll.reset();
}
