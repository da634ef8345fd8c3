// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TrayProgram.h"

#include "LibVNCViewer.h"
#include "ScreenPainter.h"
#include "SessionManager.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace ProgramTests {

namespace {

using RemoteFramebufferServer::FrameBuffer;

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

TEST_F(TrayProgram, ASecondCopyShowsTheFirstCopysPanelAndExits) {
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
    // A tray host of Debian's on the test's display.
    ServerProcess host("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                            "100", "--height", "24"},
                       home.path(), {{"DISPLAY", xvfb.name()}, {"XAUTHORITY", xvfb.authorityFile()}});
    ASSERT_TRUE(waitForWindow("panel", 1)) << "the tray host never showed\n" << host.log();
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("the login agent at launch: ")) << tray->log();
    const auto item = waitForWindow("quenmire-tray", 2);
    ASSERT_TRUE(item) << "the tray item never showed in the tray\n" << tray->log() << "\ntray host: " << host.log();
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

    // Where no tray is offered, a second copy is the way to the panel.
    auto second = startTray();
    EXPECT_EQ(second->waitForExit(), 0) << second->log();
    ASSERT_TRUE(waitForPanel()) << tray->log();

    // The panel's state, as the window that stands for the tray item words it.
    std::optional<PanelWindow> panel;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        panel = panelWindow();
        if (panel && panel->iconName == "1 person is viewing your screen") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
