/*
 * Checks the panel's rules as plain functions: values go in, and the look, words or action that
 * come out are compared whole, with no controller, keyring or clock between. Most tests are tables
 * whose rows differ in the inputs that decide the result, and a failing row is usually named by
 * its case or description. Sentences that both the start-at-login notes and the start-at-login row
 * can show are constants at the top, so the two tests hold them to the same wording.
 */
#include "tray/PanelDecisions.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using HostFailure = quenmire::sharing::SharingHostFailure;

using namespace quenmire::tray;
using namespace quenmire::tray::PanelDecisions;
using namespace quenmire::password;
using SharingAtLogin::Role;
using SharingAtLogin::Saved;
using StartAtLogin::Failure;
using StartAtLogin::Maintenance;
using StartAtLogin::Status;
using StartAtLogin::TurnedOff;
using StartAtLogin::TurnedOn;
using StartAtLogin::Unavailable;
using State = SavedPasswordState;
using Unreadable = StoredPassword::Unreadable;
using Change = SavedPasswordFailure::Change;

const SharingAtLogin::Choices recommended = SharingAtLogin::Choices::recommended();
// Expected both for the launch check's askToSwitchOn note and for a row whose status is
// switchedOff.
const std::string switchedOff = "Quenmire Server isn\u2019t allowed to start at login. Turn it on in your "
                                "desktop\u2019s startup applications settings.";
// Expected when no password is saved, whether start at login is already on or still off.
const std::string savePasswordFirst =
    "Save a password first. Quenmire Server never shares at login without one.";
// Expected when a password is saved but it is not the one in use, so a login would start with a
// different password from the one now typed.
const std::string inUseNotSaved =
    "The password saved before is still the one kept, and Quenmire Server would start "
    "at login with that one. Save the password you want first.";
// Expected for a turn-off that waits for the quit or next launch, and for the agent's own copy
// once the setting is off.
const std::string offNextLogin = "It won\u2019t start at the next login. Quit to stop it now.";

