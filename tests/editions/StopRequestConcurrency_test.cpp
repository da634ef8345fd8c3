/*
 * Checks that fail() on one thread ends wait() on another with that failure, whichever of the two
 * calls comes first.
 */
#include "editions/StopRequest.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using RemoteFramebufferServer::StopRequest;

TEST(StopRequestConcurrency, WakesTheWaitingThreadWithAFailureFromAnother) {
    StopRequest stop;
    std::jthread failing([&stop] { stop.fail("the RFB listener failed: other(gone)"); });
    EXPECT_EQ(stop.wait(), StopRequest::Reason(StopRequest::Failure{"the RFB listener failed: other(gone)"}));
}

} // namespace
