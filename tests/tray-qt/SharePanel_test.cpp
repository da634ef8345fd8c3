/*
 * Drives a whole share panel through its server state and its widgets, and checks what it shows
 * and what it asks for. A test either changes the state and expects the panel to follow by itself,
 * or clicks and types and expects named requests in a log. A request does not change the state;
 * the test does that in the controller's place. The panel's clock is a shared number and motions
 * are moved with `setCurrentTime`, so springs and pulses are checked without waiting for them.
 * Many panels are not shown at all, and visibility is then asked relative to the panel.
 */
#include "tray-qt/SharePanel.h"

#include "PanelStates.h"
#include "PanelTestApp.h"
#include "tray-qt/FooterRow.h"
#include "tray-qt/HeroCard.h"
#include "tray-qt/PanelMotion.h"
#include "tray-qt/PanelSwitch.h"
#include "tray-qt/PermissionSection.h"
#include "tray-qt/PlainButton.h"
#include "tray-qt/PresencePips.h"
#include "tray-qt/Reveal.h"
#include "tray-qt/StartAtLoginRow.h"
#include "tray-qt/SymbolView.h"
#include "tray-qt/TrustRow.h"
#include "tray-qt/UpdatesRow.h"
#include "tray/PanelPulse.h"
#include "tray/SharePanelContent.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quenmire::tray;
using namespace quenmire::tray_qt;
using namespace quenmire::password;
using Password = ServerState::Password;

// What the panel asked the controller to do, in order.
struct Requests {
    std::vector<std::string> log;

    // The callbacks hold `this`, so the object must stay where it is and outlive the panel that
    // receives them.
    PanelActions actions() {
        PanelActions a;
        auto note = [this](std::string what) { return [this, what] { log.push_back(what); }; };
        a.toggleSharing = note("toggleSharing");
        a.tryAgain = note("tryAgain");
        a.stopTrying = note("stopTrying");
        a.setPassword = [this](std::optional<std::string> p) {
            // Forgetting is logged as `none`, which keeps it apart from saving some text.
            log.push_back(p ? "setPassword(" + *p + ")" : "setPassword(none)");
        };
        a.setStartAtLogin = [this](bool on) {
            log.push_back(on ? "setStartAtLogin(true)" : "setStartAtLogin(false)");
        };
        a.setEditingPassword = [this](bool on) {
            log.push_back(on ? "setEditingPassword(true)" : "setEditingPassword(false)");
        };
        a.setCheckForUpdates = [this](bool on) {
            log.push_back(on ? "setCheckForUpdates(true)" : "setCheckForUpdates(false)");
        };
        a.openDownload = note("openDownload");
        a.openGuide = note("openGuide");
        a.quit = note("quit");
        return a;
    }
};

// Display preferences a test can change while the panel holds them; a change to `reduce` sends no
// notice, so a test that flips it later calls `redraw` itself.
struct Motion : DisplayPreferences {
    bool reduce = false;
    bool reduceMotion() const override { return reduce; }
};

// One panel with all it depends on. The panel is declared last and so is destroyed first, while
// the state it refers to and the log its callbacks write to still exist.
struct Fixture {
    std::unique_ptr<ServerState> state;
    Requests requests;
    std::shared_ptr<Motion> motion = std::make_shared<Motion>();
    // The panel's clock, in seconds.
    std::shared_ptr<double> now = std::make_shared<double>(100);
    std::unique_ptr<SharePanel> panel;

    explicit Fixture(std::unique_ptr<ServerState> s, PanelActions actions = {}, bool reduceMotion = false)
        : state(std::move(s)) {
        // No widget can be made before the application exists.
        PanelTestApp::ensure();
        // Set before the panel is built, so that its first drawing already obeys it.
        motion->reduce = reduceMotion;
        // `toggleSharing` stands for the whole set: without it the recording actions are used. A
        // caller that passes its own set with `toggleSharing` filled in keeps it as given, and
        // `requests` here then stays empty.
        if (!actions.toggleSharing) actions = requests.actions();
        panel = std::make_unique<SharePanel>(*state, actions, motion, PanelTestApp::look(), "Version 1.0.3",
                                             [now = now] { return *now; });
        panel->adjustSize();
    }

    // The size is adjusted again because a state change or an opened editor may have altered the
    // height since construction. `grab` also draws a panel that is not on screen.
    QImage picture() {
        panel->adjustSize();
        return panel->grab().toImage();
    }

    // `isVisibleTo` asks whether a widget would be visible if the panel were, so this works before
    // `show`. Empty texts are left out.
    template <typename T> std::vector<std::string> texts() const {
        std::vector<std::string> shown;
        for (const T* label : panel->findChildren<T*>())
            if (label->isVisibleTo(panel.get()) && !label->text().isEmpty())
                shown.push_back(label->text().toStdString());
        return shown;
    }

