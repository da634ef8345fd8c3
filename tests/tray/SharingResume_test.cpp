/*
 * Runs the attempt to share again on a manual clock, from the first pause through the permission
 * check, the password and the start to success, a retry or a problem that needs the user. The
 * Controller struct supplies these steps as callbacks and logs them with their times. A callback
 * either answers from a script on the loop or is held, so that a test can answer late, twice or
 * after a newer attempt has begun. Tests call make, then begin, move the clock, and compare the
 * logged times, the phases and the work still queued.
 */
#include "tray/SharingResume.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using HostFailure = quenmire::sharing::SharingHostFailure;

using namespace quenmire::tray;
using namespace quenmire::password;
using quenmire::password::StoredPassword;
using Unreadable = StoredPassword::Unreadable;
using Phase = SharingResume::Phase;
using Problem = SharingResume::Problem;
using Role = SharingResume::Role;

using Delivery = SharingResume::Delivery;
using Deliver = quenmire::password::StoredPasswordReader::Deliver;
using Done = std::function<void(std::optional<HostFailure>)>;

// The controller's side, on a manual main loop whose clock starts at 0: each
// step is logged with the time it ran. Reads answer `readAnswer` on the next
// turn of the loop, or wait in `reads`; the n-th start finishes with
// `startOutcomes[n]` (the last one again for later starts), or waits in
// `starts` when there is none.
struct Controller {
    // Must stay declared before the loop, which is built from it.
    TestSupport::FakeClock clock{0};
    TestSupport::ManualQueue loop{clock};
    SharingResume::Choices choices = SharingResume::Choices::recommended();

    bool readsScreen = true;
    // While this is empty an attempt has to read the password. Once set, it is used in place of a
    // read, or of the answer to one under way.
    std::optional<StoredPassword> known;
    std::optional<StoredPassword> readAnswer;
    std::vector<std::optional<HostFailure>> startOutcomes;
    // Tells the resume object whether a share is running, which decides if a late password may
    // still start one.
    bool sharingNow = false;

    std::vector<std::pair<double, std::string>> steps;
    std::vector<Deliver> reads;
    std::vector<Done> starts;
    // One entry for each start, with the password it was given. Its length also picks the scripted
    // outcome.
    std::vector<std::optional<std::string>> startedWith;
    std::vector<Phase> phases;
    // Runs after each phase is recorded.
    std::function<void(const Phase&)> onPhase;

    // The callbacks hold a plain pointer to this struct, so it must stay in place and outlive
    // their use. They read its fields when called, so a test can change the permission, the
    // password or the sharing flag in the middle of an attempt.
    std::shared_ptr<SharingResume> make() {
        SharingResume::Steps s;
        s.canReadScreen = [this] {
            steps.emplace_back(clock.now(), "permission");
            return readsScreen;
        };
        s.knownPassword = [this] { return known; };
        s.readPassword = [this](Deliver deliver) {
            steps.emplace_back(clock.now(), "read");
            if (!readAnswer) {
                reads.push_back(std::move(deliver));
                return;
            }
            // Queued instead of called here, so the answer comes after readPassword has returned.
            // The answer is copied, so changing the field later does not alter a delivery already
            // on its way.
            loop.async([deliver, answer = *readAnswer] { deliver(Delivery::answer(answer)); });
        };
        s.startSharing = [this](std::optional<std::string> password, Done done) {
            steps.emplace_back(clock.now(), "start");
            startedWith.push_back(std::move(password));
            if (startOutcomes.empty()) {
                starts.push_back(std::move(done));
                return;
            }
            // The start was added to startedWith above, so the size is at least 1 and the index
            // cannot fall below 0. With two outcomes, the first start takes index 0, and the third
            // takes min(3, 2) - 1 = 1, the last one again.
            auto outcome = startOutcomes[std::min(startedWith.size(), startOutcomes.size()) - 1];
            loop.async([done, outcome] { done(outcome); });
        };
        // Pauses and retry delays go through the loop, so a pending count of 0 shows that no timer
        // is left behind.
        s.after = [this](double seconds, std::function<void()> work) {
            loop.asyncAfter(seconds, std::move(work));
        };
        s.uptime = [this] { return clock.now(); };
        s.sharing = [this] { return sharingNow; };
        s.changed = [this](const Phase& phase) {
            phases.push_back(phase);
            if (onPhase) onPhase(phase);
        };
        // The choices are handed over here, so a test that changes them does so before calling
        // make.
        return SharingResume::make(std::move(s), choices);
    }

