/*
 * Checks how sharing is brought up and what is shown and saved when that fails. resume looks at
 * the screen first and at the stored password second. Where a problem may pass by itself it waits
 * for the time retryDelay gives, and when no delay is left the problem is shown as an attention.
 * afterFailedStart follows the same delays for failures of the host. The remaining tests cover
 * late keyring answers, the record after a person's choice, the buttons offered and the exact
 * texts.
 */
#include "tray/SharingAtLoginResume.h"

#include <gtest/gtest.h>

namespace {

using HostFailure = quenmire::sharing::SharingHostFailure;

using namespace quenmire::tray;
using namespace quenmire::tray::SharingAtLogin;
using namespace quenmire::password;
using Unreadable = StoredPassword::Unreadable;

const Choices recommended = Choices::recommended();

TEST(SharingAtLoginRetryDelay, FourTriesWithinAMinute) {
    struct Case {
        int failures;
        double elapsed;
        std::optional<double> delay;
    };
    // The failure count picks 5, 10, 15 or 30, which add up to the 60 s window. The two limits
    // work separately: 4 failures at 10 s are out of tries, and 0 failures at 60 s are out of
    // time, while 59.9 s still gets a delay. A negative count gives none instead of the first
    // delay.
    const std::vector<Case> cases{{0, 0, 5},
                                  {0, 59.9, 5},
                                  {1, 10, 10},
                                  {2, 10, 15},
                                  {3, 10, 30},
                                  {4, 10, std::nullopt},
                                  {-1, 0, std::nullopt},
                                  {0, 60, std::nullopt},
                                  {0, 61, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(retryDelay(c.failures, c.elapsed, recommended), c.delay)
            << c.failures << " at " << c.elapsed;
    }
}

TEST(SharingAtLoginResume, TheSevenRows) {
    struct Case {
        const char* row;
        Role role;
        bool readsScreen;
        // Empty means the password has not been read yet. That differs from
        // StoredPassword::absent(), which is an answer saying that nothing is saved.
        std::optional<StoredPassword> password;
        int failures;
        double elapsed;
        Resume expected;
    };
    const auto value = StoredPassword::password("s3cret");
    const auto locked = StoredPassword::unreadable(Unreadable::status(KeyringAnswer::locked));
    // The first four rows hold a usable password and still don't share, because the screen is
    // checked first. Only the agent waits for the screen; a person gets the attention with every
    // try left. A locked keyring is retried for a person too, after 10 s with one failure. The
    // limits don't hold back reading or sharing: 9 failures at 1000 s still give readPassword, and
    // a password in hand is shared at 100 s.
    const std::vector<Case> cases{
        {"agent waits for the permission", Role::agent, false, value, 0, 10, Resume::tryAgain(5)},
        {"agent's window has passed", Role::agent, false, value, 0, 61,
         Resume::attention(Problem::screenUnreadable())},
        {"agent's tries are used up", Role::agent, false, value, 4, 10,
         Resume::attention(Problem::screenUnreadable())},
        {"a person is told at once", Role::person, false, value, 0, 0,
         Resume::attention(Problem::screenUnreadable())},
        {"not read yet", Role::person, true, std::nullopt, 9, 1000, Resume::readPassword()},
        {"nothing saved", Role::agent, true, StoredPassword::absent(), 0, 0,
         Resume::attention(Problem::noPasswordSaved())},
        {"a locked keyring is asked again", Role::person, true, locked, 1, 10, Resume::tryAgain(10)},
        {"a locked keyring after the window", Role::person, true, locked, 1, 60,
         Resume::attention(Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::locked)))},
        {"password", Role::agent, true, value, 3, 100, Resume::share("s3cret")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resume(c.role, c.readsScreen, c.password, c.failures, c.elapsed, recommended), c.expected)
            << c.row;
    }
}

TEST(SharingAtLoginResume, AnswersThatAskingAgainWouldNotChangeAreShownAtOnce) {
    const std::vector<Unreadable> never{Unreadable::status(KeyringAnswer::declined),
                                        Unreadable::status(KeyringAnswer::refused),
                                        Unreadable::corrupt(ServerPasswordRule::Problem::empty),
                                        Unreadable::timedOut(), Unreadable::noData()};
    // With 0 failures at 0 s every try is still left, so the attention can only come from the kind
    // of answer, not from limits that ran out.
    for (const auto& why : never) {
        EXPECT_EQ(resume(Role::agent, true, StoredPassword::unreadable(why), 0, 0, recommended),
                  Resume::attention(Problem::passwordUnreadable(why)))
            << why.description();
    }
    // The contrast to the loop above: the same role, count and time, but an unavailable keyring
    // may come back, so it gets the first delay of 5 s.
    EXPECT_EQ(resume(Role::agent, true,
                     StoredPassword::unreadable(Unreadable::status(KeyringAnswer::notAvailable)), 0, 0,
                     recommended),
              Resume::tryAgain(5));
}