    // The whole text of a label or button must match; a part of it is not enough.
    bool shows(const std::string& text) const {
        for (const auto& t : texts<QLabel>())
            if (t == text) return true;
        for (const auto& t : texts<QPushButton>())
            if (t == text) return true;
        return false;
    }

    // Gives the first visible button with exactly this title, or null, which callers must check
    // before they click.
    QPushButton* button(const std::string& title) const {
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->isVisibleTo(panel.get()) && b->text().toStdString() == title) return b;
        return nullptr;
    }
};

// The event goes straight to the widget, so panels that were never shown can be clicked too. The
// point lies near the top left corner.
void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4));
}

TEST(SharePanel, LooksAsTheReferencePicturesInEachState) {
    // `name` is both the file name of the reference picture and the message on failure. `then` may
    // be empty; otherwise it acts on the finished panel before the picture is taken.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ServerState>()> make;
        std::function<void(Fixture&)> then;
    };
    const std::vector<Case> cases{
        {"off", PanelStates::off, nullptr},
        {"held-resume", // wrapped texts in the password row and the resume row
         [] {
             auto s = PanelStates::off();
             s->setResumeProblem(
                 ServerState::ResumeProblem{ServerState::ResumeProblem::StoppedAfterCrashes{3}});
             s->setPassword(Password::unreadable(
                 quenmire::password::StoredPassword::Unreadable::status(KeyringAnswer::locked)));
             return s;
         },
         nullptr},
        {"sharing", [] { return PanelStates::sharing(0); }, nullptr},
        {"viewers", [] { return PanelStates::sharing(5); }, nullptr},
        {"attention", PanelStates::attention, nullptr},
        {"editing-password", PanelStates::off,
         [](Fixture& f) {
             // With motion reduced the editor opens at once, so the picture shows it at its full
             // height.
             click(f.panel->trustRow()->header());
             QTest::keyClicks(f.panel->trustRow()->field(), "hunter2");
         }},
    };
    for (const Case& c : cases) {
        // Still pictures: the viewers symbol does not pulse.
        Fixture f(c.make(), {}, true);
        // An empty `std::function` throws when called, hence the check.
        if (c.then) c.then(f);
        EXPECT_EQ(PanelTestApp::compareWithReference(f.picture(), c.name), "") << c.name;
    }
}

TEST(SharePanel, ALongWarningIsShownWhole) {
    // The port warning wraps onto four lines at the panel's width, more
    // than its one-line size hint promises.
    auto state = PanelStates::off();
    // Set before the panel is built, so the warning is there from the start and no reveal motion
    // has to be run to its end.
    state->setListenerProblem(ServerState::ListenerProblem::portInUse(5900));
    Fixture f(std::move(state));
    // Shown so that the layout gives the reveal its real width, on which the wrapping depends.
    f.panel->show();
    Reveal* reveal = f.panel->permissionsReveal();
    // Direct children only, or the search could return a widget nested inside the section.
    QWidget* section = reveal->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(section, nullptr);
    // Makes sure the text really wraps here. If both heights were equal, the next check could not
    // tell a reveal that uses the hint from one that uses the height for its width.
    EXPECT_GT(section->heightForWidth(reveal->width()), section->sizeHint().height());
    EXPECT_EQ(reveal->height(), section->heightForWidth(reveal->width()));
    EXPECT_EQ(PanelTestApp::compareWithReference(f.picture(), "long-warning"), "");
}

TEST(SharePanel, DrawsAgainWhenTheStateChanges) {
    Fixture f(PanelStates::off());
    EXPECT_TRUE(f.shows("Screen sharing"));
    EXPECT_TRUE(f.shows("Off"));
    EXPECT_TRUE(f.shows("Others would see this computer as"));
    // No call to `redraw` follows: the panel has to notice the change in the state by itself.
    f.state->setSharing(true);
    EXPECT_TRUE(f.shows("Sharing this computer\u2019s screen"));
    EXPECT_TRUE(f.shows("No one is connected yet"));
    EXPECT_TRUE(f.shows("Others see this computer as"));
    EXPECT_TRUE(f.shows("No network address yet"));
    // One viewer has wording of its own, and the line for no viewers must be replaced, not joined.
    f.state->setViewerCount(1);
    EXPECT_TRUE(f.shows("1 person is viewing"));
    EXPECT_FALSE(f.shows("No one is connected yet"));
}

// Goes there and back, since a section that appeared but stayed would pass a test of the first
// half alone.
TEST(SharePanel, ThePermissionSectionShowsOnlyWhileSomethingIsInTheWay) {
    Fixture f(PanelStates::off());
    EXPECT_FALSE(f.panel->permissionSection()->isVisibleTo(f.panel.get()));
    f.state->setLocalNetworkOK(false);
    EXPECT_TRUE(f.panel->permissionSection()->isVisibleTo(f.panel.get()));
    EXPECT_TRUE(f.shows(SharePanelContent::notVisibleWarning));
    f.state->setLocalNetworkOK(true);
    EXPECT_FALSE(f.panel->permissionSection()->isVisibleTo(f.panel.get()));
    EXPECT_FALSE(f.shows(SharePanelContent::notVisibleWarning));
}

