/*
 * Drives SavedPassword against an in-memory store and checks what it reports after reads, saves,
 * removals and resets. A request puts a store call on the read or write queue; its result then
 * goes to the main queue, and the outcome shows once that queue has run. With manual queues a test
 * picks the order, so a write can finish before a read that was asked for earlier. The last test
 * leaves out the read and write queues and waits for store calls that run on their own.
 */
#include "password/KeyringAnswer.h"
#include "password/SavedPassword.h"
#include "unwired/InMemoryPasswordStore.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace quenmire::password;
using State = SavedPassword::State;
using Failure = SavedPassword::Failure;
using Problem = ServerPasswordRule::Problem;
using quenmire::unwired::InMemoryPasswordStore;

namespace {

// Three manual queues on one clock: the main queue, the read queue and the
// write queue; each store call runs when the test lets it.
struct CacheFixture : ::testing::Test {
    TestSupport::FakeClock clock{0};
    std::shared_ptr<TestSupport::ManualQueue> main = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<TestSupport::ManualQueue> reads = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<TestSupport::ManualQueue> writes = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<InMemoryPasswordStore> store =
        std::make_shared<InMemoryPasswordStore>(std::string("saved"));
    // The 10 is the time limit of a read on the main queue's clock, which the timeout test below
    // reaches with advance(10).
    std::shared_ptr<SavedPassword> cache = SavedPassword::make(store, 10, main, reads, writes);
    int changes = 0;
    std::vector<std::optional<PasswordStoreError>> done;

    void SetUp() override {
        cache->setOnChange([this] { ++changes; });
    }
    SavedPassword::Done recordDone() {
        return [this](const std::optional<PasswordStoreError>& e) { done.push_back(e); };
    }
    // Main goes last because the results of store calls arrive there; run first, it would find
    // nothing yet and the cache would stay as it was.
    void settle() {
        reads->runDue();
        writes->runDue();
        main->runDue();
    }
};

TEST_F(CacheFixture, FirstReadGoesFromNotReadThroughReadingToKnown) {
    EXPECT_EQ(cache->state(), State::notRead());
    EXPECT_TRUE(cache->awaitingRead());
    cache->readIfNeeded();
    EXPECT_EQ(cache->state(), State::reading());
    EXPECT_TRUE(cache->readUnderWay());
    EXPECT_EQ(changes, 1);
    settle();
    EXPECT_EQ(cache->state(), State::known("saved"));
    EXPECT_TRUE(cache->isSaved());
    EXPECT_FALSE(cache->awaitingRead());
    EXPECT_EQ(cache->known(), StoredPassword::password("saved"));
    EXPECT_EQ(cache->passwordForStart("asked"), "saved");
    EXPECT_EQ(cache->keptIn(), PasswordPlace::inKeyring()) << "a read says where, as a save does";
}

TEST_F(CacheFixture, ReadOutcomesSetStateAndSaved) {
    struct Case {
        std::optional<KeyringAnswer> refusal;
        std::optional<std::string> bytes;
        State state;
        bool saved;
    };
    // In the locked case the store holds "x", yet the status decides the state. Missing bytes are
    // an answer, known with no password, whereas bytes that break the password rule give an
    // unreadable state.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, State::known(std::nullopt), false},
        {KeyringAnswer::locked, "x",
         State::unreadable(StoredPassword::Unreadable::status(KeyringAnswer::locked)), false},
        {std::nullopt, std::string(), State::unreadable(StoredPassword::Unreadable::corrupt(Problem::empty)),
         false},
    };
    for (const Case& c : cases) {
        auto s = std::make_shared<InMemoryPasswordStore>(c.bytes);
        s->refuse(c.refusal);
        // A main and a read queue of its own for each case keep the pending count below to this
        // cache's reads alone.
        auto q = std::make_shared<TestSupport::ManualQueue>(clock);
        auto r = std::make_shared<TestSupport::ManualQueue>(clock);
        auto one = SavedPassword::make(s, 10, q, r, writes);
        one->readIfNeeded();
        r->runDue();
        q->runDue();
        EXPECT_EQ(one->state(), c.state) << c.state.description();
        EXPECT_EQ(one->isSaved(), c.saved);
        // Known-none is `absent`; an unreadable state knows nothing.
        EXPECT_EQ(one->known().has_value(), std::holds_alternative<State::Known>(c.state.value));
        // Nothing more is read once something is known.
        one->readIfNeeded();
        EXPECT_EQ(r->pending(), 0u);
    }
}