TEST(SharingAtLoginResume, AfterAFailedStart) {
    // A copy that differs in one choice. recommended must keep its own value, since the first row
    // relies on a taken port not being retried there.
    Choices retryingPort = recommended;
    retryingPort.retryTakenPort = true;
    struct Case {
        const char* name;
        HostFailure failure;
        int failures;
        // A reference, so the choices must outlive the table. recommended lives at namespace
        // scope, and retryingPort is declared before the cases.
        const Choices& choices;
        Resume expected;
    };
    // The elapsed time is 0 in every row, so only the failure count can use up the tries: 1 gives
    // 10 s, 2 gives 15 s and 4 gives none. noPassword gets no retry even at 0 failures and becomes
    // noPasswordSaved instead of startFailed, so it shows the same text as a missing password
    // found by resume.
    const std::vector<Case> cases{
        {"taken port, shown at once", HostFailure::portInUse(5900), 0, recommended,
         Resume::attention(Problem::startFailed(HostFailure::portInUse(5900)))},
        {"taken port, retried by policy", HostFailure::portInUse(5900), 0, retryingPort, Resume::tryAgain(5)},
        {"taken port, retries used up", HostFailure::portInUse(5900), 4, retryingPort,
         Resume::attention(Problem::startFailed(HostFailure::portInUse(5900)))},
        {"listener", HostFailure::listenerFailed("no route"), 1, recommended, Resume::tryAgain(10)},
        {"listener, used up", HostFailure::listenerFailed("no route"), 4, recommended,
         Resume::attention(Problem::startFailed(HostFailure::listenerFailed("no route")))},
        {"no password", HostFailure::noPassword(), 0, recommended,
         Resume::attention(Problem::noPasswordSaved())},
        {"capture unavailable", HostFailure::screenCaptureUnavailable(), 2, recommended,
         Resume::tryAgain(15)},
        {"capture stopped, used up", HostFailure::captureStopped(), 4, recommended,
         Resume::attention(Problem::startFailed(HostFailure::captureStopped()))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(afterFailedStart(c.failure, c.failures, 0, c.choices), c.expected) << c.name;
}

// A password that arrives after the time-out is accepted only while that time-out is the current
// problem and the second argument is false. With no problem, or a different one, the answer is
// refused, so it can't start sharing after things have moved on.
TEST(SharingAtLoginResume, ALateAnswerIsTakenOnlyWhileItsTimeOutIsShown) {
    const auto timedOut = Problem::passwordUnreadable(Unreadable::timedOut());
    EXPECT_TRUE(takesLateAnswer(timedOut, false));
    EXPECT_FALSE(takesLateAnswer(timedOut, true));
    EXPECT_FALSE(takesLateAnswer(std::nullopt, false));
    EXPECT_FALSE(
        takesLateAnswer(Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::locked)), false));
    EXPECT_FALSE(takesLateAnswer(Problem::noPasswordSaved(), false));
}

TEST(SharingAtLoginResume, SavedSettingsAfterAPersonsChoice) {
    // The count of 4 and the launch time of 10 differ from what the functions below write, so a
    // reset or a new time shows up in the comparison.
    const Saved before{.sharingWanted = false,
                       .startAtLogin = true,
                       .runUnfinished = true,
                       .lastLaunch = 10,
                       .quickCrashes = 4,
                       .registeredBuild = "41",
                       .registeredPath = "/opt/q"};
    // Each call copies before afresh, so an expected record differs from it only by the change
    // passed in.
    auto with = [&](auto change) {
        Saved after = before;
        change(after);
        return after;
    };
    // Switching on clears the count of 4, so the next crash is counted from 0 again.
    EXPECT_EQ(savedAfterShareSwitch(before, true),
              with([](Saved& s) { s.sharingWanted = true, s.quickCrashes = 0; }));
    // Switching off leaves the count at 4. Sharing is already off in before, so the whole record
    // stays equal.
    EXPECT_EQ(savedAfterShareSwitch(before, false), before);
    // A failed start still records that sharing is wanted, but unlike the switch it keeps the
    // crash count.
    EXPECT_EQ(savedAfterFailedStart(before), with([](Saved& s) { s.sharingWanted = true; }));
    // Trying again also moves lastLaunch from 10 to 99, because lastRun measures a later crash
    // from that time.
    EXPECT_EQ(savedAfterTryAgain(before, 99),
              with([](Saved& s) { s.sharingWanted = true, s.lastLaunch = 99, s.quickCrashes = 0; }));
    // Sharing is turned on in the input first; in before it is off already, and turning it off
    // would not show.
    EXPECT_EQ(savedAfterStopTrying(with([](Saved& s) { s.sharingWanted = true; })),
              with([](Saved& s) { s.quickCrashes = 0; }));
}