TEST(SharePanel, TheCardSwitchesSharingUnlessItIsDisabled) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ServerState>()> make;
        // The requests one click must cause, in order; an empty list means the click must do
        // nothing.
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases{
        {"ready", PanelStates::off, {"toggleSharing"}},
        {"sharing", [] { return PanelStates::sharing(1); }, {"toggleSharing"}},
        {"password not read yet", PanelStates::fresh, {}},
        {"capture blocked",
         [] {
             auto s = PanelStates::off();
             s->setCaptureBlocked(true);
             return s;
         },
         {}},
    };
    for (const Case& c : cases) {
        Fixture f(c.make());
        click(f.panel->heroCard());
        EXPECT_EQ(f.requests.log, c.requests) << c.name;
    }
}

TEST(SharePanel, ThePasswordIsTypedSavedAndForgotten) {
    Fixture f(PanelStates::off());
    TrustRow* row = f.panel->trustRow();
    click(row->header());
    EXPECT_TRUE(row->editorOpen());
    // Nothing is typed yet, so neither the button nor Return may save: an empty password must not
    // be sent.
    EXPECT_FALSE(row->saveButton()->isEnabled());
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_TRUE(row->editorOpen());
    QTest::keyClicks(row->field(), "pass word");
    EXPECT_TRUE(row->saveButton()->isEnabled());
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_FALSE(row->editorOpen());
    EXPECT_EQ(row->field()->text(), "");
    // The order is part of the check: the password is handed over before the end of editing is
    // announced. The space within it survives.
    EXPECT_EQ(f.requests.log, (std::vector<std::string>{"setEditingPassword(true)", "setPassword(pass word)",
                                                        "setEditingPassword(false)"}));
    // Opening again starts from an empty field.
    click(row->header());
    EXPECT_EQ(row->field()->text(), "");
    // Cancelling with nothing typed closes the editor just as saving does.
    click(row->cancelButton());
    EXPECT_FALSE(row->editorOpen());
}

TEST(SharePanel, ALongerPasswordIsTypedWithALineSayingHowMuchViewersCheck) {
    Fixture f(PanelStates::off());
    f.panel->show();
    TrustRow* row = f.panel->trustRow();
    click(row->header());
    QTest::keyClicks(row->field(), "12345678");
    // `isHidden` reads the notice's own hidden flag. Eight characters are still checked in full,
    // so there is nothing to say yet.
    EXPECT_TRUE(row->lengthNotice()->isHidden());
    // The ninth character brings the notice, and Backspace, which returns to eight, takes it away.
    QTest::keyClicks(row->field(), "9");
    EXPECT_FALSE(row->lengthNotice()->isHidden());
    EXPECT_EQ(row->lengthNotice()->text(), "Viewers check only the first 8 characters of this password.");
    QTest::keyClick(row->field(), Qt::Key_Backspace);
    EXPECT_TRUE(row->lengthNotice()->isHidden());
    QTest::keyClicks(row->field(), "9");
    QTest::keyClick(row->field(), Qt::Key_Return);
    // All nine characters are sent; the notice informs and does not shorten the password.
    EXPECT_EQ(f.requests.log, (std::vector<std::string>{"setEditingPassword(true)", "setPassword(123456789)",
                                                        "setEditingPassword(false)"}))
        << "saved as typed";
    click(row->header());
    EXPECT_TRUE(row->lengthNotice()->isHidden()) << "a new draft starts without it";
}

TEST(SharePanel, WhileTheKeyringIsAskedThePasswordRowSaysSoAndThenWhereThePasswordWent) {
    Fixture f(PanelStates::off());
    f.state->setPassword(Password::known(std::nullopt));
    // A change under way takes the place of what the row would say about the known password, here
    // that there is none.
    f.state->setPasswordChangeUnderWay(quenmire::password::PasswordChange::save);
    TrustRow* row = f.panel->trustRow();
    EXPECT_EQ(row->header()->accessibleName(), "Saving the password\u2026");
    EXPECT_EQ(row->detail()->text(), "The keyring may ask for its password in a window of its own.");

    // The end of the change, the place and the password arrive as three separate changes; the
    // texts are checked after the last.
    f.state->setPasswordChangeUnderWay(std::nullopt);
    f.state->setPasswordKeptIn(quenmire::password::PasswordPlace::inKeyring());
    f.state->setPassword(Password::known("secret"));
    // The header's words are read from its accessible name, the second line from the `detail`
    // label.
    EXPECT_EQ(row->header()->accessibleName(), "Password required");
    EXPECT_EQ(row->detail()->text(), "Kept in the keyring.");
}

