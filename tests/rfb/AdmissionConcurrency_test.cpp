/*
 * Drives the password throttle and the connection slots from eight threads at once, and checks
 * that no failure goes uncounted and no limit is overrun. Each test shares its objects among the
 * threads through onThreads and compares the totals once all of them have ended. A fake clock,
 * advanced by thread 0 alone, lets time pass without waiting.
 */
#include "rfb/AuthThrottle.h"
#include "rfb/HandshakeWatch.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/SourceSlots.h"

#include "FakeClock.h"
#include "TestPeers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace quenmire::rfb;
using TestSupport::FakeClock;
using TestSupport::peer;

constexpr int threadCount = 8;

template <typename Body> void onThreads(Body body) {
    // The threads join when this vector is destroyed, so after the call the results can be read
    // without a lock. Each thread runs its own copy of `body`, whose reference captures still
    // reach the shared objects.
    std::vector<std::jthread> threads;
    for (int index = 0; index < threadCount; ++index)
        threads.emplace_back(body, index);
}

TEST(AdmissionConcurrency, TheThrottleCountsEveryFailureFromEveryThread) {
    FakeClock clock(0);
    AuthThrottle::Policy policy = AuthThrottle::Policy::standard;
    // Eight threads with four sources each make 32, twice this limit, while the loopback source
    // has to keep its count throughout.
    policy.maxSources = 16;
    auto throttle = std::make_shared<AuthThrottle>(policy, clock.function());
    std::mutex linesLock;
    int wrongPasswordLines = 0;
    constexpr int rounds = 400;

    onThreads([&](int index) {
        // Every thread has its own PasswordAttempts, but all name the same peer and throttle, so
        // their failures add up on one source.
        PasswordAttempts shared(peer("127.0.0.1"), throttle, "", [&](const std::string& line) {
            std::lock_guard guard(linesLock);
            if (line.starts_with("wrong password from")) ++wrongPasswordLines;
        });
        // Enough sources of their own to keep the table making room.
        std::vector<ThrottleSource> own;
        // Steps of 16 keep the threads' sources apart: thread 2 uses 0x0A000020 to 0x0A000023.
        for (std::uint32_t i = 0; i < 4; ++i)
            own.push_back(ThrottleSource::ipv4(0x0A000000u + std::uint32_t(index) * 16 + i));
        for (int round = 0; round < rounds; ++round) {
            shared.refusedFor();
            shared.failed();
            const ThrottleSource& mine = own[static_cast<std::size_t>(round) % own.size()];
            throttle->failed(mine);
            throttle->admit(mine);
            // Only the thread's own sources ever succeed, so the loopback count is expected to do
            // nothing but grow.
            if (round % 3 == 0) throttle->succeeded(mine);
            if (index == 0 && round % 50 == 0) clock.advance(1);
        }
    });

    EXPECT_EQ(wrongPasswordLines, threadCount * rounds);
    // Asking for the count is itself one more failure: 8 * 400 + 1 = 3201.
    EXPECT_EQ(throttle->failed(ThrottleSource::ipv4Loopback()).count, threadCount * rounds + 1);
}

TEST(AdmissionConcurrency, SlotsNeverOverfillAndEndEachGivenUpConnectionOnce) {
    FakeClock clock(0);
    SourceSlots slots(16, 4, 10.0, clock.function());
    const std::vector<std::optional<PeerAddress>> peers = {
        peer("192.168.1.1"), peer("192.168.1.2"), peer("192.168.1.3"), peer("2001:db8::1"),
        peer("2001:db8::2"), peer("fe80::1%2"),   std::nullopt,
    };

    struct Connection {
        std::shared_ptr<SourceSlots::Slot> slot;
        std::shared_ptr<std::atomic<int>> ends;
    };
    std::mutex connectionsLock;
    std::vector<Connection> connections;
    std::atomic<int> overfilled = 0;
    std::atomic<int> armed = 0;

    onThreads([&](int index) {
        // Fixed seeds repeat each thread's choices, though not how the threads interleave.
        // minstd_rand treats seed 0 as 1, so without the + 1 threads 0 and 1 would choose alike.
        std::minstd_rand random(static_cast<unsigned>(index) + 1);
        std::vector<std::unique_ptr<HandshakeWatch>> open;
        for (int round = 0; round < 500; ++round) {
            SourceSlots::Admission admission = slots.reserve(peers[random() % peers.size()]);
            // Read while other threads reserve and finish, so the limit has to hold during the run
            // and not just at its end.
            if (slots.heldInAll() > 16) ++overfilled;
            if (auto* admitted = std::get_if<SourceSlots::Admitted>(&admission)) {
                auto ends = std::make_shared<std::atomic<int>>(0);
                // The callback shares ownership of the counter, so it can still run after this
                // round's variables are gone.
                admitted->slot->ends([ends] { ++*ends; });
                {
                    std::lock_guard guard(connectionsLock);
                    connections.push_back({admitted->slot, ends});
                }
                auto watch = std::make_unique<HandshakeWatch>(HandshakeDeadlines::standard, admitted->slot,
                                                              clock.function(), [&](double) { ++armed; });
                watch->begin();
                watch->waiting(HandshakeStep::protocolVersion);
                open.push_back(std::move(watch));
            }
            // Move the open handshakes along: some reach the password, a few
            // prove it, and the oldest finish.
            for (auto& watch : open) {
                switch (random() % 6) {
                case 0:
                    watch->waiting(HandshakeStep::challengeResponse);
                    break;
                case 1:
                    watch->passwordProven();
                    break;
                default:
                    watch->waiting(HandshakeStep::securityType);
                    break;
                }
            }
            // Up to three stay open per thread between rounds, so eight threads can want 24 slots
            // where there are 16.
            if (open.size() > 3) {
                open.front()->answered();
                open.erase(open.begin());
            }
            if (index == 0) clock.advance(0.25);
        }
        for (auto& watch : open)
            watch->answered();
    });

    EXPECT_EQ(overfilled, 0);
    // `connections` still holds every admitted slot here, so a count of 0 cannot come from slots
    // being destroyed; they must have been released before that.
    EXPECT_EQ(slots.heldInAll(), 0);
    EXPECT_GT(armed, 0);
    int givenUp = 0;
    for (const Connection& connection : connections) {
        if (connection.slot->wasGivenUp()) {
            ++givenUp;
            EXPECT_EQ(*connection.ends, 1);
        } else {
            EXPECT_EQ(*connection.ends, 0);
        }
    }
    // The run is meant to exercise giving up; make sure it did.
    EXPECT_GT(givenUp, 0);
}

} // namespace
