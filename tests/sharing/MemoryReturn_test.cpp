/*
 * Checks when ended sessions lead to a trim, with a fake clock and a hand-driven queue in place of
 * real waiting. Sessions are reported to the MemoryReturn, the queue is advanced, and the counters
 * that the injected calls share with the test are read back.
 */
#include "sharing/MemoryReturn.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quenmire::sharing;

using quenmire::sharing::MemoryReturn;
using TestSupport::FakeClock;
using TestSupport::ManualQueue;

namespace {

struct Counted {
    std::shared_ptr<std::vector<int>> bounds = std::make_shared<std::vector<int>>();
    std::shared_ptr<int> trims = std::make_shared<int>(0);

    // The lambdas copy the shared pointers, so the counts stay readable and valid however long the
    // queue or the MemoryReturn keeps the calls.
    MemoryReturn::Calls calls() const {
        return MemoryReturn::Calls{
            .boundArenas = [bounds = bounds](int arenas) { bounds->push_back(arenas); },
            .trim = [trims = trims] { ++*trims; }};
    }
};

} // namespace

TEST(MemoryReturn, BoundsTheArenasAtTheStart) {
    Counted counted;
    MemoryReturn::boundArenas(counted.calls());
    EXPECT_EQ(*counted.bounds, std::vector<int>{MemoryReturn::arenaLimit});
}

TEST(MemoryReturn, TrimsOncePerPauseAfterSessionsEnd) {
    FakeClock clock;
    auto queue = std::make_shared<ManualQueue>(clock);
    Counted counted;
    auto memory = MemoryReturn::make(queue, 2.0, counted.calls());

    queue->advance(10);
    EXPECT_EQ(*counted.trims, 0) << "nothing ended, nothing trimmed";

    for (int i = 0; i < 100; ++i)
        memory->sessionEnded();
    // With a pause of 2.0 the burst's trim is not yet due at 1.9; the further 0.1 reaches it.
    queue->advance(1.9);
    EXPECT_EQ(*counted.trims, 0);
    queue->advance(0.1);
    EXPECT_EQ(*counted.trims, 1) << "a burst of ends is one trim";

    // An end after the trim brings the next one, a pause later.
    memory->sessionEnded();
    queue->advance(2);
    EXPECT_EQ(*counted.trims, 2);
    queue->advance(10);
    EXPECT_EQ(*counted.trims, 2);
    // Making a MemoryReturn and trimming never bounds the arenas; that takes the separate static
    // call.
    EXPECT_TRUE(counted.bounds->empty());
}

TEST(MemoryReturn, ATrimDueAfterItsOwnerWentDoesNothing) {
    FakeClock clock;
    auto queue = std::make_shared<ManualQueue>(clock);
    Counted counted;
    auto memory = MemoryReturn::make(queue, 1.0, counted.calls());
    memory->sessionEnded();
    // The trim is already queued here, so the queued work must cope with its owner being gone.
    memory.reset();
    queue->advance(1);
    EXPECT_EQ(*counted.trims, 0);
}