TEST(SharePanel, APanelThatStopsShowingClosesThePasswordEditor) {
    Fixture f(PanelStates::off());
    TrustRow* row = f.panel->trustRow();
    f.panel->show();
    click(row->header());
    QTest::keyClicks(row->field(), "half typed");
    // Hiding has to act as a cancel: the half-typed text is dropped, and the controller hears that
    // editing ended without being given a password.
    f.panel->hide();
    EXPECT_FALSE(row->editorOpen());
    EXPECT_EQ(row->field()->text(), "");
    EXPECT_EQ(f.requests.log,
              (std::vector<std::string>{"setEditingPassword(true)", "setEditingPassword(false)"}));
    // Showing the panel again must not bring the editor back.
    f.panel->show();
    EXPECT_FALSE(row->field()->isVisibleTo(f.panel.get()));
}

TEST(SharePanel, TheTypingGoesToThePasswordFieldWhenTheWindowIsActivatedBeforeTheEditorShows) {
    // A slow desktop can make the window active while the editor is still
    // hidden at the start of its reveal: the focus then went to the first
    // button, and the typing and Escape with it.
    Fixture f(PanelStates::off());
    TrustRow* row = f.panel->trustRow();
    f.panel->show();
    click(row->header());
    // These two checks pin down the moment under test: the reveal is running but the field is not
    // yet visible, so it cannot take the focus when the window becomes active.
    ASSERT_EQ(row->editorReveal()->motion()->state(), QAbstractAnimation::Running);
    ASSERT_FALSE(row->field()->isVisible());
    f.panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.panel.get()));

    // Jumps to the end of the spring, when the field is visible and must have taken the focus.
    row->editorReveal()->motion()->setCurrentTime(PanelMotion::springMilliseconds);
    EXPECT_EQ(QApplication::focusWidget(), row->field());
    // Sent to whatever holds the focus, as a real key press would be, and not to the field by
    // name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(row->editorOpen());
}

TEST(SharePanel, RemovePasswordIsOfferedForASetOrUnreadablePassword) {
    struct Case {
        const char* name;
        Password password;
        // An unreadable password offers both buttons: it can be removed although its text is not
        // known.
        bool offersRemove;
        bool offersEnterAgain;
    };
    const std::vector<Case> cases{
        {"set", Password::known("secret"), true, false},
        {"none", Password::known(std::nullopt), false, false},
        {"unreadable", Password::unreadable(quenmire::password::StoredPassword::Unreadable::noData()), true,
         true},
    };
    for (const Case& c : cases) {
        Fixture f(PanelStates::off());
        f.state->setPassword(c.password);
        TrustRow* row = f.panel->trustRow();
        EXPECT_EQ(row->enterAgainButton()->isVisibleTo(f.panel.get()), c.offersEnterAgain) << c.name;
        // The editor is opened by the route the row offers: its own button for an unreadable
        // password, the header otherwise.
        if (c.offersEnterAgain)
            click(row->enterAgainButton());
        else
            click(row->header());
        ASSERT_TRUE(row->editorOpen()) << c.name;
        // Once the editor is open, the button that leads to it has no more use and must be gone.
        EXPECT_FALSE(row->enterAgainButton()->isVisibleTo(f.panel.get())) << c.name;
        EXPECT_EQ(row->removeButton()->isVisibleTo(f.panel.get()), c.offersRemove) << c.name;
        if (c.offersRemove) {
            click(row->removeButton());
            // Removing asks for no password at all, in the same order as saving: first the
            // password, then the end of editing.
            EXPECT_EQ(f.requests.log,
                      (std::vector<std::string>{"setEditingPassword(true)", "setPassword(none)",
                                                "setEditingPassword(false)"}))
                << c.name;
        }
    }
}

TEST(SharePanel, SwitchesAskTheControllerAndShowWhatItDecides) {
    Fixture f(PanelStates::off());
    // The first value is what the switch shows, the second whether it may be changed, and the
    // third an optional reason to display.
    f.state->setStartAtLogin({false, true, std::nullopt, false});
    PanelSwitch* startAtLogin = f.panel->startAtLoginRow()->toggle();
    click(startAtLogin);
    EXPECT_EQ(f.requests.log, std::vector<std::string>{"setStartAtLogin(true)"});
    // A click only asks. The switch stays off until the state says otherwise, so a refused request
    // cannot leave it showing something untrue.
    EXPECT_FALSE(startAtLogin->isOn());
    f.state->setStartAtLogin({true, true, std::nullopt, false});
    EXPECT_TRUE(startAtLogin->isOn());

    f.requests.log.clear();
    // Now the switch may not be changed: a click must send nothing, and the reason must be
    // readable in the panel.
    f.state->setStartAtLogin(
        {false, false, "Save a password first. Quenmire Server never shares at login without one.", false});
    click(startAtLogin);
    EXPECT_TRUE(f.requests.log.empty());
    EXPECT_TRUE(f.shows("Save a password first. Quenmire Server never shares at login without one."));

    click(f.panel->updatesRow()->toggle());
    // The request carries the value wanted, not the present one; this switch starts on, so a click
    // asks for `false`.
    EXPECT_EQ(f.requests.log, std::vector<std::string>{"setCheckForUpdates(false)"});
}