    // Returns the times in the order logged and keeps repeats, so two checks at the same moment
    // give two entries.
    std::vector<double> times(const std::string& step) const {
        std::vector<double> found;
        for (const auto& [time, name] : steps)
            if (name == step) found.push_back(time);
        return found;
    }
};

TEST(SharingResume, TriesAgainWhileTheRulesAllowThenNeedsTheUser) {
    struct Case {
        const char* name;
        Role role;
        bool readsScreen;
        std::optional<StoredPassword> known;
        std::optional<StoredPassword> readAnswer;
        std::vector<std::optional<HostFailure>> startOutcomes;
        bool retryTakenPort;
        // Names the logged step whose times are compared, usually the last one the case reaches. A
        // try that fails on the permission never gets as far as a read or a start.
        const char* step;
        std::vector<double> tries;
        Phase last;
    };
    const auto pw = StoredPassword::password("pw");
    // The gaps are 5, 10, 15 and 30 seconds, which makes five tries in all. A failure of the fifth
    // is final.
    const std::vector<double> everyRetry{0, 5, 15, 30, 60};
    // Listener and capture failures and a locked keyring are retried. A taken port is retried only
    // by choice, and a missing password or a declined, refused or empty keyring read ends the
    // attempt at once. The role matters for the permission: the agent waits for it, while a person
    // is told on the first try but still gets retries for a failed listener.
    const std::vector<Case> cases{
        {"the agent waits for Screen Recording",
         Role::agent,
         false,
         pw,
         std::nullopt,
         {},
         false,
         "permission",
         everyRetry,
         Phase::attention(Problem::screenUnreadable())},
        {"a person is told at once",
         Role::person,
         false,
         pw,
         std::nullopt,
         {},
         false,
         "permission",
         {0},
         Phase::attention(Problem::screenUnreadable())},
        {"a failed listener",
         Role::person,
         true,
         pw,
         std::nullopt,
         {HostFailure::listenerFailed("gone")},
         false,
         "start",
         everyRetry,
         Phase::attention(Problem::startFailed(HostFailure::listenerFailed("gone")))},
        {"a stopped capture",
         Role::agent,
         true,
         pw,
         std::nullopt,
         {HostFailure::captureStopped()},
         false,
         "start",
         everyRetry,
         Phase::attention(Problem::startFailed(HostFailure::captureStopped()))},
        {"a taken port is shown at once",
         Role::agent,
         true,
         pw,
         std::nullopt,
         {HostFailure::portInUse(5900)},
         false,
         "start",
         {0},
         Phase::attention(Problem::startFailed(HostFailure::portInUse(5900)))},
        {"a taken port retried by choice",
         Role::agent,
         true,
         pw,
         std::nullopt,
         {HostFailure::portInUse(5900)},
         true,
         "start",
         everyRetry,
         Phase::attention(Problem::startFailed(HostFailure::portInUse(5900)))},
        {"no password at the host",
         Role::person,
         true,
         pw,
         std::nullopt,
         {HostFailure::noPassword()},
         false,
         "start",
         {0},
         Phase::attention(Problem::noPasswordSaved())},
        {"success after two failures",
         Role::agent,
         true,
         pw,
         std::nullopt,
         {HostFailure::listenerFailed("a"), HostFailure::screenCaptureUnavailable(), std::nullopt},
         false,
         "start",
         {0, 5, 15},
         Phase::shared()},
        {"a keyring answer",
         Role::agent,
         true,
         std::nullopt,
         StoredPassword::unreadable(Unreadable::status(KeyringAnswer::locked)),
         {},
         false,
         "read",
         everyRetry,
         Phase::attention(Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::locked)))},
        {"a declined keyring read",
         Role::agent,
         true,
         std::nullopt,
         StoredPassword::unreadable(Unreadable::status(KeyringAnswer::declined)),
         {},
         false,
         "read",
         {0},
         Phase::attention(Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::declined)))},
        {"a refused keyring read",
         Role::agent,
         true,
         std::nullopt,
         StoredPassword::unreadable(Unreadable::status(KeyringAnswer::refused)),
         {},
         false,
         "read",
         {0},
         Phase::attention(Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::refused)))},
        {"an empty keyring answer",
         Role::agent,
         true,
         std::nullopt,
         StoredPassword::unreadable(Unreadable::noData()),
         {},
         false,
         "read",
         {0},
         Phase::attention(Problem::passwordUnreadable(Unreadable::noData()))},
        {"no password saved",
         Role::agent,
         true,
         std::nullopt,
         StoredPassword::absent(),
         {},
         false,
         "read",
         {0},
         Phase::attention(Problem::noPasswordSaved())},
        {"a read password",
         Role::person,
         true,
         std::nullopt,
         pw,
         {std::nullopt},
         false,
         "start",
         {0},
         Phase::shared()},
    };
    for (const auto& c : cases) {
        Controller controller;
        controller.choices.retryTakenPort = c.retryTakenPort;
        controller.readsScreen = c.readsScreen;
        controller.known = c.known;
        controller.readAnswer = c.readAnswer;
        controller.startOutcomes = c.startOutcomes;
        auto resume = controller.make();
        resume->begin(c.role, 0);
        // Goes far beyond the last retry at 60, so an extra try would show in the times and a
        // forgotten timer in the pending count.
        controller.loop.advance(300);
        EXPECT_EQ(controller.times(c.step), c.tries) << c.name;
        EXPECT_EQ(resume->phase(), c.last) << c.name << ": " << resume->phase().description();
        EXPECT_EQ(controller.loop.pending(), 0U) << c.name;
    }
}

