/*
 * Checks what the share panel shows for a given server state, without drawing anything. A test
 * takes a ready-made state, changes the few fields it is about, and passes it to functions that
 * return plain values: lines of text, symbols, tones and flags. Where several conditions hold at
 * once, the tables pin which one wins or in what order the rows stack. The expected texts are the
 * exact ones a user reads, so a change of wording has to be made here as well.
 */
#include "tray/SharePanelContent.h"

#include "PanelStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using HostFailure = quenmire::sharing::SharingHostFailure;

using namespace quenmire::tray;
using namespace quenmire::tray::SharePanelContent;
using namespace quenmire::password;
using quenmire::password::PasswordStoreError;
using quenmire::password::SavedPasswordFailure;
using quenmire::password::StoredPassword;
using Problem = ServerState::ResumeProblem;
using Password = ServerState::Password;
using ListenerProblem = ServerState::ListenerProblem;
using Look = quenmire::tray::PanelDecisions::PasswordRow::Look;
using Change = std::function<void(ServerState&)>;

// Builds a new state for each case, so no change leaks into the next. The change may be null, and
// calling an empty std::function would throw, hence the test before the call.
std::unique_ptr<ServerState> made(const std::function<std::unique_ptr<ServerState>()>& base,
                                  const Change& change) {
    auto state = base();
    if (change) change(*state);
    return state;
}

TEST(SharePanelContent, OffLineTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ServerState>()> base;
        Change change;
        std::string line;
    };
    // Starting outranks a resume problem, and the missing password has its own line apart from a
    // failed listener. Another running copy gives plain Off, not a failure, although it too is a
    // resume problem. An empty password reads the same as none.
    const std::vector<Case> cases{
        {"fresh", PanelStates::fresh, nullptr, "Reading the saved password\u2026"},
        {"ready", PanelStates::off, nullptr, "Off"},
        {"starting", PanelStates::off, [](ServerState& s) { s.setStarting(true); }, "Starting\u2026"},
        {"preparing over a resume problem", PanelStates::off,
         [](ServerState& s) {
             // Both conditions are set so that the case shows their order: if the resume problem
             // were looked at first, the line would be the failure one.
             s.setPreparingStart(true);
             s.setResumeProblem(Problem{Problem::NoPasswordSaved{}});
         },
         "Starting\u2026"},
        {"another copy", PanelStates::off,
         [](ServerState& s) { s.setResumeProblem(Problem{Problem::AnotherCopyRunning{}}); }, "Off"},
        {"no password saved", PanelStates::off,
         [](ServerState& s) { s.setResumeProblem(Problem{Problem::NoPasswordSaved{}}); },
         "Couldn\u2019t start"},
        {"read under way", PanelStates::off, [](ServerState& s) { s.setPasswordReadUnderWay(true); },
         "Reading the saved password\u2026"},
        {"resume waiting", PanelStates::off, [](ServerState& s) { s.setResumeWaiting(true); },
         "Sharing again shortly\u2026"},
        {"listener stopped", PanelStates::off,
         [](ServerState& s) { s.setListenerProblem(ListenerProblem::stopped()); }, "Stopped"},
        {"listener failed", PanelStates::off,
         [](ServerState& s) { s.setListenerProblem(ListenerProblem::failed()); }, "Couldn\u2019t start"},
        {"no password", PanelStates::off,
         [](ServerState& s) { s.setPassword(Password::known(std::nullopt)); }, "Needs a password"},
        {"empty password", PanelStates::off, [](ServerState& s) { s.setPassword(Password::known("")); },
         "Needs a password"},
    };
    for (const Case& c : cases) {
        const auto state = made(c.base, c.change);
        EXPECT_EQ(offLine(*state), c.line) << c.name;
        // The hero card must repeat the same line, so the two functions cannot drift apart.
        EXPECT_EQ(heroFace(*state).line, c.line) << c.name;
    }
}