TEST(SharePanel, RowButtonsCallTheirActions) {
    // `change` brings up the row that holds the button titled `button`; clicking it must log
    // exactly `request`.
    struct Case {
        const char* name;
        std::function<void(ServerState&)> change;
        std::string button;
        std::string request;
    };
    // Waiting to resume offers two buttons at once, so it appears twice. A listener that failed
    // and one that stopped have different titles but the same request.
    const std::vector<Case> cases{
        {"resume try again", [](ServerState& s) { s.setResumeWaiting(true); }, "Try again", "tryAgain"},
        {"resume stop trying", [](ServerState& s) { s.setResumeWaiting(true); }, "Stop trying to share",
         "stopTrying"},
        {"listener failed",
         [](ServerState& s) { s.setListenerProblem(ServerState::ListenerProblem::failed()); }, "Try again",
         "toggleSharing"},
        {"listener stopped",
         [](ServerState& s) { s.setListenerProblem(ServerState::ListenerProblem::stopped()); }, "Share again",
         "toggleSharing"},
        {"download",
         [](ServerState& s) {
             s.setUpdateNotice(quenmire::update_check::UpdateNotice{"1.2.0", "https://example.invalid/"});
         },
         "Download", "openDownload"},
    };
    for (const Case& c : cases) {
        Fixture f(PanelStates::off());
        c.change(*f.state);
        QPushButton* button = f.button(c.button);
        // Stops here if the title is not shown, since the click below needs a widget.
        ASSERT_NE(button, nullptr) << c.name;
        click(button);
        EXPECT_EQ(f.requests.log, std::vector<std::string>{c.request}) << c.name;
    }
}

TEST(SharePanel, FooterLinksOpenTheGuideAndQuit) {
    Fixture f(PanelStates::off());
    click(f.panel->footerRow()->guideLink());
    click(f.panel->footerRow()->quitLink());
    EXPECT_EQ(f.requests.log, (std::vector<std::string>{"openGuide", "quit"}));
    EXPECT_TRUE(f.shows("Version 1.0.3"));

    // Without a guide to open there is no guide link.
    Requests requests;
    // Declared before the panel that uses it, so the log outlives the callbacks. `toggleSharing`
    // is set, which makes the fixture keep this set with its missing guide.
    PanelActions noGuide = requests.actions();
    noGuide.openGuide = nullptr;
    Fixture without(PanelStates::off(), noGuide);
    // The link is not merely hidden: with no action there is no widget, so callers must expect
    // null.
    EXPECT_EQ(without.panel->footerRow()->guideLink(), nullptr);
    EXPECT_FALSE(without.shows("Quenmire Server guide"));
    EXPECT_TRUE(without.shows("Quit Quenmire Server"));
}

TEST(SharePanel, AGuideThatCouldNotBeOpenedIsNamedBeneathItsLink) {
    Fixture f(PanelStates::off());
    // The label exists from the start and is hidden while there is no problem to name.
    QLabel* problem = f.panel->footerRow()->guideProblem();
    EXPECT_FALSE(problem->isVisibleTo(f.panel.get()));
    const std::string said = PanelDecisions::guideNotOpened("/opt/q/share/doc/quenmire-server/Guide.html",
                                                            "xdg-open ended with status 4");
    // The text is compared with fixed words first, so the later check against `said` cannot pass
    // on a wrong sentence.
    EXPECT_EQ(said, "Couldn\u2019t open the guide (xdg-open ended with status 4). Open this file in a "
                    "browser: /opt/q/share/doc/quenmire-server/Guide.html");
    f.state->setGuideProblem(said);
    EXPECT_TRUE(problem->isVisibleTo(f.panel.get()));
    EXPECT_EQ(problem->text().toStdString(), said);
    // The flags are a bit mask, so one bit is tested and others may be set as well.
    EXPECT_TRUE(problem->textInteractionFlags() & Qt::TextSelectableByMouse) << "the path can be copied";
    f.state->setGuideProblem(std::nullopt);
    EXPECT_FALSE(problem->isVisibleTo(f.panel.get()));
}

