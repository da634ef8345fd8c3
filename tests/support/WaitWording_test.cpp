/*
 * Checks how a wait in seconds is worded: rounded up, never less than one second, and in whole
 * minutes once it comes to sixty seconds.
 */
#include "support/WaitWording.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quenmire::support;

TEST(WaitWording, RoundsUpAndWordsSecondsThenMinutes) {
    struct Case {
        double seconds;
        const char* expected;
    };
    // 59.5 rounds up to 60 seconds, which already reads as a minute; 61 runs into a second minute.
    const Case cases[] = {
        {-5, "1 second"},
        {0, "1 second"},
        {0.2, "1 second"},
        {1, "1 second"},
        {1.01, "2 seconds"},
        {2, "2 seconds"},
        {59, "59 seconds"},
        {59.5, "1 minute"},
        {60, "1 minute"},
        {61, "2 minutes"},
        {120, "2 minutes"},
        {3600, "60 minutes"},
        {std::numeric_limits<double>::quiet_NaN(), "1 second"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quenmire::support::describeWait(c.seconds), c.expected) << c.seconds;
    }
}