TEST(SharingResume, RetryWindowOpensWhenThePauseEnds) {
    Controller controller;
    controller.known = StoredPassword::password("pw");
    controller.startOutcomes = {HostFailure::listenerFailed("busy")};
    auto resume = controller.make();
    resume->begin(Role::agent, 30);
    // Stops just short of the pause's end, when not even the permission may have been checked.
    controller.loop.advance(29.9);
    EXPECT_TRUE(controller.steps.empty());
    EXPECT_EQ(resume->phase(), Phase::waiting());
    controller.loop.advance(300);
    // The usual times 0, 5, 15, 30 and 60 are moved by the pause of 30. Counted from begin
    // instead, the window of 60 seconds would have closed before the try at 90.
    EXPECT_EQ(controller.times("start"), (std::vector<double>{30, 35, 45, 60, 90}));
    EXPECT_EQ(resume->phase(), Phase::attention(Problem::startFailed(HostFailure::listenerFailed("busy"))));
}

TEST(SharingResume, CountsEveryFailedTryOfTheAttemptTogether) {
    // The permission arrives during the agent's wait; the start failures
    // that follow use the delays that are left.
    Controller controller;
    controller.readsScreen = false;
    controller.known = StoredPassword::password("pw");
    controller.startOutcomes = {HostFailure::listenerFailed("x")};
    auto resume = controller.make();
    resume->begin(Role::agent, 0);
    // Covers the refused tries at 0 and 5. The next is due at 15, so the permission granted at 10
    // is first seen there, and only the tries at 30 and 60 are left after it.
    controller.loop.advance(10);
    controller.readsScreen = true;
    controller.loop.advance(300);
    EXPECT_EQ(controller.times("start"), (std::vector<double>{15, 30, 60}));
    EXPECT_EQ(resume->phase(), Phase::attention(Problem::startFailed(HostFailure::listenerFailed("x"))));
}

TEST(SharingResume, SlowTriesCloseTheWindowSooner) {
    // Each read answers only after the tries have run for a while: once 60
    // seconds have passed since they began, a failure is final.
    Controller controller;
    auto resume = controller.make();
    resume->begin(Role::agent, 0);
    const auto unreadable = StoredPassword::unreadable(Unreadable::status(KeyringAnswer::locked));
    // Answers the newest read 20 seconds after the clock's present time. No answer is scripted, so
    // the read waits in the list until then.
    auto answerAfter20Seconds = [&] {
        controller.loop.advance(20);
        ASSERT_FALSE(controller.reads.empty());
        controller.reads.back()(Delivery::answer(unreadable));
    };
    answerAfter20Seconds();
    // The retry delay counts from the failure, not from the read: the answer came at 20, so 5
    // seconds lead to a read at 25. The second answer comes at 45 and its delay of 10 leads to 55.
    controller.loop.advance(5);
    answerAfter20Seconds();
    controller.loop.advance(10);
    answerAfter20Seconds();
    // Reads at 0, 25 (20 + 5) and 55 (45 + 10); the third answer comes at 75,
    // with retry delays left but the window closed.
    EXPECT_EQ(controller.times("read"), (std::vector<double>{0, 25, 55}));
    EXPECT_EQ(resume->phase(),
              Phase::attention(Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::locked))));
    EXPECT_EQ(controller.loop.pending(), 0U);
}