TEST(SharePanel, TheViewersSymbolPulsesUnlessMotionIsReduced) {
    Fixture f(PanelStates::sharing(2));
    // `pulsing` says that the symbol should pulse in this state, `animating` that it is doing so
    // now; a panel out of sight has the first without the second.
    EXPECT_TRUE(f.panel->heroCard()->pulsing());
    EXPECT_FALSE(f.panel->heroCard()->animating()) << "the panel is not shown";
    EXPECT_EQ(f.panel->heroCard()->symbolOpacity(), 1.0) << "at rest";
    f.panel->show();
    EXPECT_TRUE(f.panel->heroCard()->animating());
    EXPECT_EQ(f.panel->heroCard()->symbolOpacity(), 0.5) << "it begins at half strength";
    f.panel->hide();
    EXPECT_FALSE(f.panel->heroCard()->animating());
    // The strength goes back to 1.0 without a fade, as no one could see one.
    EXPECT_EQ(f.panel->heroCard()->symbolOpacity(), 1.0) << "out of sight it rests at once";
    f.panel->show();
    ASSERT_TRUE(f.panel->heroCard()->animating());
    f.motion->reduce = true;
    // Setting `reduce` tells the panel nothing, so it reads the preference again only on this
    // redraw.
    f.panel->redraw();
    EXPECT_FALSE(f.panel->heroCard()->pulsing());
    EXPECT_FALSE(f.panel->heroCard()->animating());
    EXPECT_EQ(f.panel->heroCard()->symbolOpacity(), 1.0) << "with less motion the symbol stops at once";

    // Sharing with no viewers is the other way to have no pulse, even with motion allowed.
    Fixture calm(PanelStates::sharing(0));
    EXPECT_FALSE(calm.panel->heroCard()->pulsing());
    EXPECT_EQ(calm.panel->heroCard()->symbolOpacity(), 1.0);
}

// The pulse wakes the panel only for its few frames: each wake shows the
// symbol at another of four strengths, six wakes a round of 2.2 s.
TEST(SharePanel, ThePulseWakesOnlyForItsFewFrames) {
    Fixture f(PanelStates::sharing(1));
    HeroCard* card = f.panel->heroCard();
    f.panel->show();
    ASSERT_TRUE(card->animating());
    const double start = *f.now;
    // The strength at the start is kept too, so six wakes give seven values.
    std::vector<double> shown{card->symbolOpacity()};
    for (int wake = 0; wake < 6; ++wake) {
        ASSERT_TRUE(card->pulseTimer()->isActive());
        *f.now += card->pulseTimer()->interval() / 1000.0;
        card->pulseStep();
        // A wake that left the strength as it was would have been wasted.
        EXPECT_NE(card->symbolOpacity(), shown.back()) << "a wake at " << *f.now - start << " s";
        shown.push_back(card->symbolOpacity());
    }
    // The four strengths lie a third of the way apart between 0.5 and 1.0: 0.5, 0.667, 0.833 and
    // 1.0, taken up and then down again.
    const double third = 0.5 / 3;
    const std::vector<double> round{0.5, 0.5 + third, 1.0 - third, 1.0, 1.0 - third, 0.5 + third, 0.5};
    ASSERT_EQ(shown.size(), round.size());
    for (std::size_t i = 0; i < round.size(); ++i)
        EXPECT_NEAR(shown[i], round[i], 1e-9) << "wake " << i;
    // The symbol is back at 0.5 before two swings, one up and one down, have passed.
    EXPECT_LT(*f.now - start, 2 * PanelPulse::swingSeconds);
}

// Whether the panel has nothing left to draw by itself: no motion runs and
// no timer waits in it.
bool schedulesNoFrames(const QWidget& panel) {
    // `findChildren` searches all levels, so motions and timers of nested widgets count as well.
    for (const QAbstractAnimation* motion : panel.findChildren<QAbstractAnimation*>())
        if (motion->state() != QAbstractAnimation::Stopped) return false;
    for (const QTimer* timer : panel.findChildren<QTimer*>())
        if (timer->isActive()) return false;
    return true;
}

