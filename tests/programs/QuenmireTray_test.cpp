// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TestWindow.h"
#include "TrayProgram.h"

#include "LibVNCViewer.h"
#include "ScreenPainter.h"
#include "SessionManager.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

namespace ProgramTests {

namespace {

using LinuxTests::XvfbDisplay;
using quenmire::rfb::FrameBuffer;

// Whether `picture` shows `part` at (x, y).
bool showsAt(const Picture& picture, int x, int y, const FrameBuffer& part) {
    if (picture.width < x + part.width() || picture.height < y + part.height()) return false;
    for (int row = 0; row < part.height(); ++row) {
        for (int column = 0; column < part.width(); ++column) {
            const auto* want = &part.rgba()[std::size_t((row * part.width() + column) * 4)];
            const auto* got = &picture.rgb[std::size_t(((y + row) * picture.width + x + column) * 3)];
            if (want[0] != got[0] || want[1] != got[1] || want[2] != got[2]) return false;
        }
    }
    return true;
}

TEST_F(TrayProgram, APersonsLaunchWithoutATrayShowsThePanelAsAWindow) {
    auto tray = startTray();
    ASSERT_TRUE(waitForPanel(true)) << "with no tray host on the desktop, the panel is all a person sees\n"
                                    << tray->log();
    const auto panel = panelWindow();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->iconName, "Screen sharing is off") << "its icon text stands for the tray item's label";
    EXPECT_GE(panel->iconSize.first, 16) << "the window carries the application's icon";
    EXPECT_EQ(panel->iconSize.first, panel->iconSize.second);
    expectEndsInOrder(*tray);
}

TEST_F(TrayProgram, WithoutAnXDisplayToShowOnItSaysSoAndEndsWithStatus1) {
    const std::string nothing = ':' + std::to_string(LinuxTests::unusedDisplayNumber());
    struct Case {
        const char* name;
        ServerProcess::Variables variables;
        std::string why;
        // Xlib says a word of its own about a cookie it was refused.
        bool alone = true;
    };
    const std::vector<Case> cases{
        {"no DISPLAY", {}, "DISPLAY is not set"},
        {"an empty DISPLAY", {{"DISPLAY", ""}}, "DISPLAY is not set"},
        {"a Wayland session without DISPLAY",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         "DISPLAY is not set in this Wayland session (WAYLAND_DISPLAY), and the tray needs an X11 session or "
         "Xwayland"},
        {"nothing at DISPLAY",
         {{"DISPLAY", nothing}},
         "nothing is listening at the X display " + nothing + " ("},
        {"a display that turns the cookie down",
         {{"DISPLAY", xvfb.name()}, {"XAUTHORITY", home.path() + "/no-such-authority"}},
         "could not open the X display " + xvfb.name(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess tray(QUENMIRE_TRAY_PATH, {}, home.path(), c.variables);
        EXPECT_EQ(tray.waitForExit(), 1) << tray.log();
        EXPECT_TRUE(tray.logged("quenmire-tray cannot start: no X display to show the tray on -- " + c.why))
            << tray.log();
        EXPECT_FALSE(tray.logged("Qt platform plugin")) << tray.log();
        if (c.alone) {
            EXPECT_EQ(tray.lines().size(), 1u) << tray.log();
        }
    }
}

TEST_F(TrayProgram, ASecondCopyShowsTheFirstCopysPanelAndExits) {
    auto host = startTrayHost();
    auto first = startTray();
    // Set up, and so listening for the other copies, once it looked at the login agent.
    ASSERT_TRUE(first->waitForLine("the login agent at launch: ")) << first->log();
    EXPECT_FALSE(panelShown());

    auto second = startTray();
    EXPECT_EQ(second->waitForExit(), 0) << second->log();
    EXPECT_TRUE(second->logged("launched as the app: showOtherCopyAndExit")) << second->log();
    EXPECT_TRUE(waitForPanel()) << first->log();

    expectEndsInOrder(*first);
}

TEST_F(TrayProgram, TheLoginAgentsCopyTakesOverFromAPersonsCopy) {
    saveSettings({"StartAtLogin=bool:true"});
    auto person = startTray();
    ASSERT_TRUE(person->waitForLine("the login agent at launch: ")) << person->log();

    auto agent = startTray(true);
    ASSERT_TRUE(agent->waitForLine("launched as the login agent: handOver")) << agent->log();
    EXPECT_EQ(person->waitForExit(), 0) << person->log();
    EXPECT_TRUE(person->logged("handing over to the login agent")) << person->log();
    EXPECT_TRUE(person->logged("ending (handOver): ")) << person->log();
    EXPECT_TRUE(agent->waitForLine("launched as the login agent: stayOff")) << agent->log();
    EXPECT_EQ(agent->stop(SIGTERM), 0) << agent->log();
}

TEST_F(TrayProgram, SharesTheScreenWithTheSavedPasswordAndEndsOnSigterm) {
    setPassword(thePassword);
    saveSettings({"SharingWanted=bool:true"});
    LinuxTests::ScreenPainter painter(xvfb);
    const FrameBuffer picture = LinuxTests::testPicture(200, 100, true);
    painter.draw(20, 30, picture);

    // In a tray, so that no panel window covers the picture.
    auto host = startTrayHost();
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
    EXPECT_TRUE(tray->logged("password protected")) << tray->log();

    {
        LibVNCViewer viewer(thePassword);
        ASSERT_TRUE(viewer.connected()) << tray->log();
        EXPECT_EQ(viewer.desktopName().rfind("Quenmire Server (", 0), 0u) << viewer.desktopName();
        EXPECT_TRUE(viewer.readUntil([&] { return showsAt(viewer.picture(), 20, 30, picture); }, 20));
    }

    expectEndsInOrder(*tray);
    EXPECT_FALSE(Connection::canConnect(rfbPort)) << "port 5900 is let go";
}

TEST_F(TrayProgram, SharesWithThePasswordSetUpForTheServerWhereTheKeyringKeepsNothing) {
    // The session's bus starts a keyring daemon that answers but has no
    // keyring to keep the item in.
    LinuxTests::PrivateBus keyringBus({LinuxTests::PrivateBus::emptyKeyring(home.path())});
    setPassword(thePassword);
    saveSettings({"SharingWanted=bool:true"});

    auto tray = startTray(false, {{"DBUS_SESSION_BUS_ADDRESS", keyringBus.address()}});
    ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
    EXPECT_TRUE(tray->logged("password protected")) << tray->log();
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/run/keyring")) << "the keyring was asked first";
    {
        LibVNCViewer viewer(thePassword);
        EXPECT_TRUE(viewer.connected()) << tray->log();
    }
    expectEndsInOrder(*tray);
}

TEST_F(TrayProgram, CtrlCAndAClosedTerminalEndTheRunInOrder) {
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto tray = startTray();
        ASSERT_TRUE(tray->waitForLine("the login agent at launch: ")) << tray->log();
        expectEndsInOrder(*tray, signal);

        // The next launch finds the run ended in order: no crash is counted.
        auto next = startTray();
        ASSERT_TRUE(next->waitForLine("the login agent at launch: ")) << next->log();
        EXPECT_FALSE(next->logged("did not end cleanly")) << next->log();
        expectEndsInOrder(*next);
    }
}

TEST_F(TrayProgram, EndsInOrderWhenTheDesktopSessionEnds) {
    SessionManager session;
    auto tray = startTray(false, {{"SESSION_MANAGER", session.address()}});
    ASSERT_TRUE(tray->waitForLine("the login agent at launch: ")) << tray->log();
    ASSERT_TRUE(session.waitForClient(std::chrono::seconds(20))) << tray->log();

    // At logout the session manager tells its clients to die.
    session.endSession();
    EXPECT_EQ(tray->waitForExit(), 0) << tray->log();
    EXPECT_TRUE(tray->logged("ending (terminate): ")) << tray->log();
}

TEST_F(TrayProgram, TheTrayItemOpensAndClosesThePanel) {
    auto host = startTrayHost();
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("the login agent at launch: ")) << tray->log();
    const auto item = waitForWindow("quenmire-tray", 2);
    ASSERT_TRUE(item) << "the tray item never showed in the tray\n"
                      << tray->log() << "\ntray host: " << host->log();
    EXPECT_FALSE(panelShown());

    clickAt(item->first, item->second);
    EXPECT_TRUE(waitForPanel(true)) << "a click on the item opens the panel\n" << tray->log();
    clickAt(item->first, item->second);
    EXPECT_TRUE(waitForPanel(false)) << "a click on the item closes the open panel\n" << tray->log();
    clickAt(item->first, item->second);
    EXPECT_TRUE(waitForPanel(true)) << "a click opens it again\n" << tray->log();
    clickAt(20, 500);
    EXPECT_TRUE(waitForPanel(false)) << "a click elsewhere closes it\n" << tray->log();

    expectEndsInOrder(*tray);
}

TEST_F(TrayProgram, TypingThePasswordLeavesTheRestOfTheDesktopUsable) {
    LinuxTests::TestWindow other(xvfb);
    auto host = startTrayHost();
    auto tray = startTray();
    const auto item = waitForWindow("quenmire-tray", 2);
    ASSERT_TRUE(item) << tray->log();
    clickAt(item->first, item->second);
    ASSERT_TRUE(waitForPanel(true)) << tray->log();
    EXPECT_TRUE(waitForGrabs(AlreadyGrabbed))
        << "the panel opened from the tray holds the pointer and keyboard";

    // No password is saved: the password row is the blue band that opens the editor.
    auto panel = panelWindow();
    ASSERT_TRUE(panel) << tray->log();
    // Drawn a moment after it shows.
    std::optional<std::pair<int, int>> header;
    eventually([&] { return (header = accentBand(*panel)).has_value(); });
    ASSERT_TRUE(header) << "no password row asking for a password in the panel";
    clickAt(header->first, header->second);
    EXPECT_TRUE(waitForGrabs(GrabSuccess))
        << "while the password is typed, a screen locker can take the pointer "
           "and the keyboard\n"
        << tray->log();
    // The popup gives way to a window of another kind, shown a moment after
    // the popup lets go.
    EXPECT_TRUE(waitForPanel(true)) << tray->log();

    // A click on another window reaches it, and leaves the panel open.
    clickAt(20, 400);
    EXPECT_EQ(other.take(2), (std::vector<std::string>{"b+1", "b-1"}));
    EXPECT_TRUE(waitForPanel(true));
    EXPECT_EQ(grabsTried(), (std::pair{GrabSuccess, GrabSuccess}));

    // Escape cancels the typing: the panel is the popup from the tray again.
    pressKey(XK_Escape);
    EXPECT_TRUE(waitForGrabs(AlreadyGrabbed)) << tray->log();
    EXPECT_TRUE(waitForPanel(true));

    expectEndsInOrder(*tray);
}

TEST_F(TrayProgram, TheSymbolStandsOutFromTheTrayBehindIt) {
    struct Case {
        const char* tint;
        bool light;
    };
    for (const Case& c : {Case{"0x202020", true}, Case{"0xf0f0f0", false}}) {
        SCOPED_TRACE(c.tint);
        auto host = startTrayHost(c.tint);
        auto tray = startTray();
        const auto item = waitForWindow("quenmire-tray", 2);
        ASSERT_TRUE(item) << tray->log();
        // Pixels of the symbol "off" around the item's centre, in the tray's
        // contrasting colour once the item has seen the tray.
        auto inked = [&] {
            auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
            return connection->use([&](Display* display) {
                XImage* image = XGetImage(display, DefaultRootWindow(display), item->first - 11,
                                          item->second - 11, 22, 22, AllPlanes, ZPixmap);
                int count = 0;
                for (int y = 0; image && y < 22; ++y) {
                    for (int x = 0; x < 22; ++x) {
                        const unsigned long pixel = XGetPixel(image, x, y);
                        const int grey =
                            int(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
                        if (c.light ? grey > 200 : grey < 60) ++count;
                    }
                }
                if (image) XDestroyImage(image);
                return count;
            });
        };
        EXPECT_TRUE(eventually([&] { return inked() > 20; }))
            << "the symbol does not stand out from a tray of " << c.tint << "\n"
            << tray->log();
        expectEndsInOrder(*tray);
    }
}

// How many pixels of the picture, inside the rectangle, are the panel's red.
int redPixels(const Picture& picture, int x, int y, int width, int height) {
    int red = 0;
    for (int row = std::max(0, y); row < std::min(picture.height, y + height); ++row) {
        for (int column = std::max(0, x); column < std::min(picture.width, x + width); ++column) {
            const auto* p = &picture.rgb[std::size_t((row * picture.width + column) * 3)];
            if (p[0] > 200 && p[1] < 110 && p[2] < 100) ++red;
        }
    }
    return red;
}

TEST_F(TrayProgram, ThePanelShowsTheViewerWhoIsWatching) {
    setPassword(thePassword);
    saveSettings({"SharingWanted=bool:true"});
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
    LibVNCViewer viewer(thePassword);
    ASSERT_TRUE(viewer.connected()) << tray->log();

    // Where no tray is offered, the panel shows from the launch on.
    ASSERT_TRUE(waitForPanel()) << tray->log();

    // The panel's state, as the window that stands for the tray item words it.
    std::optional<PanelWindow> panel;
    eventually(
        [&] { return (panel = panelWindow()) && panel->iconName == "1 person is viewing your screen"; });
    ASSERT_TRUE(panel) << tray->log();
    EXPECT_EQ(panel->iconName, "1 person is viewing your screen") << tray->log();

    // The panel as the viewer sees it: its main card, the top 90 points,
    // shows the share in red (the card's tint, its symbol, its title and
    // the viewer's dot), which it does only while sharing.
    const bool red = viewer.readUntil(
        [&] { return redPixels(viewer.picture(), panel->x, panel->y, panel->width, 90) > 400; }, 20);
    if (!red) keepPicture(viewer.picture(), "tray-panel-seen-by-the-viewer.ppm");
    EXPECT_TRUE(red) << "the panel at " << panel->x << "," << panel->y << " shows no red card; the viewer's "
                     << "picture is in tray-panel-seen-by-the-viewer.ppm";

    expectEndsInOrder(*tray);
}

} // namespace

} // namespace ProgramTests
