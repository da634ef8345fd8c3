/*
 * Checks how the tray item and its panel window behave on a Qt application: when the panel is a
 * popup that grabs, when it refuses to close, how the icon breathes and which pictures the tray
 * gets. Most tests build a Tray, which joins a ServerState, display settings and a fake clock to
 * one TrayItem. Such a test changes the state or the settings, calls updateIcon() or wake(), and
 * reads the icon back, so no breath needs real time. The tests of a popup's hold drive a
 * PanelWindow directly and wait on the event loop for its flags to change.
 */
#include "tray-qt/TrayItem.h"

#include "PanelStates.h"
#include "PanelTestApp.h"
#include "tray-qt/PanelWindow.h"
#include "tray-qt/PlainButton.h"
#include "tray-qt/SharePanel.h"
#include "tray-qt/TrustRow.h"

#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>
#include <QVariantAnimation>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace quenmire::tray_qt;
using namespace quenmire::tray;
using PanelHold = quenmire::tray::PanelDecisions::PanelHold;

// The item shares this object, so a test can change the fields after the item is built and have
// them taken up at the next updateIcon().
struct Settings : DisplayPreferences {
    bool reduce = false;
    bool contrast = false;
    bool reduceMotion() const override { return reduce; }
    bool increaseContrast() const override { return contrast; }
};

// The wiring's callbacks hold this Tray's address, so it has to stay where it was built. The item
// is declared last and so is destroyed first, while the state, the settings and the counters are
// still there.
struct Tray {
    std::shared_ptr<ServerState> state;
    std::shared_ptr<Settings> settings = std::make_shared<Settings>();
    int closings = 0;
    int activations = 0;
    // Whether a tray shows the item, as the item asks it.
    std::shared_ptr<bool> trayShown = std::make_shared<bool>(true);
    // The breath's clock.
    std::shared_ptr<double> now = std::make_shared<double>(1000);
    std::unique_ptr<TrayItem> item;

    explicit Tray(std::unique_ptr<ServerState> s, int iconPixels = 22,
                  std::optional<QColor> trayBackground = std::nullopt)
        : state(std::move(s)) {
        // The application has to exist before the item makes its window, as Qt allows no QWidget
        // without a QApplication.
        PanelTestApp::ensure();
        StatusItemWiring wiring;
        wiring.state = state;
        wiring.panelClosed = [this] { ++closings; };
        wiring.panelActivated = [this] { ++activations; };
        // The last two lambdas copy the shared pointers, not the values behind them, so writing to
        // *trayShown or *now changes what the item reads next. The background is copied by value
        // and stays fixed.
        item = std::make_unique<TrayItem>(
            wiring, TrayItem::Options{PanelTestApp::look(), "Version 1.0.3", settings, iconPixels,
                                      [trayBackground](const QRect&) { return trayBackground; },
                                      [shown = trayShown] { return *shown; }, [now = now] { return *now; }});
    }

    // Lets the breath's clock run on to its next wake, and wakes it.
    void wake() {
        *now += item->breathWaitMilliseconds() / 1000.0;
        // The clock has to move before the step, as a step taken early draws nothing new. The wait
        // is in milliseconds and the clock in seconds, so a wait of 250 takes it from 1000 to
        // 1000.25.
        item->breatheStep();
    }
};

TEST(TrayItem, WithoutATrayThePanelIsAnOrdinaryWindow) {
    PanelTestApp::ensure();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the tests run where no tray is offered";
    Tray t(PanelStates::off());
    EXPECT_FALSE(t.item->window()->isPopup());
    EXPECT_EQ(t.item->window()->windowIconText(), "Screen sharing is off");
    t.state->setSharing(true);
    t.state->setViewerCount(1);
    t.item->updateIcon();
    EXPECT_EQ(t.item->window()->windowIconText(), "1 person is viewing your screen");
    EXPECT_FALSE(t.item->isPanelShown());
    t.item->showPanel({});
    EXPECT_TRUE(t.item->isPanelShown());
    // The panel is already open here. A second call must neither toggle it shut nor count as a
    // closing, so hidePanel() brings closings to 1.
    t.item->showPanel({});
    t.item->hidePanel();
    EXPECT_FALSE(t.item->isPanelShown());
    EXPECT_EQ(t.closings, 1);
}

