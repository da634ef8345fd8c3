/*
 * Puts a share panel into a chosen server state, lets a case act on it with mouse and keys, and
 * compares its picture with the reference stored under the case's name. The fixture owns what the
 * panel is built from: the state, the recorder behind its actions and the motion preference. Its
 * helpers read the panel through its child widgets, by the text they show.
 */
#include "QuenmireServerApp/panel/SharePanel.h"

#include "PanelStates.h"
#include "PanelTestApp.h"
#include "QuenmireServerApp/panel/FooterRow.h"
#include "QuenmireServerApp/panel/HeroCard.h"
#include "QuenmireServerApp/panel/PanelSwitch.h"
#include "QuenmireServerApp/panel/PermissionSection.h"
#include "QuenmireServerApp/panel/PlainButton.h"
#include "QuenmireServerApp/panel/StartAtLoginRow.h"
#include "QuenmireServerApp/panel/TrustRow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace QuenmireServerApp;
using Password = ServerState::Password;

// What the panel asked the controller to do, in order.
struct Requests {
    std::vector<std::string> log;

    // The callbacks keep a pointer to this object, so it must stay in place for as long as the
    // panel can call them.
    PanelActions actions() {
        PanelActions a;
        // Copies `what` into the callback, since the parameter is gone once `note` returns.
        auto note = [this](std::string what) { return [this, what] { log.push_back(what); }; };
        a.toggleSharing = note("toggleSharing");
        a.tryAgain = note("tryAgain");
        a.stopTrying = note("stopTrying");
        // The argument is logged too: "hunter2" gives "setPassword(hunter2)", and no password
        // gives "setPassword(none)".
        a.setPassword = [this](std::optional<std::string> p) {
            log.push_back(p ? "setPassword(" + *p + ")" : "setPassword(none)");
        };
        a.setStartAtLogin = [this](bool on) { log.push_back(on ? "setStartAtLogin(true)" : "setStartAtLogin(false)"); };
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

// Answers from a plain field at each call, so a test can change the preference after the panel is
// built.
struct Motion : DisplayPreferences {
    bool reduce = false;
    bool reduceMotion() const override { return reduce; }
};

struct Fixture {
    // The panel is built from `*state` and from callbacks into `requests`, so it is declared last
    // and destroyed first.
    std::unique_ptr<ServerState> state;
    Requests requests;
    std::shared_ptr<Motion> motion = std::make_shared<Motion>();
    std::unique_ptr<SharePanel> panel;

    explicit Fixture(std::unique_ptr<ServerState> s, PanelActions actions = {}) : state(std::move(s)) {
        // Comes before the panel is made, as Qt needs its application object before any widget.
        PanelTestApp::ensure();
        // Only `toggleSharing` is looked at: when it is empty the recorder replaces the whole set,
        // so a caller passing its own actions must fill that one.
        if (!actions.toggleSharing)
            actions = requests.actions();
        panel = std::make_unique<SharePanel>(*state, actions, motion, PanelTestApp::look(), "Version 1.0.3");
        panel->adjustSize();
    }

    QImage picture() {
        // Sizes the panel again, as its content may have changed since it was built.
        panel->adjustSize();
        return panel->grab().toImage();
    }

    // Asks for visibility relative to the panel, because the fixture never shows the panel and a
    // plain `isVisible()` would be false for its children.
    template <typename T>
    std::vector<std::string> texts() const {
        std::vector<std::string> shown;
        for (const T* label : panel->findChildren<T*>())
            if (label->isVisibleTo(panel.get()) && !label->text().isEmpty())
                shown.push_back(label->text().toStdString());
        return shown;
    }

    bool shows(const std::string& text) const {
        for (const auto& t : texts<QLabel>())
            if (t == text)
                return true;
        for (const auto& t : texts<QPushButton>())
            if (t == text)
                return true;
        return false;
    }

    // Gives the first visible button whose whole text matches, or null when there is none, which
    // the caller must check before clicking.
    QPushButton* button(const std::string& title) const {
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->isVisibleTo(panel.get()) && b->text().toStdString() == title)
                return b;
        return nullptr;
    }
};

// Clicks near the top left corner; without a position QTest would click the centre.
void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4)); }

TEST(SharePanel, LooksAsTheReferencePicturesInEachState) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ServerState>()> make;
        std::function<void(Fixture&)> then;
    };
    const std::vector<Case> cases{
        {"off", PanelStates::off, nullptr},
        {"sharing", [] { return PanelStates::sharing(0); }, nullptr},
        {"viewers", [] { return PanelStates::sharing(5); }, nullptr},
        {"attention", PanelStates::attention, nullptr},
        {"editing-password", PanelStates::off,
         [](Fixture& f) {
             // The header is clicked before the field is asked for, so the keys go to the field as
             // it is after the click.
             click(f.panel->trustRow()->header());
             QTest::keyClicks(f.panel->trustRow()->field(), "hunter2");
         }},
    };
    for (const Case& c : cases) {
        Fixture f(c.make());
        // The panel was built with motion not reduced, so the preference is set first and the
        // redraw follows it.
        f.motion->reduce = true;
        f.panel->redraw();
        if (c.then)
            c.then(f);
        EXPECT_EQ(PanelTestApp::compareWithReference(f.picture(), c.name), "") << c.name;
    }
}

} // namespace