TEST(SharingAtLoginResume, TheButtonsOffered) {
    // With the first argument false, a problem replaces the share button by the pair to try again
    // or stop trying. With it true, share stays the only button even though there is a problem.
    EXPECT_EQ(shareChoices(false, std::nullopt), std::vector{ShareChoice::share(false)});
    EXPECT_EQ(shareChoices(true, Problem::noPasswordSaved()), std::vector{ShareChoice::share(true)});
    EXPECT_EQ(shareChoices(false, Problem::noPasswordSaved()),
              (std::vector{ShareChoice::tryAgain(), ShareChoice::stopTrying()}));
    // The flag makes two different choices, but a person reads the same title on both.
    EXPECT_EQ(ShareChoice::share(true).title(), "Share this screen");
    EXPECT_EQ(ShareChoice::share(false).title(), "Share this screen");
    EXPECT_EQ(ShareChoice::tryAgain().title(), "Try again");
    EXPECT_EQ(ShareChoice::stopTrying().title(), "Stop trying to share");
    // The text is compared by its characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(enterPasswordAgain, "Enter it again");
}

TEST(SharingAtLoginTexts, LabelsAndMessagesOfEveryProblem) {
    struct Case {
        Problem problem;
        const char* label;
        const char* message;
    };
    // The crash count and the port in the texts come from the problem itself. The detail given to
    // listenerFailed, here "x", appears in neither the label nor the message.
    const std::vector<Case> cases{
        {Problem::stoppedAfterCrashes(5), "Screen sharing stopped after repeated crashes",
         "Quenmire Server quit unexpectedly 5 times in a row, so it stopped sharing. Choose Try again to "
         "share."},
        {Problem::passwordUnreadable(Unreadable::timedOut()),
         "Screen sharing is off: the saved password couldn\u2019t be read",
         "Couldn\u2019t read the saved password: the keyring didn\u2019t answer. It may be asking for "
         "permission."},
        {Problem::startFailed(HostFailure::portInUse(5900)),
         "Screen sharing couldn\u2019t start: port 5900 is in use",
         "Port 5900 is already in use \u2014 another screen-sharing server may be running. Turn it off, "
         "then share "
         "again."},
        {Problem::startFailed(HostFailure::listenerFailed("x")), "Screen sharing couldn\u2019t start",
         "Couldn\u2019t start listening for viewers"},
        {Problem::anotherCopyRunning(), "Screen sharing is off: another copy is running",
         "Another copy of Quenmire Server is running. Quit it, then choose Try again."},
        {Problem::screenUnreadable(), "Screen sharing needs permission",
         "Quenmire Server can\u2019t see your screen yet"},
        {Problem::noPasswordSaved(), "Screen sharing is off: no password is saved",
         "No password is saved, so Quenmire Server didn\u2019t share. Set one, then choose Try again."},
        {Problem::startFailed(HostFailure::screenCaptureUnavailable()), "Screen sharing couldn\u2019t start",
         "Couldn\u2019t capture the screen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attentionLabel(c.problem), c.label);
        EXPECT_EQ(message(c.problem), c.message);
    }
}

TEST(SharingAtLoginTexts, PasswordMessages) {
    // A corrupt password and missing data share one text, since the remedy is the same: enter it
    // again. The other texts name what the keyring did, and the time-out text is the same one that
    // message gives for the whole problem.
    const std::vector<std::pair<Unreadable, const char*>> cases{
        {Unreadable::status(KeyringAnswer::locked),
         "Couldn\u2019t read the saved password: the keyring is locked."},
        {Unreadable::status(KeyringAnswer::refused),
         "Couldn\u2019t read the saved password: the keyring wouldn\u2019t allow it."},
        {Unreadable::status(KeyringAnswer::declined),
         "Couldn\u2019t read the saved password: access to it was declined."},
        {Unreadable::status(KeyringAnswer::notAvailable),
         "Couldn\u2019t read the saved password: the keyring isn\u2019t available."},
        {Unreadable::status(KeyringAnswer::noCollection),
         "Couldn\u2019t read the saved password: the keyring has no collection to keep it in."},
        {Unreadable::status(KeyringAnswer::failed),
         "Couldn\u2019t read the saved password: the keyring gave an error."},
        {Unreadable::corrupt(ServerPasswordRule::Problem::notUTF8),
         "The saved password can\u2019t be used. Enter it again."},
        {Unreadable::noData(), "The saved password can\u2019t be used. Enter it again."},
        {Unreadable::timedOut(), "Couldn\u2019t read the saved password: the keyring didn\u2019t answer. It "
                                 "may be asking for permission."},
    };
    for (const auto& [why, text] : cases)
        EXPECT_EQ(passwordMessage(why), text) << why.description();
    // The typographic apostrophe is the one character U+2019, in UTF-8.
    EXPECT_NE(passwordMessage(Unreadable::noData()).find("can\xE2\x80\x99t"), std::string::npos);
}

} // namespace
