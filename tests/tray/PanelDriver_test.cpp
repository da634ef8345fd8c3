/*
 * Runs the controller inside a Harness and watches the fake tray item: when the panel opens, how
 * often it is redrawn, how it is held among other windows, and when the guide can be opened. What
 * a launch depends on, such as the stored settings, the tray or the guide folder, is set before
 * launch. A test then acts through the item's wiring, the other copies' callback or the
 * controller, and lets settle or advance run the queued work before it looks at the result.
 */
#include "ControllerHarness.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace ControllerTesting;
using namespace quenmire::password;
using namespace quenmire::tray;
using namespace quenmire::tray::PanelDecisions;
using quenmire::tray::PanelDecisions::PanelHold;

TEST(PanelDriver, TheItemOpensAndClosesThePanelAndKeepsTheOpenPanelFresh) {
    Harness h;
    h.store->write("secret");
    h.stored[Saved::Key::startAtLogin] = {true};
    // An agent's launch leaves the panel closed, so the first activation below opens it and the
    // password is still unread until then.
    h.launch(Role::agent);
    ASSERT_NE(h.item, nullptr);
    EXPECT_EQ(h.controller->state().password(), quenmire::password::SavedPasswordState::notRead());

    h.item->wiring.activated();
    h.settle();
    EXPECT_TRUE(h.item->shown);
    EXPECT_EQ(h.controller->state().password(), quenmire::password::SavedPasswordState::known("secret"))
        << "the password is read when the panel first shows";

    // Every 2 seconds while open the state is refreshed and the item redrawn.
    const int updates = h.item->updates;
    // Six seconds at one refresh every 2 give 3 updates. The count was taken after settle, so the
    // redraws of the opening itself are left out.
    h.advance(6);
    EXPECT_EQ(h.item->updates - updates, 3);

    // Left on while the panel closes, to show that closing alone takes the hold back from typing
    // to glance.
    h.item->wiring.actions.setEditingPassword(true);
    EXPECT_EQ(h.item->hold, PanelHold::typing);
    h.item->wiring.activated();
    h.settle();
    EXPECT_FALSE(h.item->shown);
    EXPECT_EQ(h.item->hold, PanelHold::glance) << "a closed panel opens again as a plain one";
    const int closedUpdates = h.item->updates;
    h.advance(6);
    EXPECT_EQ(h.item->updates, closedUpdates) << "the refresh stops with the panel";

    h.copies->onShowPanel({});
    h.settle();
    EXPECT_TRUE(h.item->shown) << "another copy's request opens the panel";
    // The activation that closed the panel is not counted: only the first activation and the other
    // copy's request opened it.
    EXPECT_EQ(h.item->openings, 2);
}

// A save can wait for the keyring, which may show a window of its own to ask
// for its password: the panel says so, and stays open beneath that window
// until the save lands.
TEST(PanelDriver, WhileASaveWaitsForTheKeyringThePanelSaysSoAndLetsTheKeyringAbove) {
    using Look = quenmire::tray::PanelDecisions::PasswordRow::Look;
    Harness h;
    h.launch(Role::person);
    ASSERT_NE(h.item, nullptr);
    h.item->wiring.activated();
    h.settle();
    ASSERT_EQ(h.controller->state().passwordRow().look, Look::notSet);

    auto actions = h.item->wiring.actions;
    actions.setEditingPassword(true);
    // Holds the write back, so the state between asking for the save and its landing can be looked
    // at.
    h.runWrites = false;
    actions.setPassword("new-one");
    // Editing has to end before the hold can become waiting, because typing wins while both are
    // true.
    actions.setEditingPassword(false);
    h.settle();
    const auto waiting = h.controller->state().passwordRow();
    EXPECT_EQ(waiting.look, Look::writing);
    EXPECT_EQ(waiting.title, "Saving the password\u2026");
    EXPECT_EQ(waiting.detail, "The keyring may ask for its password in a window of its own.");
    EXPECT_EQ(h.item->hold, PanelHold::waiting);
    EXPECT_TRUE(h.controller->state().heroDisabled()) << "nothing to share with until it lands";

    h.runWrites = true;
    h.settle();
    const auto kept = h.controller->state().passwordRow();
    EXPECT_EQ(kept.look, Look::set);
    EXPECT_EQ(kept.detail, "Kept in the keyring.");
    EXPECT_EQ(h.item->hold, PanelHold::glance);
    const auto& lines = h.log->lines;
    // The second search starts from this hit, so the test passes only if the save is logged as
    // landed after it was logged as begun.
    const auto saving = std::find(lines.begin(), lines.end(), "saving the password");
    EXPECT_NE(saving, lines.end());
    EXPECT_NE(std::find(saving, lines.end(), "the password was saved: keyring"), lines.end());
}