TEST(SharingResume, KnownPasswordGoesStraightToTheStart) {
    Controller controller;
    controller.known = StoredPassword::password("pw");
    controller.startOutcomes = {std::nullopt};
    auto resume = controller.make();
    resume->begin(Role::person, 0);
    // Moves no time. It only runs the start's completion, which was queued on the loop.
    controller.loop.advance(0);
    // No reading phase appears between waiting and starting, as the known password makes a read
    // needless.
    EXPECT_EQ(controller.phases, (std::vector<Phase>{Phase::waiting(), Phase::starting(), Phase::shared()}));
    EXPECT_TRUE(controller.times("read").empty());
    EXPECT_EQ(controller.startedWith, (std::vector<std::optional<std::string>>{"pw"}));
    EXPECT_EQ(resume->role(), Role::person);
}

TEST(SharingResume, CancelLeavesNothingToRun) {
    struct Case {
        const char* name;
        double pause;
        std::vector<Phase> phases;
    };
    const std::vector<Case> cases{
        {"during the pause", 30, {Phase::waiting(), Phase::idle()}},
        {"during a retry's delay", 0, {Phase::waiting(), Phase::starting(), Phase::waiting(), Phase::idle()}},
    };
    for (const auto& c : cases) {
        Controller controller;
        controller.known = StoredPassword::password("pw");
        controller.startOutcomes = {HostFailure::listenerFailed("x")};
        auto resume = controller.make();
        resume->begin(Role::agent, c.pause);
        // Two seconds fall inside both waits. The long pause ends at 30, and the start that failed
        // at 0 would be tried again at 5.
        controller.loop.advance(2);
        const auto stepsBefore = controller.steps.size();
        resume->cancel();
        // The second cancel finds the attempt already idle and must not report that phase again.
        resume->cancel();
        // Passes both 30 and 5, the moments at which a timer still alive would log another step.
        controller.loop.advance(100);
        EXPECT_EQ(controller.steps.size(), stepsBefore) << c.name;
        EXPECT_EQ(controller.phases, c.phases) << c.name << ": a cancel while idle tells nothing";
    }
}

TEST(SharingResume, CancelFromThePhaseObserverStopsTheNextStep) {
    // The controller's phase handler may stop the attempt it is told about;
    // the step that would follow that phase is then not taken.
    struct Case {
        const char* name;
        Phase cancelOn;
        double pause;
        std::optional<StoredPassword> known;
        std::vector<std::string> steps;
    };
    const auto pw = StoredPassword::password("pw");
    // A known password gives two permission checks in one try, while the reading case stops after
    // one. The second check therefore comes once the password is at hand, before the start.
    const std::vector<Case> cases{
        {"waiting, before the try", Phase::waiting(), 0, pw, {}},
        {"waiting, before the pause", Phase::waiting(), 30, pw, {}},
        {"reading", Phase::reading(), 0, std::nullopt, {"permission"}},
        {"starting", Phase::starting(), 0, pw, {"permission", "permission"}},
    };
    for (const auto& c : cases) {
        Controller controller;
        controller.known = c.known;
        auto resume = controller.make();
        // The handler is set after make because it needs the resume object, and it works since the
        // phase callback looks it up on each call. The weak pointer keeps the controller from
        // owning that object.
        controller.onPhase = [&, weak = std::weak_ptr<SharingResume>(resume)](const Phase& phase) {
            // Cancelling reports idle through this same handler while it is still running. No case
            // cancels on idle, so it does not call itself over and over.
            if (phase == c.cancelOn) weak.lock()->cancel();
        };
        // With no pause the first try runs inside begin, so the cancel can arrive before begin has
        // returned.
        resume->begin(Role::person, c.pause);
        controller.loop.advance(60);
        std::vector<std::string> steps;
        for (const auto& step : controller.steps)
            steps.push_back(step.second);
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(resume->phase(), Phase::idle()) << c.name;
        EXPECT_EQ(controller.loop.pending(), 0U) << c.name;
    }
}