TEST_F(CacheFixture, ATimedOutReadIsUnreadableUntilItsLateAnswerLands) {
    cache->readIfNeeded();
    // The read job still sits unrun in the read queue; moving the main queue by the full limit of
    // 10 is what ends the wait. Nothing has replaced the read, so its answer is still taken when
    // it comes.
    main->advance(10);
    EXPECT_EQ(cache->state(), State::unreadable(StoredPassword::Unreadable::timedOut()));
    EXPECT_FALSE(cache->readUnderWay());
    reads->runDue();
    main->runDue();
    EXPECT_EQ(cache->state(), State::known("saved"));
}

TEST_F(CacheFixture, ASaveOvertakesARead) {
    cache->readIfNeeded();
    settle();
    store->remove(); // someone else emptied the keyring...
    cache->read([](const auto&) {});
    // save() ends the read from the cache's point of view at once, though its job stays queued.
    // Were its empty answer applied when it runs, the state would drop to no password just before
    // the save lands.
    cache->save("newer", recordDone());
    EXPECT_TRUE(cache->writeUnderWay());
    EXPECT_FALSE(cache->readUnderWay());
    reads->runDue(); // ...the read sees nothing saved
    main->runDue();
    EXPECT_EQ(cache->state(), State::known("saved")) << "an overtaken read leaves the state alone";
    writes->runDue();
    main->runDue();
    EXPECT_EQ(cache->state(), State::known("newer"));
    EXPECT_TRUE(cache->isSaved());
    EXPECT_EQ(done, (std::vector<std::optional<PasswordStoreError>>{std::nullopt}));
    EXPECT_EQ(store->heldBytes(), "newer");
}

TEST_F(CacheFixture, AnOvertakenValueStillTeachesThatAPasswordIsSaved) {
    // The store holds "saved" all along, but no read has told the cache, so the refused save can
    // report neither a saved password nor an earlier one.
    store->refuse(KeyringAnswer::refused);
    cache->save("first", recordDone());
    settle();
    EXPECT_FALSE(cache->isSaved());
    ASSERT_TRUE(cache->lastFailure());
    EXPECT_FALSE(cache->lastFailure()->earlierStillSaved);

    auto fresh = std::make_shared<InMemoryPasswordStore>(std::string("kept"));
    auto other = SavedPassword::make(fresh, 10, main, reads, writes);
    fresh->refuse(KeyringAnswer::refused);
    other->read([](const auto&) {});
    other->save("mine", recordDone());
    // settle() would run the read first. Running the write queue alone makes the save fail before
    // the read has looked at the store.
    writes->runDue();
    main->runDue();
    EXPECT_TRUE(other->inUseNotSaved());
    fresh->refuse(std::nullopt); // the stale read now finds the earlier password
    reads->runDue();
    main->runDue();
    // The late read leaves the state on the password in use, but its find still counts for
    // isSaved() and for the failure already recorded.
    EXPECT_EQ(other->state(), State::known("mine"));
    EXPECT_TRUE(other->isSaved());
    EXPECT_TRUE(other->lastFailure()->earlierStillSaved);
}

TEST_F(CacheFixture, SaveOutcomes) {
    cache->readIfNeeded();
    settle();
    int writesBefore = static_cast<int>(writes->pending());

    // The password rule is checked inside save(): done already has its entry though no queue has
    // run, no store call is queued and the state stays on "saved".
    cache->save("bad\n", recordDone());
    EXPECT_EQ(done.back(), PasswordStoreError::refused(Problem::controlCharacter));
    EXPECT_EQ(writes->pending(), static_cast<std::size_t>(writesBefore));
    EXPECT_FALSE(cache->writeUnderWay());
    EXPECT_EQ(cache->state(), State::known("saved"));
    EXPECT_EQ(cache->lastFailure(), (Failure{Failure::Change::save,
                                             PasswordStoreError::refused(Problem::controlCharacter), false}));

    // Unlike a rule refusal, a refusal by the keyring still puts the new password in use. The
    // state shows "refused" while isSaved() speaks of "saved", which the store still holds.
    store->refuse(KeyringAnswer::refused);
    cache->save("refused", recordDone());
    settle();
    EXPECT_EQ(cache->state(), State::known("refused"));
    EXPECT_TRUE(cache->inUseNotSaved());
    EXPECT_TRUE(cache->isSaved());
    EXPECT_EQ(cache->lastFailure(),
              (Failure{Failure::Change::save, PasswordStoreError::status(KeyringAnswer::refused), true}));
    EXPECT_EQ(cache->passwordForStart(std::nullopt), "refused");

    // State and saved flag part ways here too: the password is out of use, yet the keyring still
    // holds one. Even so, earlierStillSaved is false for this failed removal.
    cache->remove(recordDone());
    settle();
    EXPECT_EQ(cache->state(), State::known(std::nullopt));
    EXPECT_TRUE(cache->isSaved()) << "a failed removal leaves saved as it was";
    EXPECT_EQ(cache->lastFailure(),
              (Failure{Failure::Change::remove, PasswordStoreError::status(KeyringAnswer::refused), false}));
    EXPECT_EQ(cache->known(), StoredPassword::absent());

    store->refuse(std::nullopt);
    cache->remove(recordDone());
    settle();
    EXPECT_FALSE(cache->isSaved());
    EXPECT_FALSE(cache->inUseNotSaved());
    EXPECT_FALSE(cache->lastFailure());
    EXPECT_EQ(done.back(), std::nullopt);
}