TEST(PanelDriver, APanelLeftOpenIsRefreshedWhenThePersonComesBackToIt) {
    Harness h;
    h.store->write("secret");
    h.stored[Saved::Key::startAtLogin] = {true};
    // Without a tray a person's launch opens the panel by itself, so no activation is needed here.
    h.trayOffered = false;
    h.launch(Role::person);
    ASSERT_TRUE(h.item->shown);
    int updates = h.item->updates;
    h.advance(4);
    EXPECT_EQ(h.item->updates - updates, 2) << "refreshed while the person is at it";

    // The person turns to other work; the panel stays open.
    h.item->active = false;
    // Gives a refresh that was already due time to pass before the new count is taken; otherwise
    // it could be mistaken for one made while the person is away.
    h.advance(2);
    updates = h.item->updates;
    // Changed behind the controller's back: its state goes on saying true until something
    // refreshes it, which shows that the long wait did no hidden reading.
    h.permissions->injectsInput = false;
    h.advance(600);
    EXPECT_EQ(h.item->updates, updates) << "a panel left open costs nothing";
    EXPECT_TRUE(h.controller->state().canInjectInput());

    h.item->active = true;
    h.item->wiring.panelActivated();
    h.settle();
    EXPECT_FALSE(h.controller->state().canInjectInput()) << "fresh as soon as the person is back";
    EXPECT_EQ(h.item->updates - updates, 1);
    h.advance(4);
    // One update came at once with the return, and 4 more seconds at one every 2 add two, which
    // makes 3.
    EXPECT_EQ(h.item->updates - updates, 3) << "and kept fresh again";
}