// The inputs are weighed in order: sharing, then starting, then a read under way, then whether the
// run began, and the password's state last.
TEST(PanelDecisionsSwitch, WhatAPressMeans) {
    struct Case {
        const char* name;
        bool sharing;
        bool starting;
        State password;
        bool readUnderWay;
        bool runBegan;
        SwitchPress expected;
    };
    // The first row sets everything that could hold a press back (starting, a read under way, a
    // password not read, no run begun) and still expects stop, so sharing can be ended at any
    // moment. Before the run began, a known or unreadable password leads to decideLaunchAgain,
    // while one not read yet leads to nothing. Once it began, the same known password is shared
    // with, and an unreadable one is read again first.
    const std::vector<Case> cases{
        {"sharing stops", true, true, State::notRead(), true, false, SwitchPress::stop()},
        {"starting", false, true, State::known("pw"), false, true, SwitchPress::nothing()},
        {"a read under way", false, false, State::known("pw"), true, true, SwitchPress::nothing()},
        {"known before the run", false, false, State::known("pw"), false, false,
         SwitchPress::decideLaunchAgain()},
        {"unreadable before the run", false, false, State::unreadable(Unreadable::timedOut()), false, false,
         SwitchPress::decideLaunchAgain()},
        {"not read before the run", false, false, State::notRead(), false, false, SwitchPress::nothing()},
        {"known", false, false, State::known("pw"), false, true, SwitchPress::share("pw")},
        {"known empty", false, false, State::known(""), false, true, SwitchPress::needsPassword()},
        {"known absent", false, false, State::known(std::nullopt), false, true, SwitchPress::needsPassword()},
        {"unreadable", false, false, State::unreadable(Unreadable::status(KeyringAnswer::locked)), false,
         true, SwitchPress::readAgainFirst()},
        {"reading", false, false, State::reading(), false, true, SwitchPress::nothing()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(switchPressed(c.sharing, c.starting, c.password, c.readUnderWay, c.runBegan), c.expected)
            << c.name;
    }
}

// The failure's sentence is the detail in each state, since the state picks the look and title and
// the failure does not change them. The row's last field is true only for the unreadable state.
TEST(PanelDecisionsPasswordRow, EveryLook) {
    // The last field tells whether a password saved before is still kept. With false, the sentence
    // ends at "quits" and promises nothing about the next start.
    const SavedPasswordFailure failure{Change::save, PasswordStoreError::status(KeyringAnswer::locked),
                                       false};
    const std::string failureText = "Couldn\u2019t keep it: the keyring is locked, so it applies only until "
                                    "Quenmire Server quits.";
    struct Case {
        State state;
        PasswordRow expected;
    };
    const std::vector<Case> cases{
        {State::known("pw"), {PasswordRow::Look::set, "Password required", failureText, false}},
        {State::known(""),
         {PasswordRow::Look::notSet, "No password \u2014 set one to share", failureText, false}},
        {State::known(std::nullopt),
         {PasswordRow::Look::notSet, "No password \u2014 set one to share", failureText, false}},
        {State::unreadable(Unreadable::status(KeyringAnswer::refused)),
         {PasswordRow::Look::problem,
          "Couldn\u2019t read the saved password: the keyring wouldn\u2019t allow it.", failureText, true}},
        {State::notRead(),
         {PasswordRow::Look::reading, "Reading the saved password\u2026", failureText, false}},
        {State::reading(),
         {PasswordRow::Look::reading, "Reading the saved password\u2026", failureText, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passwordRow(c.state, failure), c.expected) << c.state.description();
    // With neither a failure nor a place given, a set password has no detail at all.
    EXPECT_EQ(passwordRow(State::known("pw"), std::nullopt).detail, std::nullopt);
}

TEST(PanelDecisionsPasswordRow, AWriteUnderWaySaysTheKeyringMayAskAndALandedSaveWhereItWent) {
    // This failure is passed along with the removal below, where the write under way must hide it.
    const SavedPasswordFailure failure{Change::save, PasswordStoreError::status(KeyringAnswer::locked),
                                       false};
    const std::string mayAsk = "The keyring may ask for its password in a window of its own.";
    // A write under way outranks the password's state: known as absent would otherwise give the
    // notSet look.
    EXPECT_EQ(passwordRow(State::known(std::nullopt), std::nullopt, PasswordChange::save),
              (PasswordRow{PasswordRow::Look::writing, "Saving the password\u2026", mayAsk, false}))
        << "not \"No password\" while the first one is saved";
    EXPECT_EQ(passwordRow(State::known("old"), failure, PasswordChange::remove),
              (PasswordRow{PasswordRow::Look::writing, "Removing the password\u2026", mayAsk, false}));

    const std::string file = "/home/u/.config/quenmire/password";
    struct Case {
        PasswordPlace place;
        std::optional<std::string> words;
    };
    // The first field of a PasswordPlace is the keyring and the second the file. Either can stand
    // alone, both together get a sentence naming both, and a place with neither has no words, so
    // the row's detail stays empty.
    const std::vector<Case> cases{
        {PasswordPlace::inKeyring(), "Kept in the keyring."},
        {PasswordPlace::inFile(file),
         "No keyring can keep it, so it\u2019s kept in " + file + ", which only you can read."},
        {PasswordPlace{true, file}, "Kept in the keyring, and in " + file + " for quenmire-server."},
        {PasswordPlace{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keptWords(c.place), c.words) << c.place.description();
        // The row must carry the words of keptWords unchanged, so a new wording has to be made
        // there and not in the row.
        EXPECT_EQ(passwordRow(State::known("pw"), std::nullopt, std::nullopt, c.place),
                  (PasswordRow{PasswordRow::Look::set, "Password required", c.words, false}));
    }
    // Both a failure and a place are given here, and the failure's sentence takes the detail.
    EXPECT_EQ(passwordRow(State::known("pw"), failure, std::nullopt, PasswordPlace::inKeyring()).detail,
              message(failure))
        << "a failure since says more";
}

// The first argument is typing and the second is waiting for the keyring. Typing wins when both
// are true, so the panel does not drop beneath other windows while a password is being entered.
TEST(PanelDecisionsPanel, HoldsItsPlaceAboveWhileTypingAndBeneathWhileTheKeyringIsAsked) {
    EXPECT_EQ(panelHold(false, false), PanelHold::glance);
    EXPECT_EQ(panelHold(true, false), PanelHold::typing);
    EXPECT_EQ(panelHold(true, true), PanelHold::typing);
    EXPECT_EQ(panelHold(false, true), PanelHold::waiting);
}

// A failure has two shapes. A keyring status names the change, the reason and what follows from it
// in one sentence, while a password refused by the rule gets that rule's own sentence, whichever
// change was tried.
TEST(PanelDecisionsPasswordRow, SentencesAboutAFailedSaveOrRemoval) {
    // Starts with a space because it is appended to a finished sentence. It is used for refused
    // passwords only; keyring failures work the same news into their own sentence.
    const std::string earlier =
        " The password saved before will be used again when Quenmire Server next starts.";
    struct Case {
        SavedPasswordFailure failure;
        std::string text;
    };
    using Problem = ServerPasswordRule::Problem;
    // The third field alone separates the two rows for a locked keyring on save: false stops at
    // "until Quenmire Server quits", true goes on with ", and the password saved before will be
    // used again". A refused password gets `earlier` added on true and nothing on false.
    const std::vector<Case> cases{
        {{Change::remove, PasswordStoreError::status(KeyringAnswer::refused), true},
         "Couldn\u2019t remove the saved password: the keyring wouldn\u2019t allow it, so it will be used "
         "again when Quenmire Server next starts."},
        {{Change::save, PasswordStoreError::status(KeyringAnswer::locked), false},
         "Couldn\u2019t keep it: the keyring is locked, so it applies only until Quenmire Server quits."},
        {{Change::save, PasswordStoreError::status(KeyringAnswer::notAvailable), false},
         "Couldn\u2019t keep it: the keyring isn\u2019t available, so it applies only until Quenmire Server "
         "quits."},
        {{Change::save, PasswordStoreError::status(KeyringAnswer::locked), true},
         "Couldn\u2019t keep it: the keyring is locked, so it applies only until Quenmire Server quits, and "
         "the password saved before will be used again when Quenmire Server next starts."},
        {{Change::save, PasswordStoreError::refused(Problem::empty), true},
         "Type a password first." + earlier},
        {{Change::remove, PasswordStoreError::refused(Problem::empty), false}, "Type a password first."},
        {{Change::save, PasswordStoreError::refused(Problem::controlCharacter), false},
         "A password can\u2019t contain tabs, line breaks or other control characters."},
        {{Change::save, PasswordStoreError::refused(Problem::notUTF8), false},
         "That password can\u2019t be used."},
        {{Change::save, PasswordStoreError::refused(Problem::tooLong), true},
         "That password is too long: it can be at most 1024 bytes." + earlier},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message(c.failure), c.text);
}

// A failed start is judged by the failure inside it: listenerFailed has a sentence, while
// portInUse and screenCaptureUnavailable give nullopt. A caller must therefore be ready for a
// problem without words.
TEST(PanelDecisionsResume, ProblemsWithASentenceOfTheirOwn) {
    using SharingAtLogin::Problem;
    EXPECT_EQ(resumeMessage(Problem::startFailed(HostFailure::portInUse(5900))), std::nullopt);
    EXPECT_EQ(resumeMessage(Problem::screenUnreadable()), std::nullopt);
    EXPECT_EQ(resumeMessage(Problem::startFailed(HostFailure::screenCaptureUnavailable())), std::nullopt);
    // The number in the problem goes straight into the sentence, so 5 crashes read as "5 times in
    // a row".
    EXPECT_EQ(resumeMessage(Problem::stoppedAfterCrashes(5)),
              "Quenmire Server quit unexpectedly 5 times in a row, so it stopped sharing. Choose Try again "
              "to share.");
    EXPECT_EQ(resumeMessage(Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::declined))),
              "Couldn\u2019t read the saved password: access to it was declined.");
    // The listener's own text, "x" here, must not show up in the sentence.
    EXPECT_EQ(resumeMessage(Problem::startFailed(HostFailure::listenerFailed("x"))),
              "Couldn\u2019t start listening for viewers");
    EXPECT_EQ(resumeMessage(Problem::anotherCopyRunning()),
              "Another copy of Quenmire Server is running. Quit it, then choose Try again.");
    EXPECT_EQ(resumeMessage(Problem::noPasswordSaved()),
              "No password is saved, so Quenmire Server didn\u2019t share. Set one, then choose Try again.");
    // The choices are offered only when the first argument is true and the other two are false.
    // Each of the three calls after this one changes a single argument, and each change alone is
    // enough to withdraw the offer.
    EXPECT_TRUE(offersResumeChoicesWhileWaiting(true, false, false));
    EXPECT_FALSE(offersResumeChoicesWhileWaiting(true, true, false));
    EXPECT_FALSE(offersResumeChoicesWhileWaiting(true, false, true));
    EXPECT_FALSE(offersResumeChoicesWhileWaiting(false, false, false));
}

// A note can end in nullopt, which means that there is nothing to tell: a turn-on or turn-off that
// simply worked, or a launch check with nothing to ask of the person.
TEST(PanelDecisionsStartAtLogin, WordsOfEachNote) {
    struct Case {
        StartAtLoginNote note;
        std::optional<Words> expected;
    };
    // An error code is normally shown as its number, and EROFS is 30 on Linux, hence "(error 30)".
    // EPERM is the exception and gets a sentence without a number. The second value of Words is
    // set for askToSwitchOn alone, the one note that sends the person to the desktop's settings.
    const std::vector<Case> cases{
        {StartAtLoginNote::turnedOn(TurnedOn::unavailable(Unavailable::needsPassword())),
         Words{savePasswordFirst}},
        {StartAtLoginNote::turnedOn(TurnedOn::unavailable(Unavailable::passwordInUseNotSaved())),
         Words{inUseNotSaved}},
        // Over once the save lands; the row says it from the password's state.
        {StartAtLoginNote::turnedOn(TurnedOn::unavailable(Unavailable::passwordBeingSaved())), std::nullopt},
        {StartAtLoginNote::turnedOn(TurnedOn::failed(Failure::unsafeProgramPath())),
         Words{"This copy of Quenmire Server is missing what it needs to start at login."}},
        {StartAtLoginNote::turnedOn(TurnedOn::registered()), std::nullopt},
        {StartAtLoginNote::turnedOn(TurnedOn::offTakenBack()), std::nullopt},
        {StartAtLoginNote::turnedOff(TurnedOff::failed(Failure::fileError(EROFS))),
         Words{"Couldn\u2019t change start at login (error 30)."}},
        {StartAtLoginNote::turnedOff(TurnedOff::failed(Failure::fileError(EPERM))),
         Words{"This computer didn\u2019t allow that just now. Try again in a moment."}},
        {StartAtLoginNote::turnedOff(TurnedOff::unregistered()), std::nullopt},
        {StartAtLoginNote::turnedOff(TurnedOff::quitNow()), std::nullopt},
        {StartAtLoginNote::turnedOff(TurnedOff::atQuitOrNextLaunch()), Words{offNextLogin}},
        {StartAtLoginNote::launchCheck(Maintenance::nothingToDo()), std::nullopt},
        {StartAtLoginNote::launchCheck(Maintenance::unregister()), std::nullopt},
        {StartAtLoginNote::launchCheck(Maintenance::reRegister()), std::nullopt},
        {StartAtLoginNote::launchCheck(Maintenance::askToSwitchOn()), Words{switchedOff, true}},
        {StartAtLoginNote::agentDidNotTakeOver(),
         Words{"Start at login is on, but Quenmire Server hasn\u2019t started that way yet. It will at the "
               "next "
               "login."}},
        {StartAtLoginNote::agentCannotStart(),
         Words{"Start at login is on, but the desktop can\u2019t start Quenmire Server that way: the program "
               "its entry names is missing or can\u2019t be run."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words(c.note), c.expected) << c.note.description();
}

// Shows which source of words wins. A switched-off status comes before any note, a note with words
// before the row's standing reasons, and those reasons appear only when neither of the first two
// has something to say.
TEST(PanelDecisionsStartAtLogin, EveryRow) {
    const Saved on{.startAtLogin = true};
    const Saved off{};
    // Used in two rows that differ only in the status: enabled makes the note out of date and
    // drops it, notRegistered keeps it.
    const auto switchedOffNote = StartAtLoginNote::launchCheck(Maintenance::askToSwitchOn());
    // Error 7 is neither of the codes used in the notes test, so its number must appear in the
    // sentence as it is.
    const auto failedNote = StartAtLoginNote::turnedOff(TurnedOff::failed(Failure::fileError(7)));
    struct Case {
        const char* name;
        Role role;
        Saved saved;
        std::optional<Status> status;
        bool passwordSaved;
        bool passwordInUseSaved;
        std::optional<StartAtLoginNote> note;
        // A reference, so the object must outlive the table. Each row names the same namespace
        // constant, and the choices therefore do not vary here.
        const SharingAtLogin::Choices& choices;
        // In order: whether the switch is on, whether it can be used, the words beneath it, and
        // whether those words ask for the desktop's settings.
        StartAtLoginRow expected;
    };
    // The switch is unusable only in rows where a person has it off and the password is missing or
    // is not the one in use. With it on and no password saved it stays usable, so that it can be
    // turned off. The agent's copy stays usable too, even with both password flags false. In the
    // last row the note replaces the words but does not free the switch, so words and usability
    // are decided apart.
    const std::vector<Case> cases{
        {"on, switched off in the desktop, whatever the note",
         Role::person,
         on,
         Status::switchedOff(),
         true,
         true,
         failedNote,
         recommended,
         {true, true, switchedOff, true}},
        {"a kept note",
         Role::person,
         off,
         Status::notRegistered(),
         true,
         true,
         failedNote,
         recommended,
         {false, true, "Couldn\u2019t change start at login (error 7).", false}},
        {"a note to switch it on while enabled is dropped",
         Role::person,
         on,
         Status::enabled(),
         true,
         true,
         switchedOffNote,
         recommended,
         {true, true, std::nullopt, false}},
        {"the same note while not enabled",
         Role::person,
         on,
         Status::notRegistered(),
         true,
         true,
         switchedOffNote,
         recommended,
         {true, true, switchedOff, true}},
        {"a note without words",
         Role::person,
         off,
         std::nullopt,
         true,
         true,
         StartAtLoginNote::turnedOn(TurnedOn::registered()),
         recommended,
         {false, true, std::nullopt, false}},
        {"on",
         Role::person,
         on,
         Status::enabled(),
         true,
         true,
         std::nullopt,
         recommended,
         {true, true, std::nullopt, false}},
        {"on without a saved password",
         Role::person,
         on,
         Status::enabled(),
         false,
         true,
         std::nullopt,
         recommended,
         {true, true, savePasswordFirst, false}},
        {"the agent's copy, off",
         Role::agent,
         off,
         Status::enabled(),
         false,
         false,
         std::nullopt,
         recommended,
         {false, true, offNextLogin, false}},
        {"off, free to turn on",
         Role::person,
         off,
         Status::notRegistered(),
         true,
         true,
         std::nullopt,
         recommended,
         {false, true, std::nullopt, false}},
        {"off, no password saved",
         Role::person,
         off,
         std::nullopt,
         false,
         true,
         std::nullopt,
         recommended,
         {false, false, savePasswordFirst, false}},
        {"off, the password in use is not saved",
         Role::person,
         off,
         std::nullopt,
         true,
         false,
         std::nullopt,
         recommended,
         {false, false, inUseNotSaved, false}},
        {"off, blocked, with a kept note",
         Role::person,
         off,
         std::nullopt,
         false,
         true,
         failedNote,
         recommended,
         {false, false, "Couldn\u2019t change start at login (error 7).", false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startAtLoginRow(c.role, c.saved, c.status, c.passwordSaved, c.passwordInUseSaved, c.note,
                                  c.choices),
                  c.expected)
            << c.name;
    }
}

TEST(PanelDecisionsTexts, FixedTexts) {
    EXPECT_STREQ(readingPassword, "Reading the saved password\xE2\x80\xA6");
    // The same text is the title of a password row that is not set, so changing one means changing
    // both.
    EXPECT_STREQ(noPassword, "No password \xE2\x80\x94 set one to share");
    EXPECT_STREQ(needsPassword, "Needs a password");
    EXPECT_STREQ(guideButton, "Quenmire Server guide");
    EXPECT_STREQ(resumingShortly, "Sharing again shortly\xE2\x80\xA6");
    EXPECT_EQ(agentTakeOverWait, 10);
}

} // namespace
