/*
 * Checks how long a handshake may wait at each step and what it tells the slot it occupies. The
 * watch asks for a timeout through a callback, which here merely records the seconds, so no timer
 * fires and the fake clock decides the elapsed time. begin() starts the limit for the whole
 * handshake, and each waiting() asks for the shorter of the step's own limit and what is left of
 * the whole. The slot tests then follow one slot from a silent connection to its successor.
 */
#include "rfb/HandshakeWatch.h"

#include "FakeClock.h"
#include "TestPeers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace quenmire::rfb;
using TestSupport::FakeClock;
using TestSupport::peer;

struct HandshakeWatchTest : testing::Test {
    FakeClock clock{1000};
    std::vector<double> armed;

    HandshakeWatch::Arm arm() {
        return [this](double seconds) { armed.push_back(seconds); };
    }
};

TEST_F(HandshakeWatchTest, StepsNeverRunPastTheWholeHandshake) {
    using Step = HandshakeStep;
    struct Case {
        double elapsed;
        Step step;
        double seconds;
    };
    // At 20 seconds the password step could have 120, but 120 - 20 = 100 are left of the whole; at
    // 115 each step gets at most 5. Past the end the result stays at 0 and does not turn negative.
    const Case cases[] = {
        {0, Step::protocolVersion, 10},     {0, Step::securityType, 10},
        {0, Step::challengeResponse, 120},  {0, Step::clientInit, 10},
        {20, Step::challengeResponse, 100}, {115, Step::challengeResponse, 5},
        {115, Step::clientInit, 5},         {119.5, Step::securityType, 0.5},
        {120, Step::clientInit, 0},         {200, Step::challengeResponse, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << description(c.step) << " after " << c.elapsed << " s");
        clock.set(1000);
        armed.clear();
        HandshakeWatch watch(HandshakeDeadlines::standard, nullptr, clock.function(), arm());
        watch.begin();
        clock.advance(c.elapsed);
        watch.waiting(c.step);
        // The leading 120 is what begin() armed for the whole handshake.
        EXPECT_EQ(armed, (std::vector<double>{120, c.seconds}));
    }
}

TEST_F(HandshakeWatchTest, WithoutBeginTheWholeCountsFromTheFirstStep) {
    // The whole starts at the first waiting(), 50 seconds after construction. Forty seconds later
    // 90 - 40 = 50 are left, less than the 60 for a password. Counted from construction, nothing
    // would be left.
    HandshakeWatch watch(HandshakeDeadlines{.step = 3, .password = 60, .whole = 90}, nullptr,
                         clock.function(), arm());
    clock.advance(50);
    watch.waiting(HandshakeStep::protocolVersion);
    clock.advance(40);
    watch.waiting(HandshakeStep::challengeResponse);
    // Without a slot the rest does nothing.
    watch.passwordProven();
    watch.answered();
    EXPECT_EQ(armed, (std::vector<double>{3, 50}));
}

TEST_F(HandshakeWatchTest, TellsTheSlotWhatItWaitsForUntilAnswered) {
    SourceSlots slots(1, 4, 10.0, clock.function());
    auto slotOf = [](const SourceSlots::Admission& admission) {
        return std::get<SourceSlots::Admitted>(admission).slot;
    };

    HandshakeWatch watch(HandshakeDeadlines::standard, slotOf(slots.reserve(peer("10.0.0.1"))),
                         clock.function(), arm());
    watch.begin();
    watch.waiting(HandshakeStep::challengeResponse);
    clock.advance(4);
    // The second peer gets in by displacing the first, which has been silent for 4 seconds; the
    // admission carries what the first was waiting for.
    auto next = slots.reserve(peer("10.0.0.2"));
    const auto& gaveUp = std::get<SourceSlots::Admitted>(next).gaveUp;
    ASSERT_TRUE(gaveUp);
    EXPECT_EQ(gaveUp->waitingFor, "its password");
    EXPECT_TRUE(gaveUp->personMayAnswer);
    EXPECT_EQ(gaveUp->silentFor, 4);

    // A proven connection is never given up; an answered one frees its slot.
    HandshakeWatch proven(HandshakeDeadlines::standard, std::get<SourceSlots::Admitted>(next).slot,
                          clock.function(), arm());
    proven.begin();
    proven.passwordProven();
    EXPECT_TRUE(std::holds_alternative<SourceSlots::Refused>(slots.reserve(peer("10.0.0.3"))));
    proven.answered();
    EXPECT_EQ(slots.heldInAll(), 0);

    // Further steps still arm, but leave the released slot alone.
    armed.clear();
    // The connection has answered, yet the step still gets its 10 seconds.
    proven.waiting(HandshakeStep::clientInit);
    EXPECT_EQ(armed, (std::vector<double>{10}));
    EXPECT_EQ(slots.heldInAll(), 0);
}

TEST(HandshakeStep, WordsEachStepForTheLog) {
    EXPECT_EQ(description(HandshakeStep::protocolVersion), "its version");
    EXPECT_EQ(description(HandshakeStep::securityType), "its choice of security");
    EXPECT_EQ(description(HandshakeStep::challengeResponse), "its password");
    EXPECT_EQ(description(HandshakeStep::clientInit), "the start of its session");
    EXPECT_TRUE(personMayAnswer(HandshakeStep::challengeResponse));
    EXPECT_FALSE(personMayAnswer(HandshakeStep::clientInit));
}

} // namespace
