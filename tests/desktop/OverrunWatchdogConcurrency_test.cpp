#include "desktop/OverrunWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace quenmire::desktop;

namespace {

using quenmire::desktop::OverrunWatchdog;

// What the report and the body share; the queue's thread may outlive the
// test's stack, so it is held by shared_ptr.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> labels;
};

TEST(OverrunWatchdogConcurrency, ReportsFromItsOwnQueueWhileTheBodyWaits) {
    auto reports = std::make_shared<Reports>();
    auto watchdog = std::make_shared<OverrunWatchdog>(0.0, [reports](const std::string& label) {
        {
            std::lock_guard lock(reports->mutex);
            reports->labels.push_back(label);
        }
        reports->changed.notify_all();
    });
    // The body goes on until the report has come: it is never interrupted.
    const bool reported = watchdog->run("hanging", [&] {
        std::unique_lock lock(reports->mutex);
        return reports->changed.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return !reports->labels.empty(); });
    });
    EXPECT_TRUE(reported);
    for (int run = 0; run < 20; ++run)
        watchdog->run("quick", [] {});
    watchdog.reset();
    std::lock_guard lock(reports->mutex);
    EXPECT_EQ(reports->labels.front(), "hanging");
    EXPECT_EQ(std::count(reports->labels.begin(), reports->labels.end(), "hanging"), 1);
}

} // namespace
