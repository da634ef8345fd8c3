/*
 * Checks how wrong passwords from one peer are counted, worded as log lines and turned into a
 * timed block. Attempts objects made through the fixture share one throttle and append to one list
 * of lines, so a test can compare exact text and order across several of them. Tests move the
 * throttle's fake clock by hand to step through a block.
 */
#include "rfb/PasswordAttempts.h"

#include "FakeClock.h"
#include "TestPeers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace quenmire::rfb;
using TestSupport::FakeClock;
using TestSupport::peer;

struct PasswordAttemptsTest : testing::Test {
    FakeClock clock;
    // The clock has to be declared above the throttle: members initialise in declaration order,
    // and this initialiser takes the clock's function.
    std::shared_ptr<AuthThrottle> throttle =
        std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard, clock.function());
    std::vector<std::string> lines;

    PasswordAttempts attempts(std::optional<PeerAddress> from, std::string channel = "") {
        // The report captures this, so the returned object must not outlive the fixture.
        return PasswordAttempts(std::move(from), throttle, std::move(channel),
                                [this](const std::string& line) { lines.push_back(line); });
    }
};

TEST_F(PasswordAttemptsTest, NamesThePeerAndTheSourceItIsCountedAs) {
    struct Case {
        std::optional<PeerAddress> peer;
        const char* who;
    };
    // The suffix appears only where the counted source is wider than the address: a plain IPv4
    // address counts as itself, while loopback and IPv6 peers are grouped by network.
    const Case cases[] = {
        {std::nullopt, "an unknown address"},
        {peer("192.168.1.20"), "192.168.1.20"},
        {peer("127.0.0.5"), "127.0.0.5 (counted as 127.0.0.0/8)"},
        {peer("fe80::1%4"), "fe80::1%4 (counted as fe80::/64%4)"},
        {peer("2001:db8::7"), "2001:db8::7 (counted as 2001:db8::/64)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attempts(c.peer).who(), c.who);
    EXPECT_EQ(attempts(std::nullopt).source(), ThrottleSource::unknown());
}

TEST_F(PasswordAttemptsTest, LogsEachWrongPasswordAndTheFirstRefusalOfABlock) {
    PasswordAttempts rfb = attempts(peer("192.168.1.20"));
    EXPECT_EQ(rfb.refusedFor(), std::nullopt);
    for (int i = 0; i < 6; ++i)
        rfb.failed();
    EXPECT_EQ(rfb.refusedFor(), "2 seconds");
    // 1.5 seconds remain, still worded as 2. The repeated refusal adds no line, so the expected
    // list ends with a single one.
    clock.advance(0.5);
    EXPECT_EQ(rfb.refusedFor(), "2 seconds");

    const std::vector<std::string> expected = {
        "wrong password from 192.168.1.20",
        "wrong password from 192.168.1.20 (2 in a row)",
        "wrong password from 192.168.1.20 (3 in a row)",
        "wrong password from 192.168.1.20 (4 in a row)",
        "wrong password from 192.168.1.20 (5 in a row)",
        "wrong password from 192.168.1.20 (6 in a row); it may not try again for 2 seconds",
        "refused 192.168.1.20 before any password: too many wrong passwords; it may try again in 2 seconds",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PasswordAttemptsTest, EveryChannelCountsAgainstTheOneThrottle) {
    PasswordAttempts rfb = attempts(peer("127.0.0.1"));
    PasswordAttempts fileDrop = attempts(peer("127.0.0.2"), "file transfer: ");
    for (int i = 0; i < 5; ++i)
        rfb.failed();
    lines.clear();

    fileDrop.failed();
    ASSERT_EQ(fileDrop.refusedFor(), "2 seconds");
    // This channel is blocked too but logs nothing, since the block's one refusal line was already
    // written through fileDrop.
    EXPECT_EQ(rfb.refusedFor(), "2 seconds");
    const std::vector<std::string> expected = {
        "file transfer: wrong password from 127.0.0.2 (counted as 127.0.0.0/8) (6 in a row); it may not try "
        "again "
        "for 2 seconds",
        "file transfer: refused 127.0.0.2 (counted as 127.0.0.0/8) before any password: too many wrong "
        "passwords; "
        "it may try again in 2 seconds",
    };
    EXPECT_EQ(lines, expected);

    // A right password, told to the throttle directly, clears the count for both.
    clock.advance(2);
    rfb.throttle()->succeeded(rfb.source());
    lines.clear();
    fileDrop.failed();
    EXPECT_EQ(lines, std::vector<std::string>{
                         "file transfer: wrong password from 127.0.0.2 (counted as 127.0.0.0/8)"});
}

TEST_F(PasswordAttemptsTest, WithoutAReportTheLinesGoNowhere) {
    // A null report must not switch the counting off: the block still comes at the sixth failure.
    PasswordAttempts quiet(peer("10.0.0.1"), throttle, "", nullptr);
    for (int i = 0; i < 6; ++i)
        quiet.failed();
    EXPECT_EQ(quiet.refusedFor(), "2 seconds");
}

} // namespace