TEST(SharingResume, NewerAttemptVoidsEveryStepOfTheOlder) {
    Controller controller;
    auto resume = controller.make();

    // A delayed try.
    resume->begin(Role::agent, 30);
    resume->begin(Role::person, 5);
    // Only the second attempt's try is due at 5. The first attempt's timer is still set for 30.
    controller.loop.advance(5);
    ASSERT_EQ(controller.reads.size(), 1U);
    EXPECT_EQ(resume->role(), Role::person);

    // A delivery, while the newer attempt reads too.
    resume->begin(Role::person, 0);
    ASSERT_EQ(controller.reads.size(), 2U);
    // The older read answers while the newer attempt is also in its reading phase. The phase alone
    // cannot tell them apart, so the delivery must be tied to its own attempt.
    controller.reads[0](Delivery::answer(StoredPassword::password("old")));
    EXPECT_TRUE(controller.startedWith.empty());
    EXPECT_EQ(resume->phase(), Phase::reading());
    // Takes the clock from 5 to 35, past the first attempt's try. Had it run, a third permission
    // entry would stand at 30.
    controller.loop.advance(30);
    EXPECT_EQ(controller.times("permission"), (std::vector<double>{5, 5})) << "the try at 30 was void";
    controller.reads[1](Delivery::answer(StoredPassword::password("pw")));
    EXPECT_EQ(controller.startedWith, (std::vector<std::optional<std::string>>{"pw"}));

    // A start completion, success included.
    ASSERT_EQ(controller.starts.size(), 1U);
    // A pause keeps the newest attempt waiting, so the older start's success would show at once as
    // a shared phase if it were taken.
    resume->begin(Role::person, 10);
    controller.starts[0](std::nullopt);
    EXPECT_EQ(resume->phase(), Phase::waiting());
}

TEST(SharingResume, StartCompletionCountsOnce) {
    Controller controller;
    controller.known = StoredPassword::password("pw");
    auto resume = controller.make();
    resume->begin(Role::person, 0);
    ASSERT_EQ(controller.starts.size(), 1U);
    controller.starts[0](std::nullopt);
    // A failed listener is normally retried, so counting this second call would change the phase
    // and queue a timer. Both are checked below.
    controller.starts[0](HostFailure::listenerFailed("again"));
    EXPECT_EQ(resume->phase(), Phase::shared());
    EXPECT_EQ(controller.loop.pending(), 0U);
}

TEST(SharingResume, HoldShowsTheProblemAndDropsTheStartUnderWay) {
    Controller controller;
    controller.known = StoredPassword::password("pw");
    auto resume = controller.make();
    resume->begin(Role::person, 0);
    ASSERT_EQ(controller.starts.size(), 1U);
    resume->hold(Problem::anotherCopyRunning());
    // Holding the same problem again adds no phase, which is why the list below has a single
    // attention entry.
    resume->hold(Problem::anotherCopyRunning());
    // The start succeeds after the hold. Taking that result would replace the shown problem with a
    // shared phase.
    controller.starts[0](std::nullopt);
    EXPECT_EQ(resume->phase(), Phase::attention(Problem::anotherCopyRunning()));
    EXPECT_EQ(controller.phases, (std::vector<Phase>{Phase::waiting(), Phase::starting(),
                                                     Phase::attention(Problem::anotherCopyRunning())}));
}

