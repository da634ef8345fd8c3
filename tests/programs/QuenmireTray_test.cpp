// Google Test and the X fixtures first: Xlib's macros come after them.
#include "XvfbDisplay.h"

#include "LibVNCViewer.h"
#include "PrivateBus.h"
#include "ProgramFixture.h"
#include "ScreenPainter.h"

#include "linux/X11Connection.h"

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

namespace ProgramTests {

namespace {

using LinuxTests::XvfbDisplay;
using RemoteFramebufferServer::FrameBuffer;

// quenmire-tray copies in one home, on a private session bus and an Xvfb of
// the test's own, inside the test's network namespace.
class TrayProgram : public ServerProgram {
  protected:
    XvfbDisplay xvfb;
    LinuxTests::PrivateBus bus;

    void SetUp() override {
        std::filesystem::create_directories(home.path() + "/run");
        std::filesystem::permissions(home.path() + "/run", std::filesystem::perms::owner_all);
    }

    // Stores the settings as "Key=type:value" lines, owner-only.
    void saveSettings(const std::vector<std::string>& lines) {
        const std::string folder = home.path() + "/.config/quenmire";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(home.path() + "/.config", std::filesystem::perms::owner_all);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::ofstream file(folder + "/settings");
        for (const auto& line : lines) file << line << "\n";
        file.close();
        std::filesystem::permissions(folder + "/settings",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    std::unique_ptr<ServerProcess> startTray(bool byAgent = false) {
        ServerProcess::Variables variables{{"DISPLAY", xvfb.name()},
                                           {"XAUTHORITY", xvfb.authorityFile()},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"XDG_RUNTIME_DIR", home.path() + "/run"},
                                           {"QT_QPA_PLATFORM", "xcb"}};
        if (byAgent) variables["QUENMIRE_SERVER_LAUNCHED_BY"] = "agent";
        return std::make_unique<ServerProcess>(QUENMIRE_TRAY_PATH, std::vector<std::string>{}, home.path(),
                                               variables);
    }

    // Whether a window titled as the panel is shown on the display.
    bool panelShown() {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([](Display* display) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            bool shown = false;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return false;
            for (unsigned i = 0; i < count && !shown; ++i) {
                XWindowAttributes attributes;
                char* name = nullptr;
                if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && XFetchName(display, children[i], &name) != 0 && name) {
                    shown = std::string(name) == "Quenmire Server";
                }
                if (name) XFree(name);
            }
            if (children) XFree(children);
            return shown;
        });
    }

    // Waits, for up to 20 seconds, for the panel to show.
    bool waitForPanel() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (panelShown()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static void expectEndsInOrder(ServerProcess& tray, int signal = SIGTERM) {
        EXPECT_EQ(tray.stop(signal), 0) << tray.log();
        EXPECT_TRUE(tray.logged("ending (terminate): ")) << tray.log();
    }
};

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

} // namespace

} // namespace ProgramTests
