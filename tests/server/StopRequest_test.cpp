#include "server/StopRequest.h"

#include <gtest/gtest.h>

#include <utility>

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
    const std::pair<int, const char*> signals[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : signals)
        ASSERT_FALSE(blocked(signal)) << name;
    {
        StopRequest stop;
        for (const auto& [signal, name] : signals) {
            EXPECT_TRUE(blocked(signal)) << name;
            ASSERT_EQ(raise(signal), 0);
            EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Signal{name}));
        }
    }
    for (const auto& [signal, name] : signals)
        EXPECT_FALSE(blocked(signal)) << name << ": the mask is put back";
}

TEST(StopRequest, ReportsFailuresInTheOrderRaised) {
    StopRequest stop;
    stop.fail("the RFB listener failed: other(gone)");
    stop.fail("second");
    EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Failure{"the RFB listener failed: other(gone)"}));
    EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Failure{"second"}));
}

} // namespace