// One read may deliver twice, first a timeout and later the real answer. The second is used only
// if it is marked late, the attempt still stands at the timeout and no share is running. Even then
// a password known by that time goes first, so "new" is started and not "old".
TEST(SharingResume, LateAnswerIsTakenOnlyAfterItsTimeOutWhileNothingIsShared) {
    const auto timedOut = Phase::attention(Problem::passwordUnreadable(Unreadable::timedOut()));
    struct Case {
        const char* name;
        // What the read answered first.
        Delivery first;
        bool sharing;
        std::optional<StoredPassword> knownByThen;
        Delivery second;
        std::optional<std::string> started;
    };
    const std::vector<Case> cases{
        {"a late value", Delivery::timedOut(), false, std::nullopt,
         Delivery::late(StoredPassword::password("pw")), "pw"},
        {"a late value while sharing", Delivery::timedOut(), true, std::nullopt,
         Delivery::late(StoredPassword::password("pw")), std::nullopt},
        {"a newer save goes first", Delivery::timedOut(), false, StoredPassword::password("new"),
         Delivery::late(StoredPassword::password("old")), "new"},
        {"after another problem", Delivery::answer(StoredPassword::absent()), false, std::nullopt,
         Delivery::late(StoredPassword::password("pw")), std::nullopt},
        {"an answer once the read is over", Delivery::timedOut(), false, std::nullopt,
         Delivery::answer(StoredPassword::password("pw")), std::nullopt},
    };
    for (const auto& c : cases) {
        Controller controller;
        auto resume = controller.make();
        resume->begin(Role::person, 0);
        ASSERT_EQ(controller.reads.size(), 1U);
        controller.reads[0](c.first);
        // The other first answer says that no password is saved. It ends in a different problem,
        // and a late value does not reopen that one.
        if (std::holds_alternative<Delivery::TimedOut>(c.first.value)) {
            EXPECT_EQ(resume->phase(), timedOut) << c.name;
        }
        // Both are set after the first delivery, so only the second is judged by them.
        controller.sharingNow = c.sharing;
        controller.known = c.knownByThen;
        controller.reads[0](c.second);
        if (c.started) {
            EXPECT_EQ(controller.startedWith, (std::vector<std::optional<std::string>>{c.started})) << c.name;
            // No outcome is scripted, so the start stays unfinished and the phase rests at
            // starting.
            EXPECT_EQ(resume->phase(), Phase::starting()) << c.name;
        } else {
            EXPECT_TRUE(controller.startedWith.empty()) << c.name;
        }
    }
}

TEST(SharingResume, KnownPasswordGoesBeforeTheReadsAnswer) {
    Controller controller;
    auto resume = controller.make();
    resume->begin(Role::person, 0);
    ASSERT_EQ(controller.reads.size(), 1U);
    // Saved while the read is under way. The answer says that there is no password, which would
    // end the attempt if the known one were not looked up again first.
    controller.known = StoredPassword::password("saved meanwhile");
    controller.reads[0](Delivery::answer(StoredPassword::absent()));
    EXPECT_EQ(controller.startedWith, (std::vector<std::optional<std::string>>{"saved meanwhile"}));
}

TEST(SharingResume, WorkLeftOverAfterTheDriverIsGoneDoesNothing) {
    Controller controller;
    auto resume = controller.make();
    resume->begin(Role::person, 0);
    // Leaves two kinds of work behind: the first attempt's unanswered read and the second's timer
    // for 30.
    resume->begin(Role::agent, 30);
    ASSERT_EQ(controller.reads.size(), 1U);
    auto deliver = controller.reads[0];
    // Drops the test's only owning pointer. The delivery and the timer must not keep the object
    // alive, and must notice that it is gone.
    resume.reset();
    deliver(Delivery::answer(StoredPassword::password("pw")));
    // Runs the timer due at 30. The single permission entry at 0 shows that it reached no living
    // object.
    controller.loop.advance(60);
    EXPECT_EQ(controller.times("permission"), (std::vector<double>{0}));
    EXPECT_TRUE(controller.startedWith.empty());
}

TEST(SharingResume, PhaseDescriptions) {
    // A failed start is described by the host's failure itself: startFailed does not appear in the
    // text, and the port number is kept.
    const std::vector<std::pair<Phase, std::string>> cases{
        {Phase::idle(), "idle"},
        {Phase::waiting(), "waiting"},
        {Phase::reading(), "reading"},
        {Phase::starting(), "starting"},
        {Phase::shared(), "shared"},
        {Phase::attention(Problem::noPasswordSaved()),
         "attention(quenmire.tray.SharingAtLogin.Problem.noPasswordSaved)"},
        {Phase::attention(Problem::startFailed(HostFailure::portInUse(5900))),
         "attention(quenmire.tray.SharingAtLogin.Problem.portInUse(5900))"},
    };
    for (const auto& [phase, text] : cases)
        EXPECT_EQ(phase.description(), text);
}

} // namespace
