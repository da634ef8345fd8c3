/*
 * Tests the display watcher against a fake platform and a queue that runs when told to, so each
 * look and notice happens at a chosen moment. start() registers observers and queues a first
 * refresh; later looks come every second of fake time. Changes reach the test through the two
 * callbacks that Watched records. The later tests follow the activity assertions, from declaring
 * and renewing to release by call or by destruction.
 */
#include "unwired/DisplayWatch.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <gtest/gtest.h>

using namespace quenmire::unwired;

namespace quenmire::unwired {
namespace {

// A platform whose session, display and assertions the test sets, and whose
// notices the test posts.
class FakeDisplaySystem final : public DisplaySystem {
  public:
    std::optional<SessionLockState> session = SessionLockState::unlocked;
    bool asleep = false;
    std::int32_t declareResult = 0;
    std::int32_t releaseResult = 0;
    // Counted up before use, so the first assertion handed out is 101.
    std::uint32_t lastAssertion = 100;
    std::vector<std::string> declarations;
    std::vector<std::uint32_t> releases;
    std::map<ObserverToken, std::pair<std::string, Notified>> observers;
    ObserverToken lastToken = 0;
    // Runs as an observer is added.
    std::function<void()> whileObserving;

    std::optional<SessionLockState> lockState() override { return session; }
    bool mainDisplayAsleep() override { return asleep; }
    Declaration declareUserActivity(const std::string& name, UserActivityKind type,
                                    std::uint32_t id) override {
        // The id is logged as passed in: 0 marks a new assertion, another number a renewal.
        declarations.push_back(name + " " + text(type) + " " + std::to_string(id));
        // A failed declaration uses up no id, so the next success continues the count without a
        // gap.
        if (declareResult != 0) return {declareResult, 0};
        return {0, id != 0 ? id : ++lastAssertion};
    }
    std::int32_t releaseAssertion(std::uint32_t id) override {
        releases.push_back(id);
        return releaseResult;
    }
    ObserverToken addObserver(const std::string& name, Notified notified) override {
        observers[++lastToken] = {name, std::move(notified)};
        // Runs once the observer is registered but before its token is returned, which lets a test
        // act in the middle of start().
        if (whileObserving) whileObserving();
        return lastToken;
    }
    void removeObserver(ObserverToken token) override { observers.erase(token); }

    void post(const std::string& name) {
        // Observers run while the map is being walked, so one must not remove its own entry from
        // here.
        for (auto& [token, observer] : observers) {
            if (observer.first == name) observer.second();
        }
    }
};

// Field order matters: the queue is built on the clock, and the watcher on the system and the
// queue.
struct Watched {
    TestSupport::FakeClock clock;
    std::shared_ptr<TestSupport::ManualQueue> queue = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<FakeDisplaySystem> system = std::make_shared<FakeDisplaySystem>();
    std::shared_ptr<DisplayWatch> display = DisplayWatch::create("wake test", system, queue);
    std::vector<std::string> signals;
    std::vector<DisplayStatus> changes;

