/*
 * Runs the watcher on its real queue and real time, where the other watcher tests step a manual
 * one. The test thread changes the fake platform while the queue reads it, and the callback hands
 * statuses back through a mutex and condition variable.
 */
#include "unwired/DisplayWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace quenmire::unwired;

namespace quenmire::unwired {
namespace {

// A platform read from the watcher's own queue while the test changes it.
class SleepySystem final : public DisplaySystem {
  public:
    std::atomic<bool> asleep{false};

    std::optional<SessionLockState> lockState() override { return SessionLockState::unlocked; }
    bool mainDisplayAsleep() override { return asleep.load(); }
    Declaration declareUserActivity(const std::string&, UserActivityKind, std::uint32_t id) override {
        // Renewing keeps the given id; an id of 0 asks for a new one.
        return {0, id != 0 ? id : 7};
    }
    std::int32_t releaseAssertion(std::uint32_t) override { return 0; }
};

// What the watcher told, kept past the watcher's queue.
struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DisplayStatus> statuses;

    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The count is tested under the lock before sleeping, so a status that arrived earlier is
        // not missed.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return statuses.size() >= count; });
    }
};

TEST(DisplayWatchConcurrency, ReportsChangesFromItsOwnQueue) {
    auto system = std::make_shared<SleepySystem>();
    auto told = std::make_shared<Told>();
    auto display = DisplayWatch::create("concurrency", system);
    display->setOnChange([told](DisplayStatus status) {
        {
            std::lock_guard lock(told->mutex);
            told->statuses.push_back(status);
        }
        told->changed.notify_all();
    });
    ASSERT_TRUE(display->start());
    // The first status must arrive before the display sleeps, or the first look could already read
    // off and the expected on would be lost.
    ASSERT_TRUE(told->waitFor(1));
    system->asleep = true;
    // Found by the look every second.
    ASSERT_TRUE(told->waitFor(2));
    EXPECT_TRUE(display->declareUserActive(UserActivityKind::local));
    display->stop();
    display.reset();
    // Taken although the watcher is gone, since the list is shared with its queue.
    std::lock_guard lock(told->mutex);
    EXPECT_EQ(told->statuses, (std::vector<DisplayStatus>{DisplayStatus::on, DisplayStatus::off}));
}

} // namespace
} // namespace quenmire::unwired