TEST(TrayItem, TellsWhenAPersonTurnsToTheShownPanel) {
    Tray t(PanelStates::off());
    // Made after the Tray, whose constructor sets up the application that this plain widget needs
    // too.
    QWidget work;
    work.resize(40, 40);
    auto turnTo = [](QWidget& window) {
        window.activateWindow();
        // The window system may grant activation later, so this runs the event loop until it does
        // or the wait times out; false then ends the test at the ASSERT_TRUE.
        return QTest::qWaitForWindowActive(&window);
    };
    t.item->showPanel({});
    ASSERT_TRUE(turnTo(*t.item->window()));
    EXPECT_TRUE(t.item->isPanelActive());
    EXPECT_EQ(t.activations, 1);

    work.show();
    ASSERT_TRUE(turnTo(work));
    EXPECT_TRUE(t.item->isPanelShown());
    EXPECT_FALSE(t.item->isPanelActive()) << "left open while the person works elsewhere";
    // Losing the focus is no activation: the count goes 1, 1, 2 as the person turns to the panel,
    // to the other window and back.
    EXPECT_EQ(t.activations, 1);

    ASSERT_TRUE(turnTo(*t.item->window()));
    EXPECT_EQ(t.activations, 2);
    t.item->hidePanel();
    EXPECT_FALSE(t.item->isPanelActive());
}

// A small panel window shown as a popup, which counts its hidings.
struct ShownPopup {
    // Declared before the window, whose callback writes to it, so it exists for as long as the
    // window does.
    int hidden = 0;
    PanelWindow window{true, [this] { ++hidden; }};

    ShownPopup() {
        window.resize(50, 50);
        window.show();
    }
};

TEST(TrayItem, APopupRefusesToCloseWhileItStaysOpen) {
    PanelTestApp::ensure();
    ShownPopup popup;
    auto& window = popup.window;
    const int& hidden = popup.hidden;
    // Under the typing hold close() is refused and the callback does not run; under glance the
    // same call hides the window and counts once.
    window.setHold(PanelHold::typing);
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(hidden, 0);
    window.setHold(PanelHold::glance);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(hidden, 1);
}

TEST(TrayItem, WhileThePasswordIsTypedThePopupGivesWayToAWindowThatTakesNoGrab) {
    PanelTestApp::ensure();
    auto state = PanelStates::off();
    int hidden = 0;
    PanelWindow window(true, [&] { ++hidden; });
    PanelActions actions;
    actions.setEditingPassword = [&](bool editing) {
        window.setHold(editing ? PanelHold::typing : PanelHold::glance);
    };
    auto* panel = new SharePanel(*state, actions, std::make_shared<DisplayPreferences>(),
                                 PanelTestApp::look(), "Version 1.0.3");
    // The layout makes the window the panel's parent, and so its owner. The state is declared
    // before the window and outlives the panel that refers to it.
    window.layout()->addWidget(panel);
    window.move(40, 30);
    window.show();
    ASSERT_TRUE(window.grabs());

    TrustRow* row = panel->trustRow();
    QTest::mouseClick(row->header(), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClicks(row->field(), "half");
    // The popup may turn into a plain window only once events run, hence the wait of up to 5
    // seconds. QWidget::setWindowFlags() hides a widget, so the checks that follow make sure the
    // switch leaves the window visible, in place and with its half-typed text, and is not counted
    // as a hiding.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.grabs(); }, 5000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), QPoint(40, 30)) << "it stays where it was";
    EXPECT_TRUE(row->editorOpen()) << "the password being typed stays";
    EXPECT_EQ(row->field()->text(), "half");
    EXPECT_EQ(hidden, 0);

    // Escape cancels the typing, and the panel is a popup again.
    QTest::keyClick(row->field(), Qt::Key_Escape);
    EXPECT_FALSE(row->editorOpen());
    EXPECT_EQ(row->field()->text(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.grabs(); }, 5000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(hidden, 0);

    // Escape again closes it, as a popup.
    QTest::keyClick(row->header(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(hidden, 1);

    // Closed while the password is typed (by the tray item), it opens
    // again as a popup with the editor closed.
    window.show();
    QTest::mouseClick(row->header(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.grabs(); }, 5000));
    // Unlike close(), hide() is not refused under the typing hold, so the count goes from 1 to 2
    // in the middle of the typing.
    window.hide();
    EXPECT_EQ(hidden, 2);
    EXPECT_FALSE(row->editorOpen());
    // Runs whatever the hiding left posted, so that the window is shown again from a settled
    // state.
    QCoreApplication::processEvents();
    window.show();
    EXPECT_TRUE(window.grabs());
    EXPECT_FALSE(row->field()->isVisibleTo(&window));
}

// While a save waits for the keyring, the window that stayed open for the
// typing stays open, takes no grab and lets the keyring's window above it:
// the same window, neither shown again nor raised.
TEST(TrayItem, WhileTheKeyringIsAskedThePanelStaysOpenBeneathOtherWindows) {
    PanelTestApp::ensure();
    ShownPopup popup;
    auto& window = popup.window;
    window.setHold(PanelHold::typing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.grabs(); }, 5000));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Kept for the comparison below: a widget whose native window is made again gets a new id.
    const WId typing = window.winId();

    window.setHold(PanelHold::waiting);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !window.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }, 5000));
    // The wait above reads the widget's own record of its flags. This reads the QWindow behind it,
    // so a change that got no further than the widget fails here.
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.grabs());
    EXPECT_EQ(window.winId(), typing) << "the same window, not made again";
    EXPECT_TRUE(window.isVisible());

    window.setHold(PanelHold::glance);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.grabs(); }, 5000)) << "a popup again once the save lands";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(popup.hidden, 0);
}

