/*
 * Drives a password editor the way its buttons would and checks its draft, its open state and the
 * calls it makes to the controller. Calls supplies callbacks that write each call to a log as
 * text, so a test can compare order and arguments at once. Tests open the editor with toggle
 * before typing, because opening discards an earlier draft.
 */
#include "tray/PasswordEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quenmire::tray;

// What the editor told the controller, in order.
struct Calls {
    std::vector<std::string> log;

    // The callbacks hold `this`, so a Calls object must stay in place and outlive the editor using
    // them. Tests declare it before the editor for that reason.
    PanelActions actions() {
        PanelActions a;
        a.setPassword = [this](std::optional<std::string> password) {
            log.push_back(password ? "setPassword(" + *password + ")" : "setPassword(none)");
        };
        a.setEditingPassword = [this](bool on) { log.push_back(on ? "editing(true)" : "editing(false)"); };
        return a;
    }
};

TEST(PasswordEditor, EveryWayOfClosingClearsTheDraftAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void(PasswordEditor&)> close;
        std::vector<std::string> calls;
    };
    // The password change comes before editing(false) in the log, so the controller hears of it
    // while editing still counts as under way. Cancel and the header send no password at all.
    const std::vector<Case> cases{
        {"save",
         [](PasswordEditor& e) { e.save(); },
         {"editing(true)", "setPassword(hunter2)", "editing(false)"}},
        {"cancel", [](PasswordEditor& e) { e.cancel(); }, {"editing(true)", "editing(false)"}},
        {"remove",
         [](PasswordEditor& e) { e.removePassword(); },
         {"editing(true)", "setPassword(none)", "editing(false)"}},
        {"header", [](PasswordEditor& e) { e.toggle(); }, {"editing(true)", "editing(false)"}},
    };
    for (const Case& c : cases) {
        Calls calls;
        PasswordEditor editor(calls.actions());
        editor.toggle();
        editor.setDraft("hunter2");
        c.close(editor);
        EXPECT_FALSE(editor.isOpen()) << c.name;
        EXPECT_EQ(editor.draft(), "") << c.name;
        EXPECT_EQ(calls.log, c.calls) << c.name;
    }
}

// Saving an empty draft does nothing: the editor stays open and the log holds only the call from
// opening.
TEST(PasswordEditor, AnEmptyDraftIsNotSaved) {
    Calls calls;
    PasswordEditor editor(calls.actions());
    editor.toggle();
    EXPECT_FALSE(editor.canSave());
    editor.save();
    EXPECT_TRUE(editor.isOpen());
    EXPECT_EQ(calls.log, std::vector<std::string>{"editing(true)"});
}

TEST(PasswordEditor, OpeningStartsFromAnEmptyDraft) {
    Calls calls;
    PasswordEditor editor(calls.actions());
    editor.setDraft("left over");
    editor.toggle();
    EXPECT_TRUE(editor.isOpen());
    EXPECT_EQ(editor.draft(), "");
}

// Calling an empty std::function throws, so the editor has to check each callback before using it.
// Closing must work without them.
TEST(PasswordEditor, MissingCallbacksAreLeftUncalled) {
    PasswordEditor editor{PanelActions{}};
    editor.toggle();
    editor.setDraft("x");
    editor.save();
    editor.removePassword();
    EXPECT_FALSE(editor.isOpen());
}

// The boundary is 8: eight characters give no notice, nine do. Cancelling empties the draft, which
// takes the notice away.
TEST(PasswordEditor, SaysHowMuchOfALongerDraftViewersCheck) {
    Calls calls;
    PasswordEditor editor(calls.actions());
    editor.toggle();
    editor.setDraft("12345678");
    EXPECT_EQ(editor.lengthNotice(), std::nullopt);
    editor.setDraft("123456789");
    EXPECT_EQ(editor.lengthNotice(), "Viewers check only the first 8 characters of this password.");
    editor.cancel();
    EXPECT_EQ(editor.lengthNotice(), std::nullopt) << "nothing is typed any more";
}

} // namespace
