/*
 * Checks a table that limits how many connections may hold a handshake slot at once, in all and
 * for one peer. A typical test fills a small table through reserve(), asks for one slot more, and
 * looks at the answer: admitted, perhaps at the cost of another slot that is given up, or refused.
 * What a slot has been told through waiting(), proven(), ends() and release() decides how the
 * table treats it afterwards. Time moves only when a test moves the fake clock, so silences and
 * report intervals are exact.
 */
#include "rfb/SourceSlots.h"

#include "FakeClock.h"
#include "TestPeers.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace quenmire::rfb;
using TestSupport::FakeClock;
using TestSupport::peer;
using Slot = SourceSlots::Slot;

const PeerAddress a = peer("192.168.1.7");
const PeerAddress b = peer("192.168.1.8");
const PeerAddress c = peer("192.168.1.9");
const PeerAddress d = peer("192.168.1.10");
const PeerAddress e = peer("192.168.1.11");

// Throws when the newcomer was refused, so a test stops there instead of going on without a slot.
// The result is a copy because callers pass the temporary from reserve(), and a reference into it
// would dangle.
SourceSlots::Admitted admitted(const SourceSlots::Admission& admission) {
    const auto* result = std::get_if<SourceSlots::Admitted>(&admission);
    if (!result) throw std::logic_error("the newcomer was refused");
    return *result;
}

SourceSlots::Refusal refused(const SourceSlots::Admission& admission) {
    const auto* result = std::get_if<SourceSlots::Refused>(&admission);
    if (!result) throw std::logic_error("the newcomer was admitted");
    return result->refusal;
}

struct SourceSlotsTest : testing::Test {
    FakeClock clock{1000};
};

TEST_F(SourceSlotsTest, GivesUpWithinAFullPeerEvenWhileTheTableHasRoom) {
    // At most 16 slots in all and 4 for one peer, with 10 seconds between reports.
    SourceSlots slots(16, 4, 10.0, clock.function());
    std::vector<std::shared_ptr<Slot>> fromA;
    std::vector<int> ended(4, 0);
    for (int i = 0; i < 4; ++i) {
        fromA.push_back(admitted(slots.reserve(a)).slot);
        fromA.back()->ends([&ended, i] { ++ended[static_cast<std::size_t>(i)]; });
    }
    admitted(slots.reserve(b));

    clock.advance(3);
    SourceSlots::Admitted newest = admitted(slots.reserve(a));
    ASSERT_TRUE(newest.gaveUp);
    // Only 5 of the 16 slots are taken, so it is the peer's own limit that is hit. No slot was
    // told of a step: silence runs from admission, 3 seconds, and waitingFor stays empty.
    EXPECT_EQ(*newest.gaveUp, (SourceSlots::GivenUp{.peer = a,
                                                    .silentFor = 3,
                                                    .waitingFor = std::nullopt,
                                                    .personMayAnswer = false,
                                                    .because = SourceSlots::Pressure::sourceFull,
                                                    .report = true,
                                                    .sinceLastReported = 0}));
    // Among equals, the oldest goes.
    EXPECT_EQ(ended, (std::vector<int>{1, 0, 0, 0}));
    EXPECT_TRUE(fromA[0]->wasGivenUp());
    EXPECT_FALSE(fromA[1]->wasGivenUp());
    EXPECT_EQ(slots.heldBy(a), 4);
    EXPECT_EQ(slots.heldInAll(), 5);
}