TEST_F(CacheFixture, SaysWhatTheWriteUnderWayDoesAndWhereTheLastSaveKeptThePassword) {
    EXPECT_EQ(cache->changeUnderWay(), std::nullopt);
    cache->save("mine", recordDone());
    EXPECT_EQ(cache->changeUnderWay(), PasswordChange::save);
    EXPECT_EQ(cache->keptIn(), std::nullopt);
    settle();
    EXPECT_EQ(cache->changeUnderWay(), std::nullopt);
    EXPECT_EQ(cache->keptIn(), PasswordPlace::inKeyring());

    cache->save("next", recordDone());
    cache->remove(recordDone());
    EXPECT_EQ(cache->changeUnderWay(), PasswordChange::remove) << "the last one asked";
    settle();
    EXPECT_EQ(cache->changeUnderWay(), std::nullopt);
    EXPECT_EQ(cache->keptIn(), std::nullopt) << "nothing is kept after a removal";

    cache->save("kept", recordDone());
    settle();
    store->refuse(KeyringAnswer::refused);
    cache->save("refused", recordDone());
    settle();
    EXPECT_EQ(cache->keptIn(), PasswordPlace::inKeyring())
        << "a failed save leaves the password saved before where it was";
}

TEST_F(CacheFixture, AResetDropsAReadInFlightAndWhatReadsFound) {
    cache->readIfNeeded();
    // The read job is still queued at this point and settle() below does run it; its answer must
    // not bring back a state that was reset.
    cache->forgetWhatReadsFound();
    EXPECT_EQ(cache->state(), State::notRead());
    settle();
    EXPECT_EQ(cache->state(), State::notRead());

    cache->readIfNeeded();
    settle();
    cache->forgetWhatReadsFound();
    EXPECT_EQ(cache->state(), State::notRead());
    EXPECT_FALSE(cache->isSaved());

    cache->save("mine", recordDone());
    settle();
    cache->forgetWhatReadsFound();
    EXPECT_EQ(cache->state(), State::known("mine")) << "what a save found is kept";
}

TEST_F(CacheFixture, WaitForWritesWaitsForTheStoreCallsOnly) {
    EXPECT_TRUE(cache->waitForWrites(10));
    cache->save("mine", recordDone());
    // The write has not run and nothing will run it during the wait, so a limit of zero or less
    // must answer false straight away.
    EXPECT_FALSE(cache->waitForWrites(0));
    EXPECT_FALSE(cache->waitForWrites(-1));
    writes->runDue();
    EXPECT_TRUE(cache->waitForWrites(0)) << "the result need not be applied yet";
    EXPECT_TRUE(cache->writeUnderWay());
    main->runDue();
    EXPECT_FALSE(cache->writeUnderWay());
}

TEST(SavedPasswordThreads, WaitForWritesReturnsWhenTheWriteQueueHasCalledTheStore) {
    TestSupport::FakeClock clock{0};
    auto main = std::make_shared<TestSupport::ManualQueue>(clock);
    auto store = std::make_shared<InMemoryPasswordStore>();
    // With no read or write queue passed in, make() supplies its own, which run without the test's
    // help; main alone stays manual.
    auto cache = SavedPassword::make(store, 10, main);
    cache->save("one", [](const auto&) {});
    cache->remove([](const auto&) {});
    cache->save("two", [](const auto&) {});
    EXPECT_TRUE(cache->waitForWrites(20));
    // The removal must not overtake the second save, or the store would end up empty.
    EXPECT_EQ(store->heldBytes(), "two");
    // waitForWrites() covers the store calls, not the arrival of their results, so the three
    // results are awaited before main runs once.
    ASSERT_TRUE(main->waitForQueued(3));
    main->runDue();
    EXPECT_EQ(cache->state(), State::known("two"));
}

} // namespace