TEST(TrayItem, BreathesOnlyWhileViewersWatchAndMotionIsWelcome) {
    struct Case {
        const char* name;
        int viewers;
        bool reduce;
        bool contrast;
        bool breathes;
    };
    const std::vector<Case> cases{
        {"viewers", 2, false, false, true},
        {"viewers, less motion", 2, true, false, false},
        {"viewers, more contrast", 2, false, true, false},
        {"no one watching", 0, false, false, false},
    };
    for (const Case& c : cases) {
        Tray t(PanelStates::sharing(c.viewers));
        t.settings->reduce = c.reduce;
        t.settings->contrast = c.contrast;
        // The settings changed after the item was built, so it has to look at them again. Of the
        // four cases just the first breathes: people are watching and neither setting is on.
        t.item->updateIcon();
        EXPECT_EQ(t.item->breathing(), c.breathes) << c.name;
        // Full strength even in the case that breathes, as the clock has not moved and no wake has
        // come.
        EXPECT_EQ(t.item->iconAlpha(), 1.0) << c.name;
    }
}

TEST(TrayItem, TheLastViewerLeavingStopsABreathAtOnce) {
    Tray t(PanelStates::sharing(1));
    // Has to end the test on failure: without a breath the alpha would stay at 1.0 and the loop
    // below would not finish.
    ASSERT_TRUE(t.item->breathing());
    while (t.item->iconAlpha() > 0.8)
        t.wake();
    EXPECT_GT(t.item->iconAlpha(), 0.55);

    t.state->setViewerCount(0);
    t.item->updateIcon();
    EXPECT_FALSE(t.item->breathing());
    EXPECT_EQ(t.item->iconAlpha(), 1.0);
    EXPECT_EQ(t.item->symbol().label, "Sharing this computer\u2019s screen, no one connected");
}

QColor ink(const QImage& picture);

// Woken as the breath asks, the item hands the tray another picture at
// every wake and never the same one twice in a row; each frame is drawn
// once (the tray gets the very icon again the next breath), and a wake
// that comes before the next frame is due hands it nothing.
TEST(TrayItem, BreathesInAFewFramesDrawnOnceEach) {
    Tray t(PanelStates::sharing(3));
    // Maps each alpha to the cache key of the first picture seen at it. It starts with the
    // full-strength icon, so the return to 1.0 at the end of a breath is compared too.
    std::map<double, qint64> iconOf{{t.item->iconAlpha(), t.item->trayIcon().cacheKey()}};
    const double start = *t.now;
    double lowest = 1.0;
    // Two breaths: three frames down and three up each.
    for (int wake = 0; wake < 12; ++wake) {
        const qint64 before = t.item->trayIcon().cacheKey();
        t.wake();
        const qint64 after = t.item->trayIcon().cacheKey();
        EXPECT_NE(after, before) << "a wake at " << *t.now - start << " s";
        // emplace() leaves an existing entry alone, so a frame drawn a second time shows up as a
        // different key. The alpha is matched exactly: the frames on the way up must give the same
        // doubles as those on the way down.
        const auto [drawn, first] = iconOf.emplace(t.item->iconAlpha(), after);
        EXPECT_EQ(drawn->second, after) << "drawn anew at " << t.item->iconAlpha();
        if (t.item->iconAlpha() <= lowest) {
            lowest = t.item->iconAlpha();
            EXPECT_LT(ink(t.item->iconPicture()).alpha(), 255) << "the picture the tray gets fades too";
        }
        t.item->breatheStep();
        EXPECT_EQ(t.item->trayIcon().cacheKey(), after) << "nothing new is due yet";
    }
    EXPECT_DOUBLE_EQ(lowest, StatusSymbol::breatheLowAlpha);
    // A breath goes from 1.0 over two steps to the lowest alpha, and over the same two back to
    // 1.0: six wakes, but four different alphas and so four pictures.
    EXPECT_EQ(iconOf.size(), 4u) << "the frames of a breath";
    EXPECT_LT(*t.now - start, 2 * 2 * StatusSymbol::breatheInterval) << "two breaths";
    EXPECT_DOUBLE_EQ(t.item->iconAlpha(), 1.0);
    EXPECT_EQ(ink(t.item->iconPicture()).alpha(), 255);
}