// Each case fills a table of four and then admits a fifth peer, which forces one holder out. In
// the first five cases the keys before the named one are tied, so the named key is the first to
// tell the holders apart; the last case sets two keys against each other.
TEST_F(SourceSlotsTest, ChoosesWhomToGiveUpByTheOrderOfItsKeys) {
    struct Holder {
        PeerAddress peer;
        // Seconds after admission at which it began to wait for a step.
        std::optional<double> waitingSince = std::nullopt;
        bool password = false;
    };
    struct Case {
        const char* name;
        std::vector<Holder> holders;
        std::size_t victim;
    };
    // Two addresses that differ only in their last group. They are separate peers but count as one
    // source, which therefore holds two slots in the second case while the other sources hold one.
    const PeerAddress x1 = peer("2001:db8::1");
    const PeerAddress x2 = peer("2001:db8::2");
    // In the third case the first holder has been silent longest, but it is at the password step,
    // so the second goes. In the last case the older of the two at that step goes all the same,
    // because their peer holds two slots.
    const std::vector<Case> cases = {
        {"the peer holding the most", {{b}, {a}, {a}, {c}}, 1},
        {"then the source holding the most", {{b}, {x2}, {x1}, {c}}, 1},
        {"then one not at the password step", {{a, 0, true}, {b, 1}, {c, 2}, {d, 3}}, 1},
        {"then the longest silent", {{a, 3}, {b, 1}, {c, 2}, {d, 4}}, 1},
        {"then the oldest", {{a}, {b}, {c}, {d}}, 0},
        {"the peer's count outranks the password step", {{a, 0, true}, {a, 0, true}, {b}, {c}}, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        clock.set(1000);
        SourceSlots slots(4, 4, 10.0, clock.function());
        std::vector<std::shared_ptr<Slot>> held;
        for (const Holder& holder : testCase.holders)
            held.push_back(admitted(slots.reserve(holder.peer)).slot);
        for (double at = 0; at <= 5; ++at) {
            clock.set(1000 + at);
            for (std::size_t i = 0; i < held.size(); ++i) {
                const Holder& holder = testCase.holders[i];
                // An empty waitingSince equals no number, so such a holder is never told of a step
                // and its silence runs from admission. The times are whole seconds, which makes
                // the exact comparison of doubles reliable.
                if (holder.waitingSince == at) {
                    held[i]->waiting(holder.password ? "its password" : "its version", holder.password);
                }
            }
        }

        // Silence is now 10 seconds less waitingSince: in the fourth case 7, 9, 8 and 6, so the
        // second holder goes.
        clock.set(1010);
        SourceSlots::Admitted newcomer = admitted(slots.reserve(e));
        ASSERT_TRUE(newcomer.gaveUp);
        EXPECT_EQ(newcomer.gaveUp->because, SourceSlots::Pressure::allFull);
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i]->wasGivenUp(), i == testCase.victim) << i;
    }
}

TEST_F(SourceSlotsTest, RefusesOnlyWhenEveryCandidateIsPastItsPassword) {
    SourceSlots perPeer(16, 4, 10.0, clock.function());
    // The returned pointers are dropped at once, yet the slots stay taken, as heldBy() shows
    // below: losing the pointer does not release a slot.
    for (int i = 0; i < 4; ++i)
        admitted(perPeer.reserve(a)).slot->proven();
    EXPECT_EQ(refused(perPeer.reserve(a)), (SourceSlots::Refusal{SourceSlots::Pressure::sourceFull, true}));
    EXPECT_EQ(perPeer.heldBy(a), 4);
    admitted(perPeer.reserve(b));

    SourceSlots small(2, 4, 10.0, clock.function());
    std::shared_ptr<Slot> first = admitted(small.reserve(a)).slot;
    std::shared_ptr<Slot> second = admitted(small.reserve(b)).slot;
    first->proven();
    second->proven();
    EXPECT_EQ(refused(small.reserve(c)), (SourceSlots::Refusal{SourceSlots::Pressure::allFull, true}));

    // One slot not yet past its password is enough to let the newcomer in.
    second->release();
    std::shared_ptr<Slot> third = admitted(small.reserve(c)).slot;
    SourceSlots::Admitted fourth = admitted(small.reserve(d));
    EXPECT_TRUE(fourth.gaveUp);
    EXPECT_TRUE(third->wasGivenUp());
    EXPECT_FALSE(first->wasGivenUp());
}

