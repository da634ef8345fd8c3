/*
 * Drives the poll and its look loop by hand, with a fake clock and a queue that runs work only
 * when told to, so that captures, wake-ups and queued ticks can be counted exactly. The poll tests
 * go through frame() and the watchers of its counter: adding a watcher queues looks, and a changed
 * picture advances the counter. The poller tests replace capture and watchers by plain fields and
 * check the loop alone. The number of pending entries tells whether a loop is still alive.
 */
#include "rfb/FramePoll.h"
#include "rfb/FramePoller.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace quenmire::rfb;

using quenmire::rfb::FrameBuffer;
using quenmire::rfb::FramePoll;
using quenmire::rfb::FramePoller;
using TestSupport::FakeClock;
using TestSupport::ManualQueue;

namespace {

FrameBuffer solid(int width, int height, std::uint8_t value) {
    return FrameBuffer(width, height,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), value));
}

// A poll over a capture that hands out `next` (new storage each time) and
// counts its captures, on a manual queue and a fake clock.
struct PollFixture {
    // Declared before the queue, whose initializer uses it; members are initialized in the order
    // of their declaration.
    FakeClock clock{50};
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>(clock);
    FrameBuffer next = solid(2, 2, 0);
    int captures = 0;
    std::shared_ptr<FramePoll> poll;

    explicit PollFixture(double interval) {
        poll = FramePoll::make(
            interval, queue,
            [this] {
                ++captures;
                // Passing the bytes rather than copying the frame gives new storage, so two
                // results that share storage must come from one capture.
                return FrameBuffer(next.width(), next.height(), next.bytes());
            },
            clock.function());
    }
};

} // namespace

TEST(FramePoll, ServesTheCacheWithinTheIntervalAndAdvancesOnlyOnChange) {
    PollFixture fixture(0.25);
    auto& poll = *fixture.poll;
    auto& generation = *poll.generation();

    std::vector<std::uint8_t> bytes(16, 0);
    // The last of the 16 bytes, so a comparison that stops early would miss the change.
    bytes[15] = 1;
    const FrameBuffer lastByteSet(2, 2, bytes);

    struct Step {
        const char* what;
        double wait;
        FrameBuffer next;
        int captures;
        std::uint64_t generation;
    };
    // The waits are sums of eighths, which a double holds exactly. Steps two and three wait 0.125
    // each, so the third stands exactly 0.25 after the first capture and captures again: the
    // interval ends at equality. The picture of nines in step two is never captured, so it
    // advances nothing.
    const Step steps[] = {
        {"the first capture is no change", 0, solid(2, 2, 0), 1, 0},
        {"within the interval the cache serves", 0.125, solid(2, 2, 9), 1, 0},
        {"after the interval the same picture", 0.125, solid(2, 2, 0), 2, 0},
        {"one byte changed", 0.25, lastByteSet, 3, 1},
        {"unchanged again", 0.5, lastByteSet, 4, 1},
        {"another size", 0.25, FrameBuffer(1, 4, std::vector<std::uint8_t>(16, 0)), 5, 2},
        {"an empty frame", 1, FrameBuffer(), 6, 3},
    };
    for (const auto& step : steps) {
        fixture.clock.advance(step.wait);
        fixture.next = step.next;
        FrameBuffer first = poll.frame();
        // The clock has not moved since the first call, so this one must be served from the cache
        // and add no capture.
        FrameBuffer second = poll.frame();
        EXPECT_TRUE(second.sharesStorage(first)) << step.what;
        EXPECT_EQ(fixture.captures, step.captures) << step.what;
        EXPECT_EQ(generation.current(), step.generation) << step.what;
    }
}

TEST(FramePoll, AFailedCaptureKeepsTheCache) {
    FakeClock clock;
    bool fail = false;
    auto poll = FramePoll::make(
        1, std::make_shared<ManualQueue>(clock),
        [&] {
            if (fail) throw std::runtime_error("capture failed");
            return solid(1, 1, 7);
        },
        clock.function());
    FrameBuffer first = poll->frame();
    // Moves past the interval of 1, since within it the cache would answer and the failing capture
    // would not be reached.
    clock.advance(2);
    fail = true;
    EXPECT_THROW(poll->frame(), std::runtime_error);
    fail = false;
    EXPECT_EQ(poll->frame(), first);
    // The new picture equals the one from before the failure, so neither the failure nor the
    // recovery counts as a change.
    EXPECT_EQ(poll->generation()->current(), 0u);
}

