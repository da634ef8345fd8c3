/*
 * Drives UpdateChecker through whole days in an instant and checks what it stored, logged, told,
 * waited for and fetched. The fixture's make gives it callbacks, a ScriptedTransport and a wait
 * function that write to one Recorder, and a FakeClock that an elapsing wait moves on. The usual
 * order is to fill the recorder, start the checker, wait until enough waits have blocked, destroy
 * the checker and compare the lists. The last test keeps the platform's real wait instead.
 */
#include "update-check/UpdateChecker.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace quenmire::update_check;

namespace {

const std::string page = "https://" + std::string(UpdateFeed::site) + "/get/2.0";
const UpdateNotice notice20{"2.0", page};
const std::string newerFeed = R"({"product":"quenmire-macserver","platform":"macos","version":"2.0",)"
                              R"("files":[{"platform":"macos","url":")" +
                              page + R"("}]})";
// Names 1.5, the version the tests give a released checker, so it counts as up to date.
const std::string currentFeed = R"({"product":"quenmire-macserver","platform":"macos","version":"1.5"})";
constexpr double start = 1'800'000'000;

// Everything the checker did, as its owner and its platform saw it. Shared
// with the checker's thread; the test waits on it for the thread to settle.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    UpdateCheckRecord stored;
    std::vector<UpdateCheckRecord> saves;
    std::vector<std::string> logs;
    std::vector<std::optional<UpdateNotice>> notices;
    std::vector<double> waits;
    std::vector<std::string> feeds; // what the next fetches answer, in turn
    // A copy of stored as each fetch begins, which shows what had been saved by then.
    std::vector<UpdateCheckRecord> storedAtFetch;
    int fetches = 0;
    int blocked = 0;  // waits that did not elapse at once
    int elapsing = 0; // how many more waits elapse at once
    std::function<void()> duringFetch;

    // Gives up after 20 seconds with false, so a checker that never gets there fails the test
    // instead of hanging it. The predicate runs with the mutex held and must not call note.
    template <class Predicate> bool waitFor(Predicate done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(*this); });
    }
    // The mutex is not recursive, so change must not call note or waitFor.
    void note(const std::function<void(Recorder&)>& change) {
        std::lock_guard lock(mutex);
        change(*this);
        changed.notify_all();
    }
};