TEST_F(SourceSlotsTest, GiveUpsAndRefusalsAreReportedOncePerIntervalEach) {
    SourceSlots slots(1, 4, 10.0, clock.function());
    admitted(slots.reserve(a));
    auto reportOf = [](const SourceSlots::Admitted& admission) {
        return std::make_pair(admission.gaveUp->report, admission.gaveUp->sinceLastReported);
    };

    EXPECT_EQ(reportOf(admitted(slots.reserve(b))), std::make_pair(true, 0));
    clock.advance(3);
    EXPECT_EQ(reportOf(admitted(slots.reserve(c))), std::make_pair(false, 0));
    clock.advance(8);
    // 11 seconds after the last reported give-up, so this one is reported and counts the one left
    // unreported at 3 seconds.
    SourceSlots::Admitted last = admitted(slots.reserve(d));
    EXPECT_EQ(reportOf(last), std::make_pair(true, 1));

    // The give-up just reported does not hold back the first refusal.
    last.slot->proven();
    clock.advance(1);
    EXPECT_TRUE(refused(slots.reserve(e)).report);
    // 9 seconds after the reported refusal is too soon, 10 is enough. The unreported one in
    // between does not start the interval anew.
    clock.advance(9);
    EXPECT_FALSE(refused(slots.reserve(e)).report);
    clock.advance(1);
    EXPECT_TRUE(refused(slots.reserve(e)).report);
}

TEST_F(SourceSlotsTest, LinesSayWhatHappened) {
    // The table stays empty: the 16 and 4 in the lines come from its limits, not from slots in
    // use.
    SourceSlots slots(16, 4, 10.0, clock.function());
    using GivenUp = SourceSlots::GivenUp;
    using Pressure = SourceSlots::Pressure;
    struct GiveUpCase {
        GivenUp gaveUp;
        std::optional<PeerAddress> admitting;
        std::optional<std::string> line;
    };
    // Times are rounded up: 0.3 seconds gives 1 second, and 100 seconds gives 2 minutes. A count
    // of 0 leaves out the tail about further give-ups, and a give-up not to be reported has no
    // line.
    const GiveUpCase giveUps[] = {
        {{a, 9, "its password", true, Pressure::allFull, true, 3},
         c,
         "all 16 handshake slots are taken; letting 192.168.1.9 in by giving up a connection from "
         "192.168.1.7, "
         "silent for 9 seconds, waiting for its password; 3 more given up since the last such line"},
        {{std::nullopt, 100, "its version", false, Pressure::allFull, true, 0},
         std::nullopt,
         "all 16 handshake slots are taken; letting an unknown address in by giving up a connection from an "
         "unknown address, silent for 2 minutes, waiting for its version"},
        {{a, 0.3, std::nullopt, false, Pressure::sourceFull, true, 0},
         a,
         "too many connections at once from 192.168.1.7 (4 in the handshake); letting its newest in by "
         "giving up "
         "its connection silent for 1 second"},
        {{a, 9, "its password", true, Pressure::allFull, false, 0}, c, std::nullopt},
    };
    for (const GiveUpCase& giveUp : giveUps) {
        EXPECT_EQ(slots.handshakeLine(giveUp.gaveUp, giveUp.admitting), giveUp.line);
    }

    struct RefusalCase {
        SourceSlots::Refusal refusal;
        std::optional<PeerAddress> peer;
        std::optional<std::string> line;
    };
    const RefusalCase refusals[] = {
        {{Pressure::allFull, true},
         a,
         "all 16 handshake slots are taken, each by a connection past its password; turning connections away "
         "until one finishes"},
        {{Pressure::sourceFull, true},
         a,
         "too many connections at once from 192.168.1.7 (4 in the handshake, each past its password); "
         "turning "
         "more away until one finishes"},
        {{Pressure::sourceFull, true},
         std::nullopt,
         "too many connections at once from an unknown address (4 in the handshake, each past its password); "
         "turning more away until one finishes"},
        {{Pressure::allFull, false}, a, std::nullopt},
    };
    for (const RefusalCase& refusal : refusals) {
        EXPECT_EQ(slots.handshakeLine(refusal.refusal, refusal.peer), refusal.line);
    }
}