// A polled look runs on the poll's queue, where nobody could catch what the
// capture throws: the failure wakes the watchers instead, so that each
// session looks for itself and meets the failure on its own thread.
TEST(FramePoll, AFailedLookWakesTheWatchersAndTheLoopGoesOn) {
    FakeClock clock;
    auto queue = std::make_shared<ManualQueue>(clock);
    bool fail = false;
    int captures = 0;
    auto poll = FramePoll::make(
        1, queue,
        [&] {
            ++captures;
            if (fail) throw std::runtime_error("the display went away");
            return solid(1, 1, 7);
        },
        clock.function());
    int woken = 0;
    auto token = poll->generation()->addWatcher([&] { ++woken; });
    // Adding the watcher has queued one look for the present moment. It is the first capture, so
    // it wakes nobody.
    EXPECT_EQ(queue->runDue(), 1);
    EXPECT_EQ(woken, 0);

    fail = true;
    EXPECT_NO_THROW(queue->advance(1));
    EXPECT_EQ(captures, 2);
    EXPECT_EQ(woken, 1);
    // The last good capture is a full interval old, so frame() reports the failure instead of
    // handing out the old picture.
    EXPECT_THROW(poll->frame(), std::runtime_error);

    // The loop goes on while someone watches, and finds the display again.
    fail = false;
    EXPECT_EQ(queue->pending(), 1u);
    // The next look captures successfully, so the following frame() no longer throws.
    queue->advance(1);
    EXPECT_EQ(poll->frame(), solid(1, 1, 7));
    poll->generation()->removeWatcher(token);
}