// Another copy asks for the panel when a person starts the application
// again: a panel they cannot reach (left beneath other windows, or made an
// icon, which the view tells as shown but not active) comes back to them;
// one they are at is left as it is.
TEST(PanelDriver, AnotherCopysRequestBringsAShownPanelThatIsNotActiveBack) {
    struct Case {
        const char* name;
        bool shown;
        bool active;
        int openings;
    };
    for (const Case& c : {Case{"closed", false, false, 1}, Case{"shown, not active", true, false, 1},
                          Case{"shown and active", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->write("secret");
        h.stored[Saved::Key::startAtLogin] = {true};
        h.launch(Role::agent);
        ASSERT_NE(h.item, nullptr);
        // Set on the fake item directly and not by opening it, so `openings` is still 0 and counts
        // only what the request causes.
        h.item->shown = c.shown;
        h.item->active = c.active;
        const quenmire::tray::StartupIdentity asked{"launcher-3_TIME77"};
        h.copies->onShowPanel(asked);
        h.settle();
        EXPECT_EQ(h.item->openings, c.openings);
        EXPECT_TRUE(h.item->shown);
        EXPECT_TRUE(h.item->active);
        // A panel that was already active is not opened again, so in that case there is no
        // identity to compare.
        if (c.openings > 0) {
            EXPECT_EQ(h.item->asked, asked) << "the panel is made active with the asking launch's identity";
        }
    }
}

TEST(PanelDriver, APersonsLaunchWithoutATrayShowsThePanel) {
    struct Case {
        const char* name;
        Role role;
        bool tray;
        bool shown;
    };
    // Both conditions are needed: changing either the role or the tray leaves the panel closed.
    for (const Case& c : {Case{"a person's launch, no tray", Role::person, false, true},
                          Case{"a person's launch into a tray", Role::person, true, false},
                          Case{"the start-at-login copy's launch, no tray", Role::agent, false, false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->write("secret");
        h.stored[Saved::Key::startAtLogin] = {true};
        h.trayOffered = c.tray;
        h.launch(c.role);
        ASSERT_NE(h.item, nullptr);
        EXPECT_EQ(h.item->shown, c.shown);
        if (c.shown) {
            EXPECT_EQ(h.item->openings, 1);
            // Showing the panel at launch reads the password just as opening it from the item
            // does.
            EXPECT_EQ(h.controller->state().password(),
                      quenmire::password::SavedPasswordState::known("secret"));
        }
    }
}

TEST(PanelDriver, TheGuideIsOfferedOnlyWhereItIsInstalledAndOpensByItsFileAddress) {
    // A folder with a space, as an install under "~/Quenmire Server" has.
    TestSupport::TemporaryFolder top;
    const std::string folder = top / "Quenmire Server";
    std::filesystem::create_directory(folder);
    // The temporary stream closes at the end of this statement, so the page is complete on disk
    // before any launch looks for it.
    std::ofstream(folder + "/Guide.html") << "<html></html>";
    // The space in the folder's name has to become %20 in the address, while the slashes stay as
    // they are.
    const std::string address = "file://" + top.path() + "/Quenmire%20Server/Guide.html";
    struct Case {
        const char* name;
        std::optional<std::string> folder;
        std::vector<std::string> opened;
    };
    // The third case names a folder that exists but holds the page only in a folder below it, so
    // finding the folder is not enough.
    for (const auto& c :
         {Case{"installed", folder, {address}}, Case{"missing", top / "elsewhere", {}},
          Case{"a folder, not the page", top.path(), {}}, Case{"nowhere to look", std::nullopt, {}}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.guideFolder = c.folder;
        h.launch(Role::person);
        const auto actions = h.controller->panelActions();
        // An action left unset is how the panel learns that there is no link to offer, so it must
        // be tested before it is called.
        EXPECT_EQ(static_cast<bool>(actions.openGuide), !c.opened.empty());
        if (actions.openGuide) actions.openGuide();
        EXPECT_EQ(h.opener->opened, c.opened);
    }
}

// xdg-open, or the browser it starts, may fail: the panel then says so and
// where the guide is, until the link is clicked again.
TEST(PanelDriver, AGuideTheOpenerCouldNotOpenIsNamedInThePanel) {
    TestSupport::TemporaryFolder folder;
    folder.write("Guide.html", "<html></html>");
    Harness h;
    h.guideFolder = folder.path();
    h.launch(Role::person);
    h.opener->failing = "xdg-open ended with status 3";
    h.controller->openGuide();
    h.settle();
    // The sentence gives the plain path to open by hand, not the file address that was handed to
    // the opener.
    EXPECT_EQ(h.controller->state().guideProblem(),
              "Couldn\u2019t open the guide (xdg-open ended with status 3). Open this file in a browser: " +
                  folder.path() + "/Guide.html");

    h.opener->failing.reset();
    h.controller->openGuide();
    h.settle();
    EXPECT_EQ(h.controller->state().guideProblem(), std::nullopt);
    // The fake opener records the failed request as well, so two clicks make two entries.
    EXPECT_EQ(h.opener->opened.size(), 2u);
}

// The link is offered only while the guide is there, but it may go before
// the person clicks, and the controller may be asked without a link.
TEST(PanelDriver, AGuideThatIsNotThereIsLoggedAndNothingOpens) {
    TestSupport::TemporaryFolder folder;
    struct Case {
        const char* name;
        std::optional<std::string> folder;
        std::string line;
    };
    for (const auto& c :
         {Case{"removed after the launch", folder.path(),
               "no guide to open: Guide.html is not in " + folder.path()},
          Case{"nowhere to look", std::nullopt,
               "no guide to open: Guide.html is not in a documentation folder beside this program"}}) {
        SCOPED_TRACE(c.name);
        // Written anew in each round, because the round before removed it.
        const std::string guide = folder.write("Guide.html", "<html></html>");
        Harness h;
        h.guideFolder = c.folder;
        h.launch(Role::person);
        // Removed only after the launch, so in the first case the guide was there when the
        // controller started and openGuide has to look again.
        std::filesystem::remove(guide);
        h.controller->openGuide();
        EXPECT_TRUE(h.opener->opened.empty());
        // Comparing the whole list also checks that one click logs one line.
        EXPECT_EQ(h.log->starting("no guide to open: "), std::vector<std::string>{c.line});
    }
}

} // namespace
