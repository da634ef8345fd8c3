#include "rfb/AuthThrottle.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quenmire::rfb;
using TestSupport::FakeClock;

const ThrottleSource alice = ThrottleSource::ipv4(0xC0A80107);
const ThrottleSource bob = ThrottleSource::ipv4(0xC0A80108);
const ThrottleSource carol = ThrottleSource::ipv4(0xC0A80109);
const ThrottleSource dave = ThrottleSource::ipv4(0xC0A8010A);

AuthThrottle::Admission refused(double wait, bool report) {
    return AuthThrottle::Refused{.wait = wait, .report = report};
}

TEST(AuthThrottle, DelaysDoubleFromTheBaseAfterTheAllowanceUpToTheCap) {
    const AuthThrottle::Policy& standard = AuthThrottle::Policy::standard;
    struct Case {
        int failure;
        double delay;
    };
    const Case cases[] = {
        {0, 0},    {1, 0},    {5, 0},    {6, 2},    {7, 4},     {8, 8},
        {13, 256}, {14, 512}, {15, 600}, {16, 600}, {100, 600}, {std::numeric_limits<int>::max(), 600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(standard.delay(c.failure), c.delay) << "failure " << c.failure;

    AuthThrottle::Policy strict = standard;
    strict.allowance = 0;
    EXPECT_EQ(strict.delay(1), 2);
    EXPECT_EQ(strict.delay(2), 4);
}

TEST(AuthThrottle, BlocksOnlyOnceTheAllowanceIsUsedUp) {
    FakeClock clock;
    AuthThrottle throttle(AuthThrottle::Policy::standard, clock.function());
    for (int count = 1; count <= 5; ++count) {
        EXPECT_EQ(throttle.failed(alice), (AuthThrottle::Failure{.count = count, .wait = 0}));
        EXPECT_EQ(throttle.admit(alice), AuthThrottle::Admission(AuthThrottle::Allowed{}));
    }
    EXPECT_EQ(throttle.failed(alice), (AuthThrottle::Failure{.count = 6, .wait = 2}));

    // Only the first refusal of a block is worth a line.
    EXPECT_EQ(throttle.admit(alice), refused(2, true));
    clock.advance(0.5);
    EXPECT_EQ(throttle.admit(alice), refused(1.5, false));
    // Others are not held back.
    EXPECT_EQ(throttle.admit(bob), AuthThrottle::Admission(AuthThrottle::Allowed{}));
    clock.advance(1.5);
    EXPECT_EQ(throttle.admit(alice), AuthThrottle::Admission(AuthThrottle::Allowed{}));
}

TEST(AuthThrottle, AFailureWhileBlockedLengthensTheBlock) {
    FakeClock clock(0);
    AuthThrottle throttle(AuthThrottle::Policy::standard, clock.function());
    for (int i = 0; i < 6; ++i)
        throttle.failed(alice);
    EXPECT_EQ(throttle.admit(alice), refused(2, true));

    // A connection let in before the block answers wrong at 1 s: its 4 s add
    // on to the end of the block (2 s), not to now.
    clock.set(1);
    EXPECT_EQ(throttle.failed(alice), (AuthThrottle::Failure{.count = 7, .wait = 5}));
    // ... and the next refusal is reported again.
    EXPECT_EQ(throttle.admit(alice), refused(5, true));
}

TEST(AuthThrottle, ARightPasswordClearsTheRecord) {
    FakeClock clock;
    AuthThrottle throttle(AuthThrottle::Policy::standard, clock.function());
    for (int i = 0; i < 4; ++i)
        throttle.failed(alice);
    throttle.succeeded(alice);
    EXPECT_EQ(throttle.failed(alice).count, 1);

    for (int i = 0; i < 6; ++i)
        throttle.failed(bob);
    throttle.succeeded(bob);
    EXPECT_EQ(throttle.admit(bob), AuthThrottle::Admission(AuthThrottle::Allowed{}));
}

TEST(AuthThrottle, ForgetsASourceAQuietPeriodAfterItsLastActivity) {
    FakeClock clock(0);
    AuthThrottle throttle(AuthThrottle::Policy::standard, clock.function());
    for (int i = 0; i < 7; ++i)
        throttle.failed(alice); // blocked until 6
    throttle.failed(bob);       // active until 0

    // The quiet period counts from the end of the block.
    clock.set(86400);
    EXPECT_EQ(throttle.failed(bob).count, 1);
    clock.set(86405.9);
    EXPECT_EQ(throttle.admit(alice), AuthThrottle::Admission(AuthThrottle::Allowed{}));
    EXPECT_EQ(throttle.failed(alice).count, 8);

    // That failure blocked alice until 86413.9.
    clock.set(86414 + 86400);
    EXPECT_EQ(throttle.failed(alice).count, 1);
}

TEST(AuthThrottle, AFullTableForgetsTheLeastRecentlyActiveSource) {
    FakeClock clock(0);
    AuthThrottle::Policy policy = AuthThrottle::Policy::standard;
    policy.maxSources = 3;
    AuthThrottle throttle(policy, clock.function());
    throttle.failed(alice);
    clock.set(1);
    throttle.failed(bob);
    clock.set(2);
    throttle.failed(carol);
    clock.set(3);
    throttle.failed(alice); // alice is now the most recently active

    // Dave needs room: bob, the least recently active, goes.
    clock.set(4);
    EXPECT_EQ(throttle.failed(dave).count, 1);
    EXPECT_EQ(throttle.failed(alice).count, 3);
    EXPECT_EQ(throttle.failed(carol).count, 2);
    EXPECT_EQ(throttle.failed(dave).count, 2);
    // Bob comes back as new, pushing out the least recently active again.
    EXPECT_EQ(throttle.failed(bob).count, 1);
}

TEST(AuthThrottle, WithoutAnAllowanceTheFirstFailureBlocks) {
    FakeClock clock;
    AuthThrottle::Policy policy = AuthThrottle::Policy::standard;
    policy.allowance = 0;
    AuthThrottle throttle(policy, clock.function());
    EXPECT_EQ(throttle.failed(alice), (AuthThrottle::Failure{.count = 1, .wait = 2}));
    EXPECT_EQ(throttle.admit(alice), refused(2, true));
}

} // namespace
