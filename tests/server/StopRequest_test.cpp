#include "server/StopRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <variant>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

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

namespace {

// The run's stop, as the server makes it: the first signal asks for it, and
// a second one while it is under way (the main thread blocked) ends the
// process as that signal's own action would.
[[noreturn]] void stopAndSignalAgain(int first, int second) {
    StopRequest stop;
    kill(getpid(), first);
    if (!std::holds_alternative<StopRequest::Signal>(stop.wait())) _exit(2);
    stop.endAtOnceOnAnotherSignal();
    kill(getpid(), second);
    // A stop that waits on something that never comes.
    int never[2];
    if (pipe(never) == 0) {
        pollfd wait{never[0], POLLIN, 0};
        poll(&wait, 1, 10000);
    }
    _exit(3);
}

} // namespace

TEST(StopRequest, ASecondSignalDuringTheStopEndsTheProcessAsThatSignalDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int second : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(stopAndSignalAgain(SIGTERM, second), testing::KilledBySignal(second), "")
            << sigabbrev_np(second);
    }
}