class ScriptedTransport final : public UpdateTransport {
  public:
    explicit ScriptedTransport(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
    UpdateFetch fetch(const std::string& url, const std::string& userAgent, double timeout,
                      std::size_t limit) override {
        EXPECT_EQ(url, "https://" + std::string(UpdateFeed::site) + "/updates/quenmire-macserver/macos.json");
        EXPECT_EQ(userAgent, "QuenmireServer/1.5 (macos)");
        EXPECT_EQ(timeout, 10);
        EXPECT_EQ(limit, 65536u);
        std::function<void()> hook;
        std::string body = currentFeed;
        recorder_->note([&](Recorder& r) {
            ++r.fetches;
            r.storedAtFetch.push_back(r.stored);
            hook = r.duringFetch;
            if (!r.feeds.empty()) {
                body = r.feeds.front();
                r.feeds.erase(r.feeds.begin());
            }
        });
        // Called after note has released the mutex, as the hook calls back into the checker, whose
        // callbacks lock the same recorder.
        if (hook) hook();
        return {UpdateFetch::Answered{200, body}};
    }

  private:
    std::shared_ptr<Recorder> recorder_;
};

class UpdateCheckerTest : public testing::Test {
  protected:
    std::unique_ptr<UpdateChecker> make(std::optional<std::string> version, bool isOn) {
        // The callbacks hold the recorder and clock that exist now. A test that puts in a new
        // recorder has to do so before make, or the checker writes to the old one.
        auto r = recorder;
        auto shared = clock;
        UpdateChecker::Owner owner{
            [r] {
                std::lock_guard lock(r->mutex);
                return r->stored;
            },
            [r](const UpdateCheckRecord& record) {
                r->note([&](Recorder& x) {
                    x.stored = record;
                    x.saves.push_back(record);
                });
            },
            [r](const std::string& line) { r->note([&](Recorder& x) { x.logs.push_back(line); }); },
            [r](const std::optional<UpdateNotice>& n) {
                r->note([&](Recorder& x) { x.notices.push_back(n); });
            },
        };
        UpdateChecker::Platform platform{
            std::make_shared<ScriptedTransport>(r), TestSupport::sharedFunction(shared),
            [r, shared](std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
                        const std::function<bool()>& woken) {
                // Decides under the recorder's mutex whether this wait passes at once. After
                // elapse(2), two waits move the clock on and return, and the third counts as
                // blocked. A wait whose woken() already holds uses up none of the allowance; it
                // counts as blocked although cv.wait then returns at once.
                bool elapse = false;
                r->note([&](Recorder& x) {
                    x.waits.push_back(seconds);
                    elapse = x.elapsing > 0 && !woken();
                    if (elapse)
                        --x.elapsing;
                    else
                        ++x.blocked;
                });
                if (elapse) {
                    shared->advance(seconds);
                    return;
                }
                // The wait was counted as blocked before this line, but the checker's lock is held
                // until cv.wait lets go of it, so a change made under that lock is not missed.
                cv.wait(lock, woken);
            }};
        return std::make_unique<UpdateChecker>(UpdateFeed::macServer, "Quenmire Server", std::move(version),
                                               isOn, owner, platform);
    }
    void store(UpdateCheckRecord record) {
        recorder->note([&](Recorder& r) { r.stored = record; });
    }
    void elapse(int waits) {
        recorder->note([&](Recorder& r) { r.elapsing = waits; });
    }
    // Counts from the recorder's creation, not from the last call, so a test with several steps
    // asks for 1, 2, 3 and so on.
    bool blockedFor(int times) {
        return recorder->waitFor([times](Recorder& r) { return r.blocked >= times; });
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<TestSupport::FakeClock> clock = std::make_shared<TestSupport::FakeClock>(start);
};

const std::string devLine = "update check: none, as a development build has no version to compare";
const std::string offLine = "update check: off, as Check for updates is off";

TEST(UpdateScheduleTest, IsDueADayBehindOrMoreThanADayAhead) {
    EXPECT_TRUE(UpdateSchedule::isDue(std::nullopt, start));
    EXPECT_TRUE(UpdateSchedule::isDue(std::numeric_limits<double>::quiet_NaN(), start));
    // The two edges differ: exactly 86400 seconds behind is due, while exactly 86400 ahead is not
    // and takes one more second.
    EXPECT_TRUE(UpdateSchedule::isDue(start - 86400, start));
    EXPECT_FALSE(UpdateSchedule::isDue(start - 86399, start));
    EXPECT_TRUE(UpdateSchedule::isDue(start + 86401, start));
    EXPECT_FALSE(UpdateSchedule::isDue(start + 86400, start));
    EXPECT_EQ(UpdateSchedule::secondsUntilDue(start - 86399, start), 1);
    EXPECT_EQ(UpdateSchedule::secondsUntilDue(start - 86400, start), 0);
    EXPECT_EQ(UpdateWords::available("Quenmire Server", "2.0"), "Quenmire Server 2.0 is available");
    EXPECT_EQ(UpdateWords::trayNotification("Quenmire"), "Choose Download in the Quenmire menu to get it.");
}

TEST_F(UpdateCheckerTest, ADevelopmentBuildNeverFetches) {
    for (std::optional<std::string> version :
         {std::optional<std::string>(), std::optional<std::string>("dev build")}) {
        // Fresh for each version, as counts and lists would otherwise carry over; elapse then acts
        // on the new one.
        recorder = std::make_shared<Recorder>();
        elapse(2);
        auto checker = make(version, true);
        EXPECT_EQ(checker->userAgent(), "QuenmireServer/" + version.value_or("") + " (macos)");
        checker->start();
        ASSERT_TRUE(blockedFor(1));
        checker.reset();
        EXPECT_EQ(recorder->logs, std::vector<std::string>{devLine});
        EXPECT_EQ(recorder->notices, std::vector<std::optional<UpdateNotice>>{std::nullopt});
        // Two waits elapse and the third blocks: the checker goes round hourly, yet logs its line
        // only once.
        EXPECT_EQ(recorder->waits, (std::vector<double>{3600, 3600, 3600}));
        EXPECT_EQ(recorder->fetches, 0);
    }
}

TEST_F(UpdateCheckerTest, SwitchingOnFetchesAtOnceAndOffSaysSoEachTime) {
    recorder->feeds = {newerFeed};
    auto checker = make("1.5", false);
    checker->start();
    // Each switch waits for the checker to settle, or two switches could fall into one round and
    // leave out a log line and a notice.
    ASSERT_TRUE(blockedFor(1));
    checker->setOn(true);
    ASSERT_TRUE(blockedFor(2));
    checker->setOn(false);
    ASSERT_TRUE(blockedFor(3));
    // Still the same day, so nothing is due: the notice stored by the first fetch is told again
    // without a second fetch or log line.
    checker->setOn(true);
    ASSERT_TRUE(blockedFor(4));
    // The fields below are read without the mutex, so the checker has to be gone first.
    checker.reset();

    EXPECT_EQ(recorder->fetches, 1);
    EXPECT_EQ(
        recorder->logs,
        (std::vector<std::string>{
            offLine, "update check: Quenmire Server 2.0 is available (" + page + "); this is 1.5", offLine}));
    EXPECT_EQ(recorder->notices,
              (std::vector<std::optional<UpdateNotice>>{std::nullopt, notice20, std::nullopt, notice20}));
    // checkedAt is saved before the fetch, the notice after it.
    ASSERT_EQ(recorder->storedAtFetch.size(), 1u);
    EXPECT_EQ(recorder->storedAtFetch[0], (UpdateCheckRecord{start, std::nullopt}));
    EXPECT_EQ(recorder->saves, (std::vector<UpdateCheckRecord>{{start, std::nullopt}, {start, notice20}}));
    EXPECT_EQ(recorder->waits, (std::vector<double>{3600, 3600, 3600, 3600}));
}

TEST_F(UpdateCheckerTest, FetchesAtMostOncePerDay) {
    recorder->feeds = {newerFeed, newerFeed};
    store({start - 86399, std::nullopt});
    // The first wait, 1 second, makes the record a day old and brings the first fetch; 24 waits of
    // 3600 seconds add 86400 and bring the second. The 26th wait blocks.
    elapse(1 + 24);
    auto checker = make("1.5", true);
    checker->start();
    ASSERT_TRUE(blockedFor(1));
    checker.reset();

    EXPECT_EQ(recorder->fetches, 2);
    std::vector<double> waits = {1};
    waits.insert(waits.end(), 24, 3600);
    waits.push_back(3600);
    EXPECT_EQ(recorder->waits, waits);
    // The same notice found twice is told once.
    EXPECT_EQ(recorder->notices, (std::vector<std::optional<UpdateNotice>>{std::nullopt, notice20}));
    EXPECT_EQ(recorder->stored, (UpdateCheckRecord{start + 1 + 86400, notice20}));
}

TEST_F(UpdateCheckerTest, ARecordFromTheFarFutureIsDue) {
    for (double ahead : {86401.0, 86400.0}) {
        recorder = std::make_shared<Recorder>();
        store({start + ahead, std::nullopt});
        auto checker = make("1.5", true);
        checker->start();
        ASSERT_TRUE(blockedFor(1));
        checker.reset();
        EXPECT_EQ(recorder->fetches, ahead > 86400 ? 1 : 0) << ahead;
    }
}

TEST_F(UpdateCheckerTest, AStoredNoticeThatWasCaughtUpWithIsNotShown) {
    // Equal, older and not a plain version number: none may be shown. The record's time is start,
    // so no fetch is due that could change the notice.
    for (const char* version : {"1.5", "1.4", "v2"}) {
        recorder = std::make_shared<Recorder>();
        store({start, UpdateNotice{version, page}});
        auto checker = make("1.5", true);
        checker->start();
        ASSERT_TRUE(blockedFor(1));
        checker.reset();
        EXPECT_EQ(recorder->notices, std::vector<std::optional<UpdateNotice>>{std::nullopt}) << version;
    }
}

TEST_F(UpdateCheckerTest, AnUpToDateAnswerDropsTheStoredNotice) {
    // Exactly a day old, so the stored notice is told first and the fetch that follows takes it
    // back.
    store({start - 86400, notice20});
    auto checker = make("1.5", true);
    checker->start();
    ASSERT_TRUE(blockedFor(1));
    checker.reset();
    EXPECT_EQ(recorder->notices, (std::vector<std::optional<UpdateNotice>>{notice20, std::nullopt}));
    EXPECT_EQ(recorder->stored, (UpdateCheckRecord{start, std::nullopt}));
    EXPECT_EQ(recorder->logs,
              std::vector<std::string>{"update check: up to date (the feed names 1.5; this is 1.5)"});
}

TEST_F(UpdateCheckerTest, StopDuringAFetchSavesAndLogsButTellsNothing) {
    recorder->feeds = {newerFeed};
    auto checker = make("1.5", true);
    UpdateChecker* raw = checker.get();
    // stop() is called from within fetch, so it has to return while that fetch is still under way.
    recorder->duringFetch = [raw] { raw->stop(); };
    checker->start();
    // The log line is the sign to wait for here, as a stopped checker begins no further wait and
    // blockedFor would time out.
    ASSERT_TRUE(recorder->waitFor([](Recorder& r) { return r.logs.size() == 1; }));
    checker.reset();
    // The one entry is from before the fetch; notice20 was stored but not told.
    EXPECT_EQ(recorder->notices, std::vector<std::optional<UpdateNotice>>{std::nullopt});
    EXPECT_EQ(recorder->stored, (UpdateCheckRecord{start, notice20}));
    EXPECT_TRUE(recorder->waits.empty());
    EXPECT_EQ(recorder->blocked, 0);
}

TEST_F(UpdateCheckerTest, SwitchingOnDuringAFetchEndsTheNextWaitAtOnce) {
    auto checker = make("1.5", true);
    UpdateChecker* raw = checker.get();
    // The checker is already on, yet the call still has to count as a change that wakes it.
    recorder->duringFetch = [raw] { raw->setOn(true); };
    checker->start();
    // Two are needed, since the wait that ends at once is counted as blocked as well.
    ASSERT_TRUE(blockedFor(2));
    checker.reset();
    // The first wait found the change already made and ended at once.
    EXPECT_EQ(recorder->waits, (std::vector<double>{3600, 3600}));
    EXPECT_EQ(recorder->fetches, 1);
}

TEST_F(UpdateCheckerTest, StartAfterStopDoesNothing) {
    auto checker = make("1.5", true);
    checker->stop();
    checker->start();
    checker.reset();
    // A checker that started would have told at least the empty notice, as in the tests above.
    EXPECT_TRUE(recorder->notices.empty());
}

} // namespace

namespace {

// The checker's own wait, on the monotonic clock: stop() ends an hour's
// wait at once (the test would hang for the hour otherwise).
TEST_F(UpdateCheckerTest, StopWakesTheMonotonicWait) {
    auto r = recorder;
    UpdateChecker::Owner owner{
        [] { return UpdateCheckRecord{}; }, [](const UpdateCheckRecord&) {},
        [r](const std::string& line) { r->note([&](Recorder& x) { x.logs.push_back(line); }); },
        [](const std::optional<UpdateNotice>&) {}};
    UpdateChecker::Platform platform = UpdateChecker::Platform::system();
    // Only the transport and the clock are replaced, so the platform's own wait stays in place.
    platform.transport = std::make_shared<ScriptedTransport>(r);
    platform.clock = TestSupport::sharedFunction(clock);
    UpdateChecker checker(UpdateFeed::macServer, "Quenmire Server", "1.5", false, owner, platform);
    checker.start();
    ASSERT_TRUE(recorder->waitFor([](Recorder& x) { return !x.logs.empty(); }));
    checker.stop();
}

} // namespace