    // Both callbacks hold this, so a Watched must stay where it was built.
    Watched() {
        display->setOnSignal([this](const std::string& line) { signals.push_back(line); });
        display->setOnChange([this](DisplayStatus status) { changes.push_back(status); });
    }
};

TEST(DisplayWatch, ReportsEachChangeOnceByWhicheverFindsItFirst) {
    Watched watched;
    ASSERT_TRUE(watched.display->start());
    EXPECT_EQ(watched.system->observers.size(), 2u);
    watched.queue->runDue();
    EXPECT_EQ(watched.signals, std::vector<std::string>{"display on, found by starting"});

    // The display sleeps without a notice, so the look one second later is what finds it.
    watched.system->asleep = true;
    watched.queue->advance(1.0);
    watched.system->asleep = false;
    // The notice comes before the next look is due and gets the credit. The look that follows
    // finds the display already on and reports nothing.
    watched.system->post(DisplaySystem::screenSaverOff);
    watched.queue->runDue();
    watched.queue->advance(1.0);
    EXPECT_EQ(watched.signals,
              (std::vector<std::string>{
                  "display on, found by starting", "display off, found by the look every second",
                  "the X screen saver turning off", "display on, found by the X screen saver turning off"}));
    // Three changes against four signals: the notice itself is a signal but not a change.
    EXPECT_EQ(watched.changes,
              (std::vector<DisplayStatus>{DisplayStatus::on, DisplayStatus::off, DisplayStatus::on}));
}

TEST(DisplayWatch, StartsOnlyInASessionAndOnlyOnce) {
    Watched watched;
    watched.system->session.reset();
    // Without a session the status is unknown, even though the fake display is awake.
    EXPECT_EQ(watched.display->status(), DisplayStatus::unknown);
    EXPECT_EQ(watched.display->locked(), std::nullopt);
    EXPECT_FALSE(watched.display->start());
    EXPECT_EQ(watched.queue->pending(), 0u);

    // The refused start does not count as the one allowed, so a session that appears later can
    // still be watched.
    watched.system->session = SessionLockState::locked;
    EXPECT_EQ(watched.display->locked(), true);
    EXPECT_TRUE(watched.display->start());
    std::size_t pending = watched.queue->pending();
    EXPECT_FALSE(watched.display->start());
    // A second start must add neither looks nor observers, or changes would be looked for twice.
    EXPECT_EQ(watched.queue->pending(), pending);
    EXPECT_EQ(watched.system->observers.size(), 2u);
}

TEST(DisplayWatch, StopsLookingAndForgetsTheStatus) {
    Watched watched;
    ASSERT_TRUE(watched.display->start());
    watched.display->stop();
    EXPECT_TRUE(watched.system->observers.empty());
    // The refresh queued by start() runs after stop() and does nothing.
    watched.queue->advance(5);
    EXPECT_TRUE(watched.signals.empty());
    // A look that runs after stop() must not queue another.
    EXPECT_EQ(watched.queue->pending(), 0u);

    // Started again, it reports from unknown afresh.
    ASSERT_TRUE(watched.display->start());
    watched.queue->runDue();
    EXPECT_EQ(watched.signals, std::vector<std::string>{"display on, found by starting"});
}

TEST(DisplayWatch, StopWhileStartingUndoesTheStart) {
    Watched watched;
    auto display = watched.display;
    watched.system->whileObserving = [&] {
        watched.system->whileObserving = nullptr;
        display->stop();
    };
    EXPECT_FALSE(display->start());
    // Even the observer being added when stop() ran is gone, though its token had not yet been
    // returned to the watcher.
    EXPECT_TRUE(watched.system->observers.empty());
    watched.queue->advance(3);
    EXPECT_TRUE(watched.signals.empty());
}

TEST(DisplayWatch, AGoneWatcherIgnoresItsLooks) {
    Watched watched;
    ASSERT_TRUE(watched.display->start());
    auto system = watched.system;
    // The refresh queued by start() is still waiting here. It must not keep the watcher alive, or
    // the observers would not be gone at once.
    watched.display.reset();
    EXPECT_TRUE(system->observers.empty());
    watched.queue->advance(3);
    EXPECT_TRUE(watched.signals.empty());
}

TEST(DisplayWatch, RenewsOneAssertionPerKindAndReleasesThem) {
    Watched watched;
    auto& display = *watched.display;
    EXPECT_TRUE(display.declareUserActive(UserActivityKind::local));
    EXPECT_TRUE(display.declareUserActive(UserActivityKind::local));
    // The first declaration passes 0 and gets 101; the second passes 101 back to renew it.
    EXPECT_EQ(watched.system->declarations,
              (std::vector<std::string>{"wake test local 0", "wake test local 101"}));
    EXPECT_EQ(display.keptAssertionID(UserActivityKind::local), 101u);

    // Any result other than 0 is a failure. It is kept for lastDeclarationResult(), and no id is
    // stored for that kind.
    watched.system->declareResult = -536870199;
    EXPECT_FALSE(display.declareUserActive(UserActivityKind::remote));
    EXPECT_EQ(display.lastDeclarationResult(), -536870199);
    EXPECT_EQ(display.keptAssertionID(UserActivityKind::remote), std::nullopt);
    watched.system->declareResult = 0;
    EXPECT_TRUE(display.declareUserActive(UserActivityKind::remote));

    EXPECT_TRUE(display.releaseUserActivity(UserActivityKind::local));
    watched.system->releaseResult = 5;
    // With no kind given, everything kept is released. Local went above, so that is the remote
    // assertion, 102, as the failed attempt took no number.
    EXPECT_FALSE(display.releaseUserActivity(std::nullopt));
    EXPECT_EQ(watched.system->releases, (std::vector<std::uint32_t>{101, 102}));
    EXPECT_EQ(display.keptAssertionID(UserActivityKind::remote), std::nullopt);
    // The id was forgotten although its release failed. The fake would still answer 5, so success
    // here shows that nothing was released again.
    EXPECT_TRUE(display.releaseUserActivity(std::nullopt));
}

TEST(DisplayWatch, ReleasesWhatItKeptWhenItGoes) {
    Watched watched;
    watched.display->declareUserActive(UserActivityKind::remote);
    watched.display.reset();
    // Destroying the watcher releases without a call to releaseUserActivity().
    EXPECT_EQ(watched.system->releases, std::vector<std::uint32_t>{101});
}

TEST(DisplayWatch, KeepsTheFirst128CharactersOfItsName) {
    auto system = std::make_shared<FakeDisplaySystem>();
    TestSupport::FakeClock clock;
    auto queue = std::make_shared<TestSupport::ManualQueue>(clock);
    std::string name;
    for (int i = 0; i < 130; ++i)
        name += "\xC3\xA9";
    // The name is 130 letters of two bytes each, 260 bytes. Keeping 128 characters leaves 256
    // bytes; a limit of 128 bytes would have kept 64 letters.
    EXPECT_EQ(DisplayWatch::create(name, system, queue)->name(), name.substr(0, 256));
}

} // namespace
} // namespace quenmire::unwired