TEST_F(SourceSlotsTest, SilenceCountsFromTheLastStepAndRoundsUp) {
    SourceSlots slots(1, 4, 10.0, clock.function());
    std::shared_ptr<Slot> slot = admitted(slots.reserve(a)).slot;
    clock.advance(5);
    // Starts the silence anew. Counted from admission it would be 5.3 seconds and read as 6.
    slot->waiting("its version", false);
    clock.advance(0.3);
    SourceSlots::Admitted newcomer = admitted(slots.reserve(b));
    ASSERT_TRUE(newcomer.gaveUp);
    EXPECT_EQ(SourceSlots::detail(*newcomer.gaveUp), "silent for 1 second, waiting for its version");
}

TEST_F(SourceSlotsTest, EndActionsRunOnceAndOnlyForGivenUpSlots) {
    SourceSlots slots(1, 4, 10.0, clock.function());
    int replacedRuns = 0, latestRuns = 0, lateRuns = 0, releasedRuns = 0;

    std::shared_ptr<Slot> first = admitted(slots.reserve(a)).slot;
    first->ends([&] { ++replacedRuns; });
    // Replaces the first action instead of joining it, so one runs at the give-up.
    first->ends([&] { ++latestRuns; });
    std::shared_ptr<Slot> second = admitted(slots.reserve(b)).slot;
    EXPECT_EQ(replacedRuns, 0);
    EXPECT_EQ(latestRuns, 1);

    // Attached after the give-up: runs at once.
    admitted(slots.reserve(c));
    EXPECT_TRUE(second->wasGivenUp());
    second->ends([&] { ++lateRuns; });
    EXPECT_EQ(lateRuns, 1);

    // A released slot's action never runs, and it no longer counts.
    std::shared_ptr<Slot> third = admitted(slots.reserve(d)).slot;
    third->ends([&] { ++releasedRuns; });
    third->release();
    // Releasing twice is allowed, and later calls on the slot change nothing: the action is not
    // run and waiting() does not bring it back into the table.
    third->release();
    third->ends([&] { ++releasedRuns; });
    third->waiting("its password", true);
    EXPECT_EQ(slots.heldInAll(), 0);
    EXPECT_FALSE(admitted(slots.reserve(e)).gaveUp);
    EXPECT_EQ(releasedRuns, 0);
    EXPECT_FALSE(third->wasGivenUp());
}

TEST_F(SourceSlotsTest, ConnectionsWithoutAnAddressCountAsOnePeer) {
    SourceSlots slots(16, 4, 10.0, clock.function());
    for (int i = 0; i < 4; ++i)
        admitted(slots.reserve(std::nullopt));
    EXPECT_EQ(slots.heldBy(std::nullopt), 4);
    SourceSlots::Admitted fifth = admitted(slots.reserve(std::nullopt));
    ASSERT_TRUE(fifth.gaveUp);
    EXPECT_EQ(fifth.gaveUp->because, SourceSlots::Pressure::sourceFull);
    EXPECT_EQ(fifth.slot->source(), ThrottleSource::unknown());
    EXPECT_EQ(slots.heldBy(std::nullopt), 4);
    EXPECT_EQ(slots.heldBy(a), 0);
}

TEST_F(SourceSlotsTest, SlotsOutliveTheirTableAsReleased) {
    std::shared_ptr<Slot> slot;
    int runs = 0;
    {
        SourceSlots slots(16, 4, 10.0, clock.function());
        slot = admitted(slots.reserve(a)).slot;
        slot->ends([&] { ++runs; });
    }
    // The table is gone, but the test still holds the slot. Its calls must then do nothing:
    // neither the action attached before nor the one attached afterwards runs.
    slot->waiting("its password", true);
    slot->release();
    slot->ends([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(slot->wasGivenUp());
}

} // namespace
