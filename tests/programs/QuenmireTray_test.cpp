// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TestWindow.h"
#include "XvfbDisplay.h"

#include "LibVNCViewer.h"
#include "PrivateBus.h"
#include "ProgramFixture.h"
#include "ScreenPainter.h"
#include "SessionManager.h"

#include "linux/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

    std::unique_ptr<ServerProcess> startTray(bool byAgent = false, const ServerProcess::Variables& more = {}) {
        ServerProcess::Variables variables{{"DISPLAY", xvfb.name()},
                                           {"XAUTHORITY", xvfb.authorityFile()},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"XDG_RUNTIME_DIR", home.path() + "/run"},
                                           {"QT_QPA_PLATFORM", "xcb"}};
        if (byAgent) variables["QUENMIRE_SERVER_LAUNCHED_BY"] = "agent";
        for (const auto& [name, value] : more)
            variables[name] = value;
        return std::make_unique<ServerProcess>(QUENMIRE_TRAY_PATH, std::vector<std::string>{}, home.path(),
                                               variables);
    }

    // The shown window titled as the panel: where it lies on the screen and
    // its icon text (which stands for the tray item's label where no tray
    // is offered); none while no such window is shown.
    struct PanelWindow {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::string iconName;
        // The width and height of the first picture of its _NET_WM_ICON.
        std::pair<long, long> iconSize;
    };
    std::optional<PanelWindow> panelWindow() {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([](Display* display) -> std::optional<PanelWindow> {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            std::optional<PanelWindow> found;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
                return found;
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                char* name = nullptr;
                if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && XFetchName(display, children[i], &name) != 0 && name &&
                    std::string(name) == "Quenmire Server") {
                    PanelWindow window{attributes.x, attributes.y, attributes.width, attributes.height, "", {0, 0}};
                    window.iconName = iconName(display, children[i]);
                    window.iconSize = iconSize(display, children[i]);
                    found = window;
                }
                if (name) XFree(name);
            }
            if (children) XFree(children);
            return found;
        });
    }

    bool panelShown() { return panelWindow().has_value(); }

    static std::pair<long, long> iconSize(Display* display, Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::pair<long, long> size{0, 0};
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 2) {
            const auto* numbers = reinterpret_cast<const long*>(data);
            size = {numbers[0], numbers[1]};
        }
        if (data) XFree(data);
        return size;
    }

    // The window's _NET_WM_ICON_NAME (UTF-8), as Qt sets it.
    static std::string iconName(Display* display, Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON_NAME", False), 0, 1024, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return name;
    }

    // The centre on the screen of a viewable window whose class hint's name
    // is `wanted`, at least `least` levels below the root (1: a top-level
    // window; 2: the tray item's window inside a tray host).
    std::optional<std::pair<int, int>> windowCentre(const std::string& wanted, int least) {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([&](Display* display) -> std::optional<std::pair<int, int>> {
            std::function<std::optional<std::pair<int, int>>(Window, int)> search =
                [&](Window window, int depth) -> std::optional<std::pair<int, int>> {
                Window root = 0, parent = 0;
                Window* children = nullptr;
                unsigned count = 0;
                std::optional<std::pair<int, int>> found;
                if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return found;
                for (unsigned i = 0; i < count && !found; ++i) {
                    XWindowAttributes attributes;
                    XClassHint hint{nullptr, nullptr};
                    if (depth + 1 >= least && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable && XGetClassHint(display, children[i], &hint) != 0 &&
                        hint.res_name && std::string(hint.res_name) == wanted) {
                        int x = 0, y = 0;
                        Window child = 0;
                        XTranslateCoordinates(display, children[i], DefaultRootWindow(display),
                                              attributes.width / 2, attributes.height / 2, &x, &y, &child);
                        found = std::pair{x, y};
                    }
                    if (hint.res_name) XFree(hint.res_name);
                    if (hint.res_class) XFree(hint.res_class);
                    if (!found) found = search(children[i], depth + 1);
                }
                if (children) XFree(children);
                return found;
            };
            return search(DefaultRootWindow(display), 0);
        });
    }

    // Asks `done` every 50 ms, for up to 20 seconds, until it says yes.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Waits, for up to 20 seconds, for such a window.
    std::optional<std::pair<int, int>> waitForWindow(const std::string& wanted, int least) {
        std::optional<std::pair<int, int>> centre;
        eventually([&] { return (centre = windowCentre(wanted, least)).has_value(); });
        return centre;
    }

    // A click of the first button at (x, y), as a person's.
    void clickAt(int x, int y) {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        connection->use([&](Display* display) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            return 0;
        });
    }

    // Waits, for up to 20 seconds, until the panel is shown or not.
    bool waitForPanel(bool shown = true) {
        return eventually([&] { return panelShown() == shown; });
    }

    // A tray host of Debian's at the top right of the test's display; with
    // a tint, a tray of that solid colour.
    std::unique_ptr<ServerProcess> startTrayHost(const std::string& tint = "") {
        std::vector<std::string> arguments{"--edge",  "top", "--align", "right", "--widthtype",
                                           "pixel",   "--width", "100",  "--height", "24"};
        if (!tint.empty())
            arguments.insert(arguments.end(), {"--transparent", "true", "--alpha", "0", "--tint", tint});
        auto host = std::make_unique<ServerProcess>(
            "/usr/bin/trayer", arguments, home.path(),
            ServerProcess::Variables{{"DISPLAY", xvfb.name()}, {"XAUTHORITY", xvfb.authorityFile()}});
        EXPECT_TRUE(waitForWindow("panel", 1)) << "the tray host never showed\n" << host->log();
        return host;
    }

    // What another client gets when it tries to take the pointer and then
    // the keyboard (and lets go at once of what it got): GrabSuccess,
    // AlreadyGrabbed, ...
    std::pair<int, int> grabsTried() {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([](Display* display) {
            const Window root = DefaultRootWindow(display);
            const int pointer = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                             None, None, CurrentTime);
            if (pointer == GrabSuccess) XUngrabPointer(display, CurrentTime);
            const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (keyboard == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
            XSync(display, False);
            return std::pair{pointer, keyboard};
        });
    }

    // Waits, for up to 20 seconds, until another client's grabs end so.
    bool waitForGrabs(int both) {
        return eventually([&] { return grabsTried() == std::pair{both, both}; });
    }

    // The middle of the first band of the panel that is mostly the accent
    // colour (the blue of the password row that asks for a password), in
    // screen coordinates.
    std::optional<std::pair<int, int>> accentBand(const PanelWindow& panel) {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([&](Display* display) -> std::optional<std::pair<int, int>> {
            XImage* image = XGetImage(display, DefaultRootWindow(display), panel.x, panel.y,
                                      static_cast<unsigned>(panel.width), static_cast<unsigned>(panel.height),
                                      AllPlanes, ZPixmap);
            if (!image) return std::nullopt;
            int first = -1, last = -1;
            for (int row = 0; row < panel.height && (last < 0 || last == row - 1); ++row) {
                int blue = 0;
                for (int column = 0; column < panel.width; ++column) {
                    const unsigned long pixel = XGetPixel(image, column, row);
                    const int r = int((pixel >> 16) & 0xff), b = int(pixel & 0xff);
                    if (b > 150 && b - r > 80) ++blue;
                }
                if (blue > panel.width / 2) {
                    if (first < 0) first = row;
                    last = row;
                }
            }
            XDestroyImage(image);
            if (first < 0) return std::nullopt;
            return std::pair{panel.x + panel.width / 2, panel.y + (first + last) / 2};
        });
    }

    // Presses and lets go of a key, as a person's.
    void pressKey(KeySym key) {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        connection->use([&](Display* display) {
            const KeyCode code = XKeysymToKeycode(display, key);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XSync(display, False);
            return 0;
        });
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
    ASSERT_TRUE(item) << "the tray item never showed in the tray\n" << tray->log() << "\ntray host: " << host->log();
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
    EXPECT_TRUE(waitForGrabs(AlreadyGrabbed)) << "the panel opened from the tray holds the pointer and keyboard";

    // No password is saved: the password row is the blue band that opens the editor.
    auto panel = panelWindow();
    ASSERT_TRUE(panel) << tray->log();
    // Drawn a moment after it shows.
    std::optional<std::pair<int, int>> header;
    eventually([&] { return (header = accentBand(*panel)).has_value(); });
    ASSERT_TRUE(header) << "no password row asking for a password in the panel";
    clickAt(header->first, header->second);
    EXPECT_TRUE(waitForGrabs(GrabSuccess)) << "while the password is typed, a screen locker can take the pointer "
                                              "and the keyboard\n"
                                           << tray->log();
    EXPECT_TRUE(panelShown());

    // A click on another window reaches it, and leaves the panel open.
    clickAt(20, 400);
    EXPECT_EQ(other.take(2), (std::vector<std::string>{"b+1", "b-1"}));
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(grabsTried(), (std::pair{GrabSuccess, GrabSuccess}));

    // Escape cancels the typing: the panel is the popup from the tray again.
    pressKey(XK_Escape);
    EXPECT_TRUE(waitForGrabs(AlreadyGrabbed)) << tray->log();
    EXPECT_TRUE(panelShown());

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
            auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
            return connection->use([&](Display* display) {
                XImage* image = XGetImage(display, DefaultRootWindow(display), item->first - 11,
                                          item->second - 11, 22, 22, AllPlanes, ZPixmap);
                int count = 0;
                for (int y = 0; image && y < 22; ++y) {
                    for (int x = 0; x < 22; ++x) {
                        const unsigned long pixel = XGetPixel(image, x, y);
                        const int grey = int(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
                        if (c.light ? grey > 200 : grey < 60) ++count;
                    }
                }
                if (image) XDestroyImage(image);
                return count;
            });
        };
        EXPECT_TRUE(eventually([&] { return inked() > 20; })) << "the symbol does not stand out from a tray of " << c.tint << "\n" << tray->log();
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

// Writes the picture as a PPM file, for a look after a failure.
void keepPicture(const Picture& picture, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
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
    eventually([&] { return (panel = panelWindow()) && panel->iconName == "1 person is viewing your screen"; });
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