// Makes `window` the active window, as a person does by turning to it.
void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    // A failed ASSERT here leaves this helper and not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(SharePanel, APanelLeftOpenPulsesOnlyForAWhileAfterItsNewsOrWhileItIsActive) {
    Fixture f(PanelStates::sharing(1));
    HeroCard* card = f.panel->heroCard();
    // Another window of the same application, which takes the activation away from the panel.
    QWidget work;
    work.resize(40, 40);
    f.panel->show();
    activate(work);
    ASSERT_FALSE(f.panel->isActiveWindow());
    // Seconds of a pulse that runs for a while, and how it comes to rest.
    auto runsFor = [card] {
        // An inactive rest timer gives 0, which stands for no end in sight: the pulse is either
        // open-ended or not running, so `animating` is checked beside it.
        return card->restTimer()->isActive() ? card->restTimer()->interval() / 1000.0 : 0;
    };
    auto comeToRest = [&] {
        *f.now += PanelPulse::afterNews;
        // Called by hand in place of the timer, once the clock has reached the end of the run.
        card->restIfDue();
        EXPECT_FALSE(card->animating());
        // The fade back to full strength is a motion of its own and has to be finished before the
        // panel counts as still.
        card->settle()->setCurrentTime(card->settle()->duration());
        // The dots that came or went with the news end their motion too.
        for (std::size_t dot = 0; dot < card->pips()->dots().size(); ++dot)
            card->pips()->motion(dot)->setCurrentTime(PanelMotion::springMilliseconds);
        EXPECT_EQ(card->symbolOpacity(), 1.0);
        EXPECT_TRUE(schedulesNoFrames(*f.panel));
    };

    EXPECT_TRUE(card->animating()) << "the panel has just come into view";
    // The timer counts whole milliseconds, hence the tolerance of 0.001 s.
    EXPECT_NEAR(runsFor(), PanelPulse::afterNews, 0.001);
    comeToRest();
    *f.now += 3600;
    // Asking again an hour later must not start anything.
    card->restIfDue();
    EXPECT_TRUE(schedulesNoFrames(*f.panel)) << "nothing changes, nothing moves";

    // A viewer coming and a viewer leaving both count as news and start a full new run, not the
    // remainder of an old one.
    f.state->setViewerCount(2);
    EXPECT_TRUE(card->animating()) << "a viewer came";
    EXPECT_NEAR(runsFor(), PanelPulse::afterNews, 0.001);
    comeToRest();
    f.state->setViewerCount(1);
    EXPECT_TRUE(card->animating()) << "a viewer left";
    comeToRest();
    // The panel is at rest here, so a redraw for another reason must leave it so.
    f.state->setCanInjectInput(false);
    EXPECT_FALSE(card->animating()) << "news of something else";

    activate(*f.panel);
    EXPECT_TRUE(card->animating()) << "the person turned to the panel";
    EXPECT_EQ(runsFor(), 0) << "it pulses for as long as the window is active";
    *f.now += 3600;
    // The limit does not hold while the window is active: even after an hour, being asked to rest
    // changes nothing.
    card->restIfDue();
    EXPECT_TRUE(card->animating());
    // Losing the activation ends an open-ended pulse at once and grants no further run.
    activate(work);
    EXPECT_FALSE(card->animating()) << "the person turned away";
}

TEST(SharePanel, TheSpringStartsAtRestAndEndsExactlyWhereItGoes) {
    const QEasingCurve spring = PanelMotion::spring();
    // The parts driven by this curve are compared with exactly 1.0 at their end, so it may not
    // stop just short.
    EXPECT_DOUBLE_EQ(spring.valueForProgress(0), 0.0);
    EXPECT_DOUBLE_EQ(spring.valueForProgress(1), 1.0);
    double last = 0;
    // Samples at 0.05, 0.10 and so on up to 1. As the values strictly rise and the last is 1, no
    // sample overshoots.
    for (int step = 1; step <= 20; ++step) {
        const double value = spring.valueForProgress(step / 20.0);
        EXPECT_GT(value, last) << "a critically damped spring never turns back, step " << step;
        last = value;
    }
}

TEST(SharePanel, PartsThatComeAndGoMoveWithTheSpringUnlessMotionIsReduced) {
    struct Case {
        const char* name;
        // `bring` and `takeAway` cause opposite changes, through the state or by clicks, and
        // `reveal` names the part that must move in answer.
        std::function<void(Fixture&)> bring;
        std::function<void(Fixture&)> takeAway;
        std::function<Reveal*(Fixture&)> reveal;
    };
    const std::vector<Case> cases{
        {"permission section", [](Fixture& f) { f.state->setLocalNetworkOK(false); },
         [](Fixture& f) { f.state->setLocalNetworkOK(true); },
         [](Fixture& f) { return f.panel->permissionsReveal(); }},
        {"update notice",
         [](Fixture& f) {
             f.state->setUpdateNotice(
                 quenmire::update_check::UpdateNotice{"1.2.0", "https://example.invalid/"});
         },
         [](Fixture& f) { f.state->setUpdateNotice(std::nullopt); },
         [](Fixture& f) { return f.panel->updatesRow()->noticeReveal(); }},
        {"password editor", [](Fixture& f) { click(f.panel->trustRow()->header()); },
         [](Fixture& f) { click(f.panel->trustRow()->cancelButton()); },
         [](Fixture& f) { return f.panel->trustRow()->editorReveal(); }},
    };
    for (const Case& c : cases) {
        // Both settings share one body: with less motion the steps through the spring are skipped,
        // and the same end results must already hold.
        for (const bool reduce : {false, true}) {
            const std::string name = std::string(c.name) + (reduce ? ", less motion" : "");
            Fixture f(PanelStates::off(), {}, reduce);
            f.panel->show();
            Reveal* reveal = c.reveal(f);
            // The height before the change is the measure for the rest: the panel must grow from
            // it and return to it.
            const int closed = f.panel->height();
            EXPECT_FALSE(reveal->isVisible()) << name;

            c.bring(f);
            if (reduce) {
                // The part must be fully there at once, without a motion that was started and then
                // cut short.
                EXPECT_EQ(reveal->motion()->state(), QAbstractAnimation::Stopped) << name;
            } else {
                EXPECT_EQ(reveal->motion()->state(), QAbstractAnimation::Running) << name;
                // A quarter of the way is early enough that both the part and the panel must be
                // between their two ends.
                reveal->motion()->setCurrentTime(PanelMotion::springMilliseconds / 4);
                EXPECT_GT(reveal->share(), 0.0) << name;
                EXPECT_LT(reveal->share(), 1.0) << name;
                EXPECT_GT(f.panel->height(), closed) << name;
                reveal->motion()->setCurrentTime(PanelMotion::springMilliseconds);
            }
            EXPECT_EQ(reveal->share(), 1.0) << name;
            EXPECT_TRUE(reveal->isVisible()) << name;
            const int open = f.panel->height();
            EXPECT_GT(open, closed) << name;

            c.takeAway(f);
            if (!reduce) {
                // On the way out the part stays visible while it shrinks; hiding it at the start
                // would make the panel jump.
                reveal->motion()->setCurrentTime(PanelMotion::springMilliseconds / 4);
                EXPECT_TRUE(reveal->isVisible()) << name << ": shown while it goes";
                EXPECT_LT(f.panel->height(), open) << name;
                EXPECT_GT(f.panel->height(), closed) << name;
                reveal->motion()->setCurrentTime(PanelMotion::springMilliseconds);
            }
            EXPECT_FALSE(reveal->isVisible()) << name;
            // Compared exactly, so no spacing of the hidden part may remain.
            EXPECT_EQ(f.panel->height(), closed) << name;
        }
    }
}

