/*
 * Checks that a failure raised on one thread reaches a wait on another, whichever of the two calls
 * comes first.
 */
#include "server/StopRequest.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quenmire::server;

namespace {

using quenmire::server::StopRequest;

TEST(StopRequestConcurrency, WakesTheWaitingThreadWithAFailureFromAnother) {
    StopRequest stop;
    std::jthread failing([&stop] { stop.fail("the RFB listener failed: other(gone)"); });
    EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Failure{"the RFB listener failed: other(gone)"}));
}

} // namespace