TEST(TrayItem, DrawsNoBreathThatNoTrayShows) {
    Tray t(PanelStates::sharing(2));
    ASSERT_TRUE(t.item->breathing());
    *t.trayShown = false;
    const qint64 drawn = t.item->trayIcon().cacheKey();
    // The item was breathing when the tray went, and this wake is where it finds out. Its wait
    // then becomes the long one, by which the next wake() moves the clock.
    t.wake();
    EXPECT_TRUE(t.item->breathing()) << "it breathes for a tray that may come";
    EXPECT_EQ(t.item->breathWaitMilliseconds(), TrayItem::absentTrayLookMilliseconds)
        << "it looks for a tray seldom";
    EXPECT_EQ(t.item->iconAlpha(), 1.0);
    t.wake();
    EXPECT_EQ(t.item->trayIcon().cacheKey(), drawn) << "not drawn again";

    // A tray comes: the next look begins a breath, which goes down, drawn.
    *t.trayShown = true;
    // Two wakes are needed: the first finds the tray and returns to short waits, the second draws
    // the first weaker frame.
    t.wake();
    EXPECT_LT(t.item->breathWaitMilliseconds(), 1000);
    t.wake();
    EXPECT_LT(t.item->iconAlpha(), 1.0);
    EXPECT_NE(t.item->trayIcon().cacheKey(), drawn);

    // The tray goes mid-breath: the breath ends at full strength, for a
    // tray that comes later, and the next one does not begin.
    *t.trayShown = false;
    // Wakes the item through the rest of the breath until it looks for a tray seldom again. A
    // breath cut off halfway would leave a pale icon, which the two checks after the loop catch.
    while (t.item->breathWaitMilliseconds() != TrayItem::absentTrayLookMilliseconds)
        t.wake();
    EXPECT_EQ(t.item->iconAlpha(), 1.0);
    EXPECT_EQ(ink(t.item->iconPicture()).alpha(), 255);
    const qint64 restored = t.item->trayIcon().cacheKey();
    t.wake();
    EXPECT_EQ(t.item->trayIcon().cacheKey(), restored);
}

// The colour of the most opaque pixel of the picture.
QColor ink(const QImage& picture) {
    // Starts at alpha 0, so an empty or wholly transparent picture gives transparent. Just a
    // greater alpha replaces it, so among equally opaque pixels the first in row order wins.
    QColor most(Qt::transparent);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).alpha() > most.alpha()) most = picture.pixelColor(x, y);
    return most;
}

TEST(TrayItem, SymbolsStandOutFromDarkAndLightTraysAsTheReferencePictures) {
    // Factories rather than states, because each Tray takes its state over and the row is drawn
    // once for each background.
    const std::vector<std::function<std::unique_ptr<ServerState>()>> states{
        PanelStates::off, [] { return PanelStates::sharing(0); }, [] { return PanelStates::sharing(2); },
        PanelStates::attention};
    struct Case {
        const char* name;
        QColor background;
    };
    for (const Case& c : {Case{"tray-symbols-dark", QColor(0x20, 0x20, 0x20)},
                          Case{"tray-symbols-light", QColor(0xf0, 0xf0, 0xf0)}}) {
        constexpr int size = 44;
        QImage strip(size * static_cast<int>(states.size()), size, QImage::Format_ARGB32_Premultiplied);
        strip.fill(c.background);
        QPainter painter(&strip);
        int x = 0;
        for (const auto& make : states) {
            Tray t(make(), size, c.background);
            // With two viewers the icon would breathe; less motion keeps the picture steady for
            // the comparison.
            t.settings->reduce = true;
            t.item->updateIcon();
            const QImage symbol = t.item->iconPicture();
            // The symbols in the tray's own colour; red and orange stand out on either.
            if (t.item->symbol().tone == Tone::primary) {
                // On the dark background, lightness 32, the ink has to be above 182; on the light
                // one, 240, it has to be below 90. No single colour passes both, so the symbol has
                // to follow the background.
                EXPECT_GT(std::abs(ink(symbol).lightness() - c.background.lightness()), 150)
                    << c.name << ": " << t.item->symbol().label;
            }
            painter.drawImage(x, 0, symbol);
            x += size;
        }
        // The painter has to let go of the strip before the picture is read.
        painter.end();
        EXPECT_EQ(PanelTestApp::compareWithReference(strip, c.name), "");
    }
}

TEST(TrayItem, TheTrayGetsTheSymbolDrawnAtEverySize) {
    Tray t(PanelStates::off());
    // The Tray is built for 22 pixels, yet its icon has to offer all the sizes below.
    const QList<QSize> sizes = t.item->trayIcon().availableSizes();
    for (const int pixels : {16, 22, 24, 32, 44, 48, 64})
        EXPECT_TRUE(sizes.contains(QSize(pixels, pixels))) << pixels;
}

} // namespace