TEST(SharePanel, TheCardTakesItsColourWithTheSpringUnlessMotionIsReduced) {
    for (const bool reduce : {false, true}) {
        Fixture f(PanelStates::off(), {}, reduce);
        f.panel->show();
        HeroCard* card = f.panel->heroCard();
        const QColor off = card->backing();
        // A second panel that is sharing from the start, with motion reduced, supplies the colour
        // the first must arrive at, so no colour is written down here.
        Fixture sharing(PanelStates::sharing(0), {}, true);
        const QColor on = sharing.panel->heroCard()->backing();
        // If the two colours were equal, the checks below would prove nothing.
        ASSERT_NE(off, on);

        f.state->setSharing(true);
        if (!reduce) {
            EXPECT_EQ(card->recolour()->state(), QAbstractAnimation::Running);
            // Partway through, the card must have left the old colour without having reached the
            // new one.
            card->recolour()->setCurrentTime(PanelMotion::springMilliseconds / 4);
            EXPECT_NE(card->backing(), off);
            EXPECT_NE(card->backing(), on);
            card->recolour()->setCurrentTime(PanelMotion::springMilliseconds);
        }
        // Without reduced motion this holds after the jump to the end; with it, straight after the
        // state change.
        EXPECT_EQ(card->backing(), on) << reduce;
    }
}

TEST(SharePanel, ViewerDotsGrowInAndShrinkAwayUnlessMotionIsReduced) {
    for (const bool reduce : {false, true}) {
        Fixture f(PanelStates::sharing(1), {}, reduce);
        f.panel->show();
        PresencePips* pips = f.panel->heroCard()->pips();
        // The dot for a second viewer already exists with one viewer and is merely hidden, so the
        // pointer stays usable through both changes.
        SymbolView* second = pips->dots()[1];
        EXPECT_FALSE(second->isVisible()) << reduce;

        f.state->setViewerCount(2);
        if (!reduce) {
            // Each dot has a motion of its own, found by the same index as the dot.
            pips->motion(1)->setCurrentTime(PanelMotion::springMilliseconds / 4);
            EXPECT_TRUE(second->isVisible());
            EXPECT_GT(second->symbolScale(), 0.0);
            EXPECT_LT(second->symbolScale(), 1.0);
            EXPECT_EQ(second->symbolOpacity(), second->symbolScale()) << "it fades in as it grows";
            pips->motion(1)->setCurrentTime(PanelMotion::springMilliseconds);
        }
        EXPECT_TRUE(second->isVisible()) << reduce;
        EXPECT_EQ(second->symbolScale(), 1.0) << reduce;
        EXPECT_EQ(second->symbolOpacity(), 1.0) << reduce;

        f.state->setViewerCount(1);
        if (!reduce) {
            // The dot must stay visible until its motion ends, or the shrinking would not be seen.
            pips->motion(1)->setCurrentTime(PanelMotion::springMilliseconds / 4);
            EXPECT_TRUE(second->isVisible()) << "shown while it shrinks away";
            EXPECT_LT(second->symbolScale(), 1.0);
            pips->motion(1)->setCurrentTime(PanelMotion::springMilliseconds);
        }
        EXPECT_FALSE(second->isVisible()) << reduce;
        // The dot of the viewer who stays must not be touched by the other one's leaving.
        EXPECT_TRUE(pips->dots()[0]->isVisible()) << reduce;
    }
}

} // namespace
