/*
 * Checks how StoredPasswordReader shares one slow store read among several callers while giving
 * each its own deadline. A caller gets an answer if the read ends in time; otherwise it hears
 * timedOut at its deadline and a late delivery when the read ends. The fixture runs both queues by
 * hand on one fake clock, so the times are exact. The last test reads on a real thread instead and
 * checks that the order survives the crossing.
 */
#include "password/StoredPasswordReader.h"
#include "support/SerialQueue.h"
#include "unwired/InMemoryPasswordStore.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace quenmire::support;
using namespace quenmire::password;
using Delivery = StoredPasswordReader::Delivery;
using quenmire::unwired::InMemoryPasswordStore;

namespace {

// A store whose reads are counted.
class CountingStore final : public SharingPasswordStore {
  public:
    explicit CountingStore(StoredPassword answer) : answer_(std::move(answer)) {}
    StoredPassword read() override {
        ++reads;
        return answer_;
    }
    PasswordWrite write(const std::string&) override { return PasswordPlace::inKeyring(); }
    std::optional<PasswordStoreError> remove() override { return std::nullopt; }
    std::atomic<int> reads{0};

  private:
    StoredPassword answer_;
};

// One clock for both queues: the read queue's job runs when the test says
// the keyring has answered.
struct ReaderFixture : ::testing::Test {
    // Starts at 0, so the times in `heard` are plain seconds. Members are built in the order
    // declared, and `reader` comes after the store and queues it is given.
    TestSupport::FakeClock clock{0};
    std::shared_ptr<TestSupport::ManualQueue> delivery = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<TestSupport::ManualQueue> reads = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>(StoredPassword::password("pw"));
    StoredPasswordReader reader{store, StoredPasswordReader::defaultDeadline, delivery, reads};

    // Keeps the time beside the delivery, so that one comparison checks what was heard, when, and
    // that nothing else came.
    struct Heard {
        double at;
        Delivery delivery;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard[2];

    StoredPasswordReader::Deliver listener(int which) {
        return [this, which](const Delivery& d) { heard[which].push_back({clock.now(), d}); };
    }
    // Moves time to `t`, letting the keyring answer at `answerAt`.
    void runUntil(double t, double answerAt) {
        // An answer due after `t` is left waiting in the read queue. Otherwise time first moves to
        // `answerAt`, which fires earlier deadlines before the store is read; the final advance
        // then delivers the result.
        if (answerAt <= t) {
            delivery->advance(answerAt - clock.now());
            reads->runDue();
        }
        delivery->advance(t - clock.now());
    }
};

// The callers start at 0 and 1, so they time out at 10 and 11. The second joins the read already
// under way, and the one answer at 30 reaches both.
TEST_F(ReaderFixture, SlowStoreTimesOutEachCallerOnItsOwnDeadlineThenDeliversLate) {
    reader.readWithDeadline(listener(0));
    delivery->advance(1);
    reader.readWithDeadline(listener(1));
    EXPECT_TRUE(reader.isReading());
    runUntil(40, 30);

    EXPECT_EQ(store->reads, 1);
    EXPECT_FALSE(reader.isReading());
    const auto p = StoredPassword::password("pw");
    EXPECT_EQ(heard[0], (std::vector<Heard>{{10, Delivery::timedOut()}, {30, Delivery::late(p)}}));
    EXPECT_EQ(heard[1], (std::vector<Heard>{{11, Delivery::timedOut()}, {30, Delivery::late(p)}}));
    // A caller that just wants a password value sees the time-out as an unreadable one.
    EXPECT_EQ(heard[0][0].delivery.password(),
              StoredPassword::unreadable(StoredPassword::Unreadable::timedOut()));
}

TEST_F(ReaderFixture, QuickStoreAnswersEveryWaiterAndNoTimeOutFollows) {
    reader.readWithDeadline(listener(0));
    delivery->advance(1);
    reader.readWithDeadline(listener(1));
    // Runs well past both deadlines, 10 and 11, to show that an answered caller hears nothing
    // more.
    runUntil(40, 2);
    const auto p = StoredPassword::password("pw");
    EXPECT_EQ(heard[0], (std::vector<Heard>{{2, Delivery::answer(p)}}));
    EXPECT_EQ(heard[1], (std::vector<Heard>{{2, Delivery::answer(p)}}));
    EXPECT_EQ(store->reads, 1);
}

// The result of a finished read is not kept for later callers: the second one arrives at 1, after
// the answer, and causes store read number 2.
TEST_F(ReaderFixture, ACallerAfterTheReadFinishedStartsANewRead) {
    reader.readWithDeadline(listener(0));
    runUntil(1, 1);
    reader.readWithDeadline(listener(1));
    runUntil(2, 2);
    EXPECT_EQ(store->reads, 2);
    EXPECT_EQ(heard[1].size(), 1u);
}

// A store read on a real serial queue, blocked until the test releases it:
// deliveries cross threads in the order decided.
TEST(StoredPasswordReaderThreads, LateFollowsTimedOutAcrossThreads) {
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    class GatedStore final : public SharingPasswordStore {
      public:
        explicit GatedStore(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        StoredPassword read() override {
            std::unique_lock guard(gate_->lock);
            // The condition is checked before sleeping and after each wake-up, so it does not
            // matter whether the gate opens before or after the read starts.
            gate_->opened.wait(guard, [&] { return gate_->open; });
            return StoredPassword::absent();
        }
        PasswordWrite write(const std::string&) override { return PasswordPlace::inKeyring(); }
        std::optional<PasswordStoreError> remove() override { return std::nullopt; }

      private:
        std::shared_ptr<Gate> gate_;
    };

    auto gate = std::make_shared<Gate>();
    TestSupport::FakeClock clock{0};
    auto delivery = std::make_shared<TestSupport::ManualQueue>(clock);
    // No read queue is passed, so the blocked read runs off the test's thread; deliveries still
    // wait in the manual queue.
    StoredPasswordReader reader(std::make_shared<GatedStore>(gate), 10, delivery);
    std::vector<Delivery> heard;
    reader.readWithDeadline([&heard](const Delivery& d) { heard.push_back(d); });
    // Reaches the deadline while the gate is shut, so the time-out is decided before an answer can
    // exist.
    delivery->advance(10);
    {
        // Set under the lock: otherwise the reading thread could check the flag, miss the
        // notification and sleep on.
        std::lock_guard guard(gate->lock);
        gate->open = true;
    }
    gate->opened.notify_all();
    // Queued: the deadline, its timedOut, then the late answer.
    ASSERT_TRUE(delivery->waitForQueued(3));
    // Runs the deliveries on the test's own thread, so `heard` needs no lock.
    delivery->runDue();
    EXPECT_EQ(heard, (std::vector<Delivery>{Delivery::timedOut(), Delivery::late(StoredPassword::absent())}));
}

} // namespace