TEST(SharePanelContent, PresenceShowsThreeDotsAtMostAndCountsTheRest) {
    struct Case {
        int viewers;
        Presence presence;
    };
    // The first number is the dots drawn and the text beside it the overflow. Four viewers give
    // three dots and +1, seven give three and +4, while exactly three give no overflow text. The
    // sentence counts everyone and changes its wording for none and for one.
    const std::vector<Case> cases{
        {0, {0, std::nullopt, "No one is connected yet"}},
        {1, {1, std::nullopt, "1 person is viewing"}},
        {3, {3, std::nullopt, "3 people are viewing"}},
        {4, {3, "+1", "4 people are viewing"}},
        {7, {3, "+4", "7 people are viewing"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(presence(c.viewers), c.presence) << c.viewers;
}

TEST(SharePanelContent, HeroFaceFollowsTheCardsState) {
    // Whole faces are compared, so a field not set here must still have the struct's default in
    // the result. That way a stray line or flag on the card fails the test too.
    HeroFace on;
    on.hero = ServerState::Hero::on;
    on.symbol = "sharing-watched";
    on.symbolTone = Tone::red;
    on.title = "Sharing this computer\u2019s screen";
    on.presence = presence(2);
    on.disabled = false;
    EXPECT_EQ(heroFace(*PanelStates::sharing(2)), on);

    auto watchOnly = PanelStates::sharing(2);
    watchOnly->setCanInjectInput(false);
    // The expected face is reused, so losing input control may change this one flag and nothing
    // else. The earlier comparison has to come before this line.
    on.viewOnly = true;
    EXPECT_EQ(heroFace(*watchOnly), on);

    auto blocked = PanelStates::off();
    // The state is otherwise the plain off one, so the blocked capture alone must swap the symbol
    // and line and disable the card.
    blocked->setCaptureBlocked(true);
    HeroFace needsPermission;
    needsPermission.hero = ServerState::Hero::blocked;
    needsPermission.symbol = "screen-warning";
    needsPermission.title = "Screen sharing";
    needsPermission.line = "Needs permission";
    needsPermission.disabled = true;
    EXPECT_EQ(heroFace(*blocked), needsPermission);

    // The hero is not set, so this comparison also relies on the struct starting out with the hero
    // that an off state gives.
    HeroFace off;
    off.symbol = "screen";
    off.title = "Screen sharing";
    off.line = "Off";
    off.disabled = false;
    EXPECT_EQ(heroFace(*PanelStates::off()), off);
}

TEST(SharePanelContent, OnlyWatchedSharesPulseAndNeverWithReducedMotion) {
    EXPECT_TRUE(shouldPulse(*PanelStates::sharing(1), false));
    EXPECT_FALSE(shouldPulse(*PanelStates::sharing(1), true));
    EXPECT_FALSE(shouldPulse(*PanelStates::sharing(0), false));
    // A viewer count left over on a state that is not sharing must not start the pulse: the count
    // alone is not enough.
    auto left = PanelStates::off();
    left->setViewerCount(2);
    EXPECT_FALSE(shouldPulse(*left, false));
}

TEST(SharePanelContent, IdentityGivesTheConnectLineOnlyWhileSharing) {
    // With sharing off the wording turns to what others would see, and there is no connect line
    // even though the state may have an address.
    EXPECT_EQ(identity(*PanelStates::off()),
              (IdentityLines{"Others would see this computer as", "Studio Desktop", std::nullopt}));
    EXPECT_EQ(identity(*PanelStates::sharing(0)),
              (IdentityLines{"Others see this computer as", "Studio Desktop", "or connect to 192.168.1.20"}));
    // Sharing without an address still fills the connect line, with a sentence that says so,
    // instead of leaving it out.
    auto lost = PanelStates::sharing(0);
    lost->setAddress(std::nullopt);
    EXPECT_EQ(identity(*lost).connectLine, "No network address yet");
}

TEST(SharePanelContent, TrustFaceByPasswordAndEditor) {
    // A save refused for an empty password, used below to show that a failure beside a readable
    // password leaves the look at set.
    const SavedPasswordFailure refused{
        SavedPasswordFailure::Change::save,
        PasswordStoreError::refused(quenmire::password::ServerPasswordRule::Problem::empty), false};
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ServerState>()> base;
        Change change;
        bool editorOpen;
        Look look;
        bool callsForAction;
        std::string symbol;
        Tone symbolTone;
        bool tinted;
        std::string chevron;
        bool offersEnterAgain;
        bool offersRemove;
    };
    // The call for action needs two things: no password and a closed editor. Opening the editor
    // turns the same row into a plain header with an orange symbol. Likewise, entering the
    // password again is offered just for an unreadable one with the editor closed. Removal is
    // offered for the set and the unreadable rows, where something may be stored, and not while
    // reading or when nothing is set.
    const std::vector<Case> cases{
        {"reading", PanelStates::fresh, nullptr, false, Look::reading, false, "password-busy",
         Tone::secondary, false, "expander-closed", false, false},
        {"set", PanelStates::off, nullptr, false, Look::set, false, "password-set", Tone::secondary, false,
         "expander-closed", false, true},
        {"set, editing", PanelStates::off, nullptr, true, Look::set, false, "password-set", Tone::secondary,
         false, "expander-open", false, true},
        {"not set calls for action", PanelStates::off,
         [](ServerState& s) { s.setPassword(Password::known(std::nullopt)); }, false, Look::notSet, true,
         "password-none", Tone::white, false, "expander-closed", false, false},
        {"not set, editing: a plain header", PanelStates::off,
         [](ServerState& s) { s.setPassword(Password::known(std::nullopt)); }, true, Look::notSet, false,
         "password-none", Tone::orange, false, "expander-open", false, false},
        {"not set while sharing is tinted", PanelStates::off,
         [](ServerState& s) {
             // The empty string counts as not set here as well, and sharing on top of it adds the
             // tint that the same row lacks when sharing is off.
             s.setPassword(Password::known(""));
             s.setSharing(true);
         },
         false, Look::notSet, true, "password-none", Tone::white, true, "expander-closed", false, false},
        {"unreadable", PanelStates::off,
         [](ServerState& s) {
             // A locked keyring and a read that timed out, as in the next case, lead to the same
             // look; the cause does not change the symbol or tone.
             s.setPassword(Password::unreadable(StoredPassword::Unreadable::status(KeyringAnswer::locked)));
         },
         false, Look::problem, false, "password-problem", Tone::orange, true, "expander-closed", true, true},
        {"unreadable, editing", PanelStates::off,
         [](ServerState& s) { s.setPassword(Password::unreadable(StoredPassword::Unreadable::timedOut())); },
         true, Look::problem, false, "password-problem", Tone::orange, true, "expander-open", false, true},
        {"set with a failed save", PanelStates::off, [&](ServerState& s) { s.setPasswordFailure(refused); },
         false, Look::set, false, "password-set", Tone::secondary, false, "expander-closed", false, true},
    };
    for (const Case& c : cases) {
        const auto state = made(c.base, c.change);
        const TrustFace face = trustFace(*state, c.editorOpen);
        // The row must be the one the shared decision gives for the same password and failure, so
        // the face adds to that decision and does not make its own.
        EXPECT_EQ(face.row,
                  quenmire::tray::PanelDecisions::passwordRow(state->password(), state->passwordFailure()))
            << c.name;
        EXPECT_EQ(face.row.look, c.look) << c.name;
        EXPECT_EQ(face.callsForAction, c.callsForAction) << c.name;
        EXPECT_EQ(face.symbol, c.symbol) << c.name;
        EXPECT_EQ(face.symbolTone, c.symbolTone) << c.name;
        EXPECT_EQ(face.tinted, c.tinted) << c.name;
        EXPECT_EQ(face.chevron, c.chevron) << c.name;
        EXPECT_EQ(face.offersEnterAgain, c.offersEnterAgain) << c.name;
        EXPECT_EQ(face.offersRemove, c.offersRemove) << c.name;
    }
}

TEST(SharePanelContent, UpdateLineNamesTheProductAndVersion) {
    auto state = PanelStates::off();
    // Without a notice there is no line at all, not an empty one.
    EXPECT_EQ(updateLine(*state), std::nullopt);
    // The notice carries an address too, but the line is built from the version alone.
    state->setUpdateNotice(quenmire::update_check::UpdateNotice{"1.2.0", "https://example.invalid/"});
    EXPECT_EQ(updateLine(*state), "Quenmire Server 1.2.0 is available");
}

// The part of a warning row that the table below compares. Symbol and tint are left out and have
// their own test at the end.
struct Row {
    std::string message;
    std::string button;
    Action action;
    bool operator==(const Row&) const = default;
};

// Lets a failed comparison print the message and button instead of raw bytes. It has to stand in
// the same namespace as the row, or the test library would not find it.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.message << " [" << row.button << "]";
}

TEST(SharePanelContent, PermissionRowsStackOneRowPerCondition) {
    const Row screen{"Quenmire Server can\u2019t see your screen yet", "", nullptr};
    const Row control{"Viewers can watch but can\u2019t control this computer", "", nullptr};
    const Row network{notVisibleWarning, "", nullptr};
    // The action is the panel's own switch for sharing, so trying again takes the same path as
    // turning sharing on by hand.
    const Row couldNotListen{"Couldn\u2019t start listening for viewers", "Try again",
                             &PanelActions::toggleSharing};
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ServerState>()> base;
        Change change;
        std::optional<ResumeRowFace> resume;
        std::vector<Row> warnings;
    };
    // The resume row and the warnings are expected separately, since a state can give one, the
    // other or neither. A resume row without text stands for a resume that is merely waiting. An
    // empty button goes with a null action: the row informs and offers nothing to press.
    const std::vector<Case> cases{
        {"healthy", PanelStates::off, nullptr, std::nullopt, {}},
        {"resume waiting",
         PanelStates::off,
         [](ServerState& s) { s.setResumeWaiting(true); },
         ResumeRowFace{},
         {}},
        {"resume held without a password",
         PanelStates::off,
         [](ServerState& s) { s.setResumeProblem(Problem{Problem::NoPasswordSaved{}}); },
         ResumeRowFace{
             "No password is saved, so Quenmire Server didn\u2019t share. Set one, then choose Try again."},
         {}},
        {"a held resume outranks a waiting one",
         PanelStates::off,
         [](ServerState& s) {
             // The waiting flag is still set, yet the held problem's text must show, because the
             // user has to act on it.
             s.setResumeWaiting(true);
             s.setResumeProblem(Problem{Problem::AnotherCopyRunning{}});
         },
         ResumeRowFace{"Another copy of Quenmire Server is running. Quit it, then choose Try again."},
         {}},
        {"the resume row says the listener failed",
         PanelStates::off,
         [](ServerState& s) {
             // The same failure is recorded twice, as the reason the resume failed and as the
             // listener's state. It must appear once, in the resume row, with no warning beneath
             // it. The detail passed in, bind, does not reach the text.
             s.setResumeProblem(Problem::startFailed(HostFailure::listenerFailed("bind")));
             s.setListenerProblem(ListenerProblem::failed());
         },
         ResumeRowFace{"Couldn\u2019t start listening for viewers"},
         {}},
        {"listener failed alone",
         PanelStates::off,
         [](ServerState& s) { s.setListenerProblem(ListenerProblem::failed()); },
         std::nullopt,
         {couldNotListen}},
        {"listener stopped",
         PanelStates::off,
         [](ServerState& s) { s.setListenerProblem(ListenerProblem::stopped()); },
         std::nullopt,
         {{"Sharing stopped: this computer could no longer listen for viewers", "Share again",
           &PanelActions::toggleSharing}}},
        {"port taken",
         PanelStates::off,
         [](ServerState& s) { s.setListenerProblem(ListenerProblem::portInUse(5900)); },
         std::nullopt,
         {{"Port 5900 is already in use \u2014 another screen-sharing server may be running. Turn it off, "
           "then "
           "share again.",
           "", nullptr}}},
        {"port problem hidden while starting",
         PanelStates::off,
         [](ServerState& s) {
             // While a start is under way the port problem belongs to an earlier attempt as far as
             // the panel is concerned, so no row shows.
             s.setStarting(true);
             s.setListenerProblem(ListenerProblem::portInUse(5900));
         },
         std::nullopt,
         {}},
        {"capture blocked",
         PanelStates::off,
         [](ServerState& s) { s.setCaptureBlocked(true); },
         std::nullopt,
         {screen}},
        {"capture blocked with the host's reason",
         PanelStates::off,
         [](ServerState& s) {
             // The host's own reason replaces the general sentence, and the button and action stay
             // those of the general row.
             s.setCaptureBlocked(true);
             s.setCaptureProblem("This computer's desktop is a Wayland session.");
         },
         std::nullopt,
         {Row{"This computer's desktop is a Wayland session.", screen.button, screen.action}}},
        {"sharing, input first, then the network",
         PanelStates::off,
         [](ServerState& s) {
             // The two conditions are independent and give a row each. The vectors are compared in
             // order, so swapping the rows fails.
             s.setSharing(true);
             s.setCanInjectInput(false);
             s.setLocalNetworkOK(false);
         },
         std::nullopt,
         {control, network}},
        {"sharing hides the resume row and the listener warning",
         PanelStates::off,
         [](ServerState& s) {
             // Once sharing runs, the resume and listener problems are out of date and give no
             // row, but the network warning still applies and stays.
             s.setSharing(true);
             s.setResumeProblem(Problem{Problem::NoPasswordSaved{}});
             s.setListenerProblem(ListenerProblem::failed());
             s.setLocalNetworkOK(false);
         },
         std::nullopt,
         {network}},
    };
    for (const Case& c : cases) {
        const auto state = made(c.base, c.change);
        const PermissionRows rows = permissionRows(*state);
        EXPECT_EQ(rows.resume, c.resume) << c.name;
        // The rows are cut down to the compared fields in the order received, which keeps the
        // stacking order under test.
        std::vector<Row> warnings;
        for (const WarningRowFace& w : rows.warnings)
            warnings.push_back({w.message, w.button, w.action});
        EXPECT_EQ(warnings, c.warnings) << c.name;
        // The section shows exactly when the permissions are not healthy,
        // and then it is never empty.
        EXPECT_EQ(rows.resume || !rows.warnings.empty(), !state->permissionsHealthy()) << c.name;
    }
}

TEST(SharePanelContent, WarningRowsCarryTheirSymbolAndTint) {
    auto state = PanelStates::off();
    state->setCaptureBlocked(true);
    // Sharing is off here, so the network warning does not depend on sharing being on.
    state->setLocalNetworkOK(false);
    const auto rows = permissionRows(*state);
    // An assertion that stops the test, because the lines below index both rows and would read
    // past the end if one were missing.
    ASSERT_EQ(rows.warnings.size(), 2u);
    EXPECT_EQ(rows.warnings[0].symbol, "error");
    EXPECT_EQ(rows.warnings[0].tint, Tone::red);
    EXPECT_EQ(rows.warnings[1].symbol, "address-hidden");
    EXPECT_EQ(rows.warnings[1].tint, Tone::orange);
}

} // namespace
