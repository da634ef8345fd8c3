/*
 * Drives a bounded queue of update messages from the posting side, the taking side and the side
 * that ends or closes it. Calls that block run on a Background thread. The test polls hasWaiter()
 * or hasPosterWaitingForRoom() until that thread is parked, acts on the queue, and then asks
 * finished() whether the call returned. Time-outs go to a ManualQueue on a fake clock, so they
 * come due when a test moves time. The last test drops this staging and lets free-running threads
 * meet in one queue.
 */
#include "rfb/UpdateQueue.h"

#include "FakeClock.h"
#include "ManualQueue.h"
#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

using namespace quenmire::support;
using namespace quenmire::rfb;
using TestSupport::FakeClock;
using TestSupport::ManualQueue;

namespace quenmire::rfb {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// UpdateMessage, outside the unnamed one below.
void PrintTo(const UpdateMessage& message, std::ostream* out) {
    *out << message.description();
}
} // namespace quenmire::rfb

namespace {

UpdateMessage incremental() {
    return UpdateMessage::request(true);
}
UpdateMessage full() {
    return UpdateMessage::request(false);
}
// Varies one field of the standard format, so that two format messages in a test differ by
// bitsPerPixel alone.
UpdateMessage format(std::uint8_t bitsPerPixel) {
    PixelFormat f = PixelFormat::standard;
    f.bitsPerPixel = bitsPerPixel;
    return UpdateMessage::pixelFormat(f);
}
UpdateMessage encodings(bool hextile) {
    return UpdateMessage::encodings(Encodings{.hextile = hextile});
}

// Blocks until `condition` holds; the other thread is known to be on its
// way there, so this only yields the processor meanwhile. A waiter shows
// before its time-out is scheduled, so tests that move time wait for both.
template <typename Condition> void until(Condition condition) {
    while (!condition())
        std::this_thread::yield();
}

// Runs `job` on a thread of its own; `finished()` joins it.
class Background {
  public:
    // std::launch::async forces a thread. Under the default policy the job could be deferred, and
    // wait_for() would then report that instead of running it.
    template <typename Job>
    explicit Background(Job job) : done_(std::async(std::launch::async, std::move(job))) {}
    // True when the job ended within a generous bound; a hang fails the test
    // instead of blocking it for ever.
    bool finished() { return done_.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }

