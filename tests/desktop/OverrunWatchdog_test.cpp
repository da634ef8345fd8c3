/*
 * Runs an OverrunWatchdog on a queue and clock that the tests advance by hand, so overruns happen
 * without real waiting. Each test passes a body to run(), moves the time on during or after it,
 * and then looks at the labels the watchdog's callback put into reports.
 */
#include "desktop/OverrunWatchdog.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quenmire::desktop;

namespace {

using quenmire::desktop::OverrunWatchdog;

struct Watched {
    TestSupport::FakeClock clock;
    std::shared_ptr<TestSupport::ManualQueue> queue = std::make_shared<TestSupport::ManualQueue>(clock);
    std::vector<std::string> reports;
    // The callback captures this, so a Watched has to stay where it was built. The queue is
    // declared above because it must exist before it is passed in here.
    OverrunWatchdog watchdog{2.0, [this](const std::string& label) { reports.push_back(label); }, queue};
};

TEST(OverrunWatchdog, ReportsABodyThatOverrunsOnceWhileItRuns) {
    Watched watched;
    const int result = watched.watchdog.run("opening the X display :0", [&] {
        watched.queue->advance(1.9);
        EXPECT_TRUE(watched.reports.empty());
        // 1.9 + 0.2 = 2.1 seconds passes the limit of 2.0, so the report is due while the body
        // still runs.
        watched.queue->advance(0.2);
        EXPECT_EQ(watched.reports, std::vector<std::string>{"opening the X display :0"});
        watched.queue->advance(60);
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(watched.reports.size(), 1U);
}

TEST(OverrunWatchdog, NeverReportsAQuickBody) {
    Watched watched;
    EXPECT_EQ(watched.watchdog.run("quick",
                                   [&] {
                                       watched.queue->advance(1.5);
                                       return std::string("done");
                                   }),
              "done");
    // The body returned after 1.5 seconds; 60 more show that its check was withdrawn and not
    // merely still to come.
    watched.queue->advance(60);
    EXPECT_TRUE(watched.reports.empty());
    EXPECT_EQ(watched.queue->pending(), 0U);
    EXPECT_EQ(watched.queue->delays(), std::vector<double>{2.0});
}

TEST(OverrunWatchdog, PassesABodysErrorOnAndStopsWatchingIt) {
    Watched watched;
    EXPECT_THROW(watched.watchdog.run("failing", []() -> int { throw std::runtime_error("no display"); }),
                 std::runtime_error);
    watched.queue->advance(60);
    EXPECT_TRUE(watched.reports.empty());
}

} // namespace
