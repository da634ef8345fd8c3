#include "server/StopRequest.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace quenmire::server;

namespace {

using quenmire::server::StopRequest;

bool blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// raise() sends to this thread alone, which holds the signal blocked while
// the request exists, so nothing but the signalfd ever sees it.
TEST(StopRequest, TakesTheStopSignalsThroughItsDescriptor) {
    ASSERT_FALSE(blocked(SIGTERM));
    {
        StopRequest stop;
        EXPECT_TRUE(blocked(SIGTERM));
        EXPECT_TRUE(blocked(SIGINT));
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Signal{"SIGTERM"}));
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Signal{"SIGINT"}));
    }
    EXPECT_FALSE(blocked(SIGTERM)) << "the mask is put back";
    EXPECT_FALSE(blocked(SIGINT));
}

TEST(StopRequest, ReportsFailuresInTheOrderRaised) {
    StopRequest stop;
    stop.fail("the RFB listener failed: other(gone)");
    stop.fail("second");
    EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Failure{"the RFB listener failed: other(gone)"}));
    EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Failure{"second"}));
}

} // namespace