  private:
    // A future from std::async waits for its job when destroyed, so locals that a job captures by
    // reference must be declared before the Background.
    std::future<void> done_;
};

class UpdateQueueConcurrency : public ::testing::Test {
  protected:
    // Members are built in the order written: the time-out queue takes the clock and the update
    // queue takes the time-out queue, so these lines cannot be swapped.
    FakeClock clock;
    std::shared_ptr<ManualQueue> timeouts = std::make_shared<ManualQueue>(clock);
    std::shared_ptr<UpdateQueue> queue = UpdateQueue::make(timeouts);
};

// `posted` goes into an empty queue from left to right; `queued` is the whole content expected
// afterwards, head first.
struct MergeCase {
    const char* name;
    std::vector<UpdateMessage> posted;
    std::vector<UpdateMessage> queued;
};

TEST_F(UpdateQueueConcurrency, RepeatsMergeAgainstTheTail) {
    const MergeCase cases[] = {
        {"three incremental requests are one",
         {incremental(), incremental(), incremental()},
         {incremental()}},
        {"a full request replaces an incremental one", {incremental(), full()}, {full()}},
        {"an incremental request adds nothing to a full one", {full(), incremental()}, {full()}},
        {"two full requests are one", {full(), full()}, {full()}},
        {"the newer pixel format wins", {format(16), format(8)}, {format(8)}},
        {"the newer encoding list wins", {encodings(true), encodings(false)}, {encodings(false)}},
        {"only the tail is compared",
         {encodings(true), incremental(), encodings(false)},
         {encodings(true), incremental(), encodings(false)}},
        {"a request after a format is kept",
         {incremental(), format(16), incremental()},
         {incremental(), format(16), incremental()}},
    };
    for (const auto& c : cases) {
        // A queue per case, because a message left by the case before would be the tail that the
        // first post is compared with.
        auto q = UpdateQueue::make(timeouts);
        for (const auto& message : c.posted)
            q->post(message);
        EXPECT_EQ(q->queued(), c.queued) << c.name;
    }
}

TEST_F(UpdateQueueConcurrency, AFullQueueHoldsThePosterUntilThereIsRoom) {
    // Two kinds take turns so that no post can merge with the tail: 32 rounds leave 64 entries,
    // which the assertion below ties to the capacity.
    for (int i = 0; i < 32; ++i) {
        queue->post(format(32));
        queue->post(incremental());
    }
    ASSERT_EQ(queue->queued().size(), UpdateQueue::capacity);

    // A repeat of the tail merges without waiting, full or not.
    queue->post(incremental());
    EXPECT_EQ(queue->queued().size(), UpdateQueue::capacity);

    // The tail is an incremental request, so an encoding list cannot merge with it and has to wait
    // for a free place.
    Background poster([&] { queue->post(encodings(true)); });
    until([&] { return queue->hasPosterWaitingForRoom(); });
    EXPECT_EQ(queue->queued().size(), UpdateQueue::capacity);

    // Taking the head leaves 63 entries; the held post then fills the place, so the size is back
    // at 64 with the encoding list last.
    auto head = queue->next();
    EXPECT_EQ(std::get<UpdateMessage>(head), format(32));
    ASSERT_TRUE(poster.finished());
    auto queued = queue->queued();
    ASSERT_EQ(queued.size(), UpdateQueue::capacity);
    EXPECT_EQ(queued.back(), encodings(true));
    EXPECT_FALSE(queue->hasPosterWaitingForRoom());
}

TEST_F(UpdateQueueConcurrency, RoomIsGivenBackByTakingAnIncrementalRequestAhead) {
    // The other way round from the test above: the head must be an incremental request for ahead()
    // to take, and the tail a format, so that the extra request cannot merge.
    for (int i = 0; i < 32; ++i) {
        queue->post(incremental());
        queue->post(format(32));
    }
    Background poster([&] { queue->post(incremental()); });
    until([&] { return queue->hasPosterWaitingForRoom(); });

    // ahead() removes an incremental request it finds at the head, and that alone has to release
    // the poster, as next() is not called here.
    EXPECT_EQ(queue->ahead(), UpdateQueue::Ahead::incrementalRequest);
    ASSERT_TRUE(poster.finished());
    EXPECT_EQ(queue->queued().back(), incremental());
}

TEST_F(UpdateQueueConcurrency, ClosingLetsABlockedPosterGoAndDropsLaterPosts) {
    for (int i = 0; i < 32; ++i) {
        queue->post(format(32));
        queue->post(incremental());
    }
    Background poster([&] { queue->post(encodings(true)); });
    until([&] { return queue->hasPosterWaitingForRoom(); });

    queue->close();
    ASSERT_TRUE(poster.finished());
    // The released post must not append its message: the size is still 64 and the tail is still
    // the request from the loop.
    EXPECT_EQ(queue->queued().size(), UpdateQueue::capacity);
    EXPECT_EQ(queue->queued().back(), incremental());

    // This queue has room, so the dropped message can only be due to the closing.
    auto fresh = UpdateQueue::make(timeouts);
    fresh->close();
    fresh->post(full());
    EXPECT_TRUE(fresh->queued().empty());
}

TEST_F(UpdateQueueConcurrency, NextAndAheadReportTheHeadAndTheEnd) {
    // An empty queue answers "nothing" while more may come; "drained" needs both end() and an
    // empty queue, as the last lines of this test show.
    EXPECT_TRUE(std::holds_alternative<UpdateQueue::Nothing>(queue->next()));
    EXPECT_EQ(queue->ahead(), UpdateQueue::Ahead::nothing);

    queue->post(incremental());
    queue->post(format(16));
    // The first call takes the incremental request. The second meets a format, reports it and
    // leaves it in place, so format(16) is all that remains.
    EXPECT_EQ(queue->ahead(), UpdateQueue::Ahead::incrementalRequest);
    EXPECT_EQ(queue->ahead(), UpdateQueue::Ahead::another);
    EXPECT_EQ(queue->queued(), std::vector{format(16)});

    queue->post(full());
    EXPECT_EQ(queue->ahead(), UpdateQueue::Ahead::another);
    queue->end(std::make_exception_ptr(std::runtime_error("gone")));
    // What was queued before the end still comes out, in order.
    EXPECT_EQ(std::get<UpdateMessage>(queue->next()), format(16));
    EXPECT_EQ(std::get<UpdateMessage>(queue->next()), full());
    EXPECT_TRUE(std::holds_alternative<UpdateQueue::Drained>(queue->next()));
    EXPECT_EQ(queue->ahead(), UpdateQueue::Ahead::drained);
}

TEST_F(UpdateQueueConcurrency, TheFirstEndingIsKeptAndEndedWaitsReturnAtOnce) {
    queue->end(std::make_exception_ptr(std::runtime_error("first")));
    queue->end(std::make_exception_ptr(std::runtime_error("second")));
    try {
        // Rethrowing is how the text inside an exception_ptr is reached; the pointer must not be
        // null, which holds as both calls to end() passed a real exception.
        std::rethrow_exception(queue->takeEnding());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    // These waits run on the test's own thread, so one that blocked would hang the test. The
    // pending count then shows that the timed wait left no time-out behind.
    queue->wait(std::nullopt);
    queue->wait(5.0);
    EXPECT_EQ(timeouts->pending(), 0u);
}

TEST_F(UpdateQueueConcurrency, ARingWithNobodyWaitingIsKeptForTheNextWaitOnly) {
    queue->ring();
    queue->wait(std::nullopt); // returns at once, consuming the mark

    // hasWaiter() turning true is the proof that the mark is used up: with a mark left, this wait
    // would return at once instead of parking.
    Background waiter([&] { queue->wait(std::nullopt); });
    until([&] { return queue->hasWaiter(); });
    queue->ring();
    ASSERT_TRUE(waiter.finished());

    // The ring woke a waiter, so it left no mark behind.
    Background next([&] { queue->wait(std::nullopt); });
    until([&] { return queue->hasWaiter(); });
    queue->post(full());
    ASSERT_TRUE(next.finished());
}

TEST_F(UpdateQueueConcurrency, ATimedWaitEndsWhenItsTimeIsUp) {
    Background waiter([&] { queue->wait(0.05); });
    until([&] { return queue->hasWaiter() && timeouts->pending() == 1; });
    // One millisecond short of the 0.05 seconds the waiter must still be parked; the next advance
    // reaches the limit.
    timeouts->advance(0.049);
    EXPECT_TRUE(queue->hasWaiter());
    timeouts->advance(0.001);
    // Checked without polling, so the due time-out has to release the waiter before advance()
    // returns.
    EXPECT_FALSE(queue->hasWaiter());
    ASSERT_TRUE(waiter.finished());
}

TEST_F(UpdateQueueConcurrency, NegativeAndNotANumberTimeOutsCountAsZero) {
    // NaN compares false with every number, so a plain test for "less than zero" would let it
    // through; hence a case of its own.
    for (double timeout : {-1.0, std::nan("")}) {
        Background waiter([&] { queue->wait(timeout); });
        until([&] { return queue->hasWaiter() && timeouts->pending() == 1; });
        // The clock has not moved, so a time-out is due here only if its delay was taken as zero.
        timeouts->runDue();
        ASSERT_TRUE(waiter.finished()) << timeout;
    }
}

TEST_F(UpdateQueueConcurrency, AStaleTimeOutDoesNotCutTheNextWaitShort) {
    std::atomic<bool> secondWait = false;
    Background loop([&] {
        queue->wait(0.1);
        // Takes the message that ended the first wait, so that the second wait begins with an
        // empty queue.
        queue->next();
        secondWait = true;
        queue->wait(1.0);
    });
    until([&] { return queue->hasWaiter(); });
    queue->post(full()); // wakes the first wait long before its time
    // All three are needed: the flag is set just before the second wait begins, a waiter could
    // still be the first one, and two delays mean that both waits have scheduled theirs.
    until([&] { return secondWait && queue->hasWaiter() && timeouts->delays().size() == 2; });

    // The clock now reads 0.1, the first limit, while the second wait runs until 1.0; the 0.9
    // added below gets it there.
    timeouts->advance(0.1); // the first wait's time-out comes due
    EXPECT_TRUE(queue->hasWaiter());
    timeouts->advance(0.9);
    EXPECT_FALSE(queue->hasWaiter());
    ASSERT_TRUE(loop.finished());
}

TEST_F(UpdateQueueConcurrency, AWaitWokenEarlyWithdrawsItsTimeOut) {
    struct Wake {
        const char* name;
        std::function<void(UpdateQueue&)> wake;
    };
    const Wake wakes[] = {
        {"a ring", [](UpdateQueue& q) { q.ring(); }},
        {"a post", [](UpdateQueue& q) { q.post(full()); }},
        {"the reader's end", [](UpdateQueue& q) { q.end(nullptr); }},
    };
    for (const Wake& wake : wakes) {
        auto shortLived = UpdateQueue::make(timeouts);
        // The cases share one time-out queue and its list of delays grows, so each case looks for
        // one more than it started with.
        const std::size_t queuedBefore = timeouts->delays().size();
        // Fake time stands still here, so the 60 seconds never pass and only the wake can end the
        // wait.
        Background waiter([shortLived] { shortLived->wait(60); });
        until([&] { return shortLived->hasWaiter() && timeouts->delays().size() == queuedBefore + 1; });
        wake.wake(*shortLived);
        ASSERT_TRUE(waiter.finished()) << wake.name;
        EXPECT_EQ(timeouts->pending(), 0u) << wake.name;
    }
}

// A reader, an answering loop and a frame source's thread at full speed:
// every message arrives once, in order, however the threads interleave.
TEST_F(UpdateQueueConcurrency, AFloodArrivesInOrderThroughBackPressure) {
    auto waits = std::make_shared<quenmire::support::SerialQueue>("update-waits");
    auto flooded = UpdateQueue::make(waits);
    constexpr int rounds = 5000;

    std::atomic<bool> stopRinging = false;
    // Rings without pause, so waits below often end with no message to take; the loop has to cope
    // by asking next() again.
    std::thread ringer([&] {
        while (!stopRinging)
            flooded->ring();
    });
    std::thread reader([&] {
        for (int i = 0; i < rounds; ++i) {
            PixelFormat f = PixelFormat::standard;
            // The round number travels in redMax as a sequence mark; 5000 fits its 16 bits.
            // Formats and requests alternate, so none of the 10,000 messages merge.
            f.redMax = static_cast<std::uint16_t>(i);
            flooded->post(UpdateMessage::pixelFormat(f));
            flooded->post(incremental());
        }
        flooded->end(nullptr);
    });

    int formats = 0;
    int requests = 0;
    bool inOrder = true;
    for (;;) {
        UpdateQueue::Next next = flooded->next();
        if (std::holds_alternative<UpdateQueue::Drained>(next)) break;
        if (std::holds_alternative<UpdateQueue::Nothing>(next)) {
            flooded->wait(0.001);
            continue;
        }
        const auto& message = std::get<UpdateMessage>(next);
        if (const auto* change = std::get_if<UpdateMessage::SetPixelFormat>(&message.value)) {
            // Format number n must find n formats and n requests before it: the one marked 3 needs
            // both counts at 3. A lost, doubled or swapped message breaks this at the next format,
            // and the final counts cover the last request.
            inOrder = inOrder && change->format.redMax == formats && requests == formats;
            ++formats;
        } else {
            ++requests;
        }
    }
    reader.join();
    // The ringer loops until this flag is set, so joining it earlier would never return.
    stopRinging = true;
    ringer.join();
    flooded->close();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(formats, rounds);
    EXPECT_EQ(requests, rounds);
}

} // namespace