TEST(FramePoll, RefusesAnIntervalThatIsNotAFiniteNonNegativeNumber) {
    FakeClock clock;
    // Not-a-number compares false with everything, so a plain test for less than zero would let it
    // through; infinity passes such a test too.
    for (double interval : {-0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(FramePoll::make(
                         interval, std::make_shared<ManualQueue>(clock), [] { return FrameBuffer(); },
                         clock.function()),
                     std::invalid_argument);
    }
}

TEST(FramePoll, LooksOnlyWhileSomeoneWatches) {
    PollFixture fixture(0.25);
    auto& queue = *fixture.queue;
    auto generation = fixture.poll->generation();

    EXPECT_EQ(queue.pending(), 0u);
    int woken = 0;
    auto token = generation->addWatcher([&] { ++woken; });
    // The first look runs at once and captures; it is no change.
    EXPECT_EQ(queue.runDue(), 1);
    EXPECT_EQ(fixture.captures, 1);
    EXPECT_EQ(queue.pending(), 1u);

    // A second watcher joins the running loop rather than starting another.
    auto second = generation->addWatcher({});
    EXPECT_EQ(queue.pending(), 1u);
    generation->removeWatcher(second);

    fixture.next = solid(2, 2, 5);
    // The look due at 0.25 finds fives in place of zeros and wakes the watcher. The one after it
    // captures the same fives and wakes nobody.
    queue.advance(0.25);
    EXPECT_EQ(fixture.captures, 2);
    EXPECT_EQ(woken, 1);
    queue.advance(0.25);
    EXPECT_EQ(fixture.captures, 3);
    EXPECT_EQ(woken, 1);

    // Once nobody watches, the next tick ends the loop without looking.
    generation->removeWatcher(token);
    // Ten seconds would hold forty looks. The tick already queued sees no watcher, neither
    // captures nor queues a successor, and so leaves nothing pending.
    queue.advance(10);
    EXPECT_EQ(fixture.captures, 3);
    EXPECT_EQ(queue.pending(), 0u);

    // A new watcher starts loop 2 with a look at once.
    token = generation->addWatcher({});
    EXPECT_EQ(queue.runDue(), 1);
    EXPECT_EQ(fixture.captures, 4);
    generation->removeWatcher(token);
    queue.advance(1);
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(FramePoll, DroppingThePollEndsItsLoop) {
    PollFixture fixture(0.1);
    auto queue = fixture.queue;
    // Held weakly, so that the test itself does not keep the counter alive; the lock on the next
    // line lasts for that statement only.
    std::weak_ptr generation = fixture.poll->generation();
    generation.lock()->addWatcher({});
    queue->runDue();
    EXPECT_EQ(fixture.captures, 1);

    fixture.poll.reset();
    EXPECT_TRUE(generation.expired());
    // The tick queued before the drop comes due here and must find nothing to capture from.
    queue->advance(1);
    EXPECT_EQ(fixture.captures, 1);
    EXPECT_EQ(queue->pending(), 0u);
}

namespace {

// A poller on a manual queue whose watched flag and looks the test controls.
struct PollerFixture {
    // Starts at 0, so the recorded look times read as seconds since the first kick.
    FakeClock clock{0};
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>(clock);
    double interval = 1;
    bool watched = true;
    bool atOnce = true;
    std::vector<double> looks;
    // The callbacks read the fields when called, so a test can change the interval or the watched
    // flag while a loop runs.
    std::shared_ptr<FramePoller> poller = std::make_shared<FramePoller>(
        queue, [this] { return interval; }, [this] { return watched; },
        [this] { looks.push_back(clock.now()); }, [this] { return atOnce; });
};

} // namespace

TEST(FramePoller, KickStartsOneLoopAndATickWithoutWatchersEndsIt) {
    PollerFixture f;
    f.poller->kick();
    f.poller->kick();
    EXPECT_EQ(f.queue->pending(), 1u);
    // Looks fall at 0, 1 and 2, and the next tick waits for 3. The later advance to 3.5 runs that
    // tick, which finds nobody watching.
    f.queue->advance(2.5);
    EXPECT_EQ(f.looks, (std::vector<double>{0, 1, 2}));

    f.watched = false;
    f.queue->advance(1);
    EXPECT_EQ(f.looks.size(), 3u);
    EXPECT_EQ(f.queue->pending(), 0u);

    // With nobody watching from the start, the first tick ends the loop.
    f.poller->kick();
    f.queue->advance(5);
    EXPECT_EQ(f.looks.size(), 3u);
    EXPECT_EQ(f.queue->pending(), 0u);
}

TEST(FramePoller, IntervalsAndTheFirstLook) {
    struct Case {
        const char* what;
        double interval;
        bool atOnce;
        double run;
        std::vector<double> looks;
    };
    // Intervals of zero or less are raised to 0.001, so 0.0035 seconds hold four looks, at 0, 1, 2
    // and 3 milliseconds. Without that floor the loop would requeue itself at the same instant
    // without end. With atOnce false and an interval of 2, a run of 5 reaches 2 and 4 but not 6.
    const Case cases[] = {
        {"a zero interval looks every millisecond", 0, true, 0.0035, {0, 0.001, 0.002, 0.003}},
        {"a negative interval too", -4, true, 0.0015, {0, 0.001}},
        {"the first look may wait one interval", 2, false, 5, {2, 4}},
    };
    for (const auto& c : cases) {
        PollerFixture f;
        f.interval = c.interval;
        f.atOnce = c.atOnce;
        f.poller->kick();
        f.queue->advance(c.run);
        ASSERT_EQ(f.looks.size(), c.looks.size()) << c.what;
        // Repeated steps of 0.001 are not exact in a double, hence the tolerance.
        for (std::size_t i = 0; i < c.looks.size(); ++i)
            EXPECT_NEAR(f.looks[i], c.looks[i], 1e-9) << c.what;
        f.watched = false;
        f.queue->advance(10);
    }
}

TEST(FramePoller, ATickOfAnEarlierLoopDoesNothing) {
    PollerFixture f;
    f.poller->kick(); // loop 1
    f.watched = false;
    f.queue->runDue(); // loop 1 ends
    f.watched = true;
    f.poller->kick(); // loop 2, its first look queued
    // Both calls carry the number of loop 1 while loop 2 is running. If either were obeyed there
    // would be a second look or a second pending tick, and two loops would run side by side.
    f.poller->tick(1);
    f.poller->schedule(0, 1);
    f.queue->runDue();
    EXPECT_EQ(f.looks.size(), 1u);
    EXPECT_EQ(f.queue->pending(), 1u);
    f.watched = false;
    f.queue->advance(2);
}
