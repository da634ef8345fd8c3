// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TestWindow.h"
#include "TrayProgram.h"

#include "LibVNCViewer.h"
#include "ScreenPainter.h"
#include "SessionManager.h"

#include "rfb/FramePixel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

namespace ProgramTests {

namespace {

using LinuxTests::XvfbDisplay;
using quenmire::rfb::FrameBuffer;
namespace FramePixel = quenmire::rfb::FramePixel;

// Whether `picture` shows `part` at (x, y).
bool showsAt(const Picture& picture, int x, int y, const FrameBuffer& part) {
    if (picture.width < x + part.width() || picture.height < y + part.height()) return false;
    for (int row = 0; row < part.height(); ++row) {
        for (int column = 0; column < part.width(); ++column) {
            const std::uint32_t want = FramePixel::read(
                &part.bytes()[std::size_t((row * part.width() + column)) * FramePixel::size]);
            const auto* got = &picture.rgb[std::size_t(((y + row) * picture.width + x + column) * 3)];
            if (FramePixel::red(want) != got[0] || FramePixel::green(want) != got[1] ||
                FramePixel::blue(want) != got[2])
                return false;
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
         "the X display " + xvfb.name() +
             " refused the connection (the X server refused the connection: "
             "Authorization required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess tray(QUENMIRE_TRAY_PATH, {}, home.path(), c.variables);
        EXPECT_EQ(tray.waitForExit(), 1) << tray.log();
        EXPECT_TRUE(tray.logged("quenmire-tray cannot start: no X display to show the tray on -- " + c.why))
            << tray.log();
        EXPECT_FALSE(tray.logged("Qt platform plugin")) << tray.log();
        // Its own sentence alone: not Xlib's word about a refused cookie.
        EXPECT_EQ(tray.lines().size(), 1u) << tray.log();
    }
}

TEST_F(TrayProgram, ASecondCopyShowsTheFirstCopysPanelAndExits) {
    auto host = startTrayHost();
    auto first = startTray();
    // Set up, and so listening for the other copies, once it looked at the start-at-login entry.
    ASSERT_TRUE(first->waitForLine("the start-at-login entry at launch: ")) << first->log();
    EXPECT_FALSE(panelShown());

    auto second = startTray();
    EXPECT_EQ(second->waitForExit(), 0) << second->log();
    EXPECT_TRUE(second->logged("launched as the app: showOtherCopyAndExit")) << second->log();
    EXPECT_TRUE(waitForPanel()) << first->log();

    expectEndsInOrder(*first);
}

TEST_F(TrayProgram, TheStartAtLoginCopyTakesOverFromAPersonsCopy) {
    saveSettings({"StartAtLogin=bool:true"});
    auto person = startTray();
    ASSERT_TRUE(person->waitForLine("the start-at-login entry at launch: ")) << person->log();

    auto agent = startTray(true);
    ASSERT_TRUE(agent->waitForLine("launched as the start-at-login copy: handOver")) << agent->log();
    EXPECT_EQ(person->waitForExit(), 0) << person->log();
    EXPECT_TRUE(person->logged("handing over to the start-at-login copy")) << person->log();
    EXPECT_TRUE(person->logged("ending (handOver): ")) << person->log();
    EXPECT_TRUE(agent->waitForLine("launched as the start-at-login copy: stayOff")) << agent->log();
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

TEST_F(TrayProgram, TellsAViewerFromOutsideTheLocalNetworkWhichSettingLetsItIn) {
    // An address outside every local block, on the loopback interface of
    // the test's own network namespace, for the viewer to come from.
    const std::string outside = "203.0.113.5";
    const auto added = TestSupport::runShell("ip addr add " + outside + "/32 dev lo");
    ASSERT_EQ(added.status, 0) << added.output;
    const std::string howToAllow =
        "add the line AllowAnyAddress=bool:true to quenmire-tray's settings file, quenmire/settings in the "
        "XDG config folder ($XDG_CONFIG_HOME, else ~/.config), then share again";
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        bool admitted;
    };
    const Case cases[] = {
        {"the local network alone", {"SharingWanted=bool:true"}, false},
        {"any address", {"SharingWanted=bool:true", "AllowAnyAddress=bool:true"}, true},
    };
    setPassword(thePassword);
    auto host = startTrayHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saveSettings(c.settings);
        auto tray = startTray();
        ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
        Connection connection(rfbPort, 30, outside);
        const RFBLogin login = RFBLogin::over(connection, thePassword);
        if (c.admitted) {
            EXPECT_EQ(login.result, RFBLogin::Result::accepted) << login.reason;
            EXPECT_TRUE(tray->logged("connections from outside the local network are allowed (the "
                                     "AllowAnyAddress setting of quenmire-tray's settings file is on): any "
                                     "address that reaches this computer may try the password, and sessions "
                                     "are not encrypted"))
                << tray->log();
        } else {
            EXPECT_EQ(login.result, RFBLogin::Result::refused);
            EXPECT_EQ(login.reason,
                      "Quenmire Server takes connections only from its local network, and this "
                      "one came from outside it. LAN only, not encrypted. To reach it from "
                      "elsewhere, use a VPN or an SSH tunnel. To let other addresses in, someone "
                      "at the computer can " +
                          howToAllow + ".");
            EXPECT_TRUE(tray->waitForLine("refused a connection from " + outside +
                                          " before any password: it is not from the local network. To let "
                                          "other addresses in, " +
                                          howToAllow))
                << tray->log();
        }
        expectEndsInOrder(*tray);
    }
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
        ASSERT_TRUE(tray->waitForLine("the start-at-login entry at launch: ")) << tray->log();
        expectEndsInOrder(*tray, signal);

        // The next launch finds the run ended in order: no crash is counted.
        auto next = startTray();
        ASSERT_TRUE(next->waitForLine("the start-at-login entry at launch: ")) << next->log();
        EXPECT_FALSE(next->logged("did not end cleanly")) << next->log();
        expectEndsInOrder(*next);
    }
}

TEST_F(TrayProgram, EndsInOrderWhenTheDesktopSessionEnds) {
    SessionManager session;
    auto tray = startTray(false, {{"SESSION_MANAGER", session.address()}});
    ASSERT_TRUE(tray->waitForLine("the start-at-login entry at launch: ")) << tray->log();
    ASSERT_TRUE(session.waitForClient(std::chrono::seconds(20))) << tray->log();

    // At logout the session manager tells its clients to die.
    session.endSession();
    EXPECT_EQ(tray->waitForExit(), 0) << tray->log();
    EXPECT_TRUE(tray->logged("ending (terminate): ")) << tray->log();
}

TEST_F(TrayProgram, TheTrayItemOpensAndClosesThePanel) {
    auto host = startTrayHost();
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("the start-at-login entry at launch: ")) << tray->log();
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

// A top-level window shown on the test's display.
struct ShownWindow {
    Window window = 0;
    std::string title;
    // Its class hint's name.
    std::string kind;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // A popup's, which no window manager would place.
    bool overrideRedirect = false;

    bool overlaps(const ShownWindow& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

// The top-level windows shown, from the bottom of the stack up.
std::vector<ShownWindow> shownWindows(const LinuxTests::XvfbDisplay& xvfb) {
    auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
    return connection->use([](Display* display) {
        std::vector<ShownWindow> shown;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
            return shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable)
                continue;
            ShownWindow window{children[i],
                               "",
                               "",
                               attributes.x,
                               attributes.y,
                               attributes.width,
                               attributes.height,
                               attributes.override_redirect != 0};
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name) window.title = name;
            if (name) XFree(name);
            XClassHint hint{nullptr, nullptr};
            if (XGetClassHint(display, children[i], &hint) != 0 && hint.res_name) window.kind = hint.res_name;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            shown.push_back(window);
        }
        if (children) XFree(children);
        return shown;
    });
}

// The colour of the screen at (x, y), as 0xRRGGBB.
unsigned long screenColour(const LinuxTests::XvfbDisplay& xvfb, int x, int y) {
    auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
    return connection->use([&](Display* display) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0UL;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return pixel;
    });
}

// The top-level window that has the keyboard's focus, if any.
Window focusedTopLevel(const LinuxTests::XvfbDisplay& xvfb) {
    auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
    return connection->use([](Display* display) -> Window {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        const Window rootWindow = DefaultRootWindow(display);
        while (focus != 0 && focus != PointerRoot && focus != rootWindow) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) return 0;
            if (children) XFree(children);
            if (parent == rootWindow) return focus;
            focus = parent;
        }
        return 0;
    });
}

// On a fresh desktop the session's bus starts the keyring when first asked,
// with no keyring yet: saving the first password makes the keyring ask for
// a password of its own, in a window of its prompter.
TEST_F(TrayProgram, SavingThePasswordWaitsBeneathTheKeyringsQuestionAndSaysWhereItWent) {
    LinuxTests::PrivateBus keyringBus(
        {LinuxTests::PrivateBus::emptyKeyring(home.path()),
         LinuxTests::PrivateBus::keyringPrompter(home.path(), xvfb.name(), xvfb.authorityFile())});
    auto host = startTrayHost();
    auto tray = startTray(false, {{"DBUS_SESSION_BUS_ADDRESS", keyringBus.address()}});
    const auto item = waitForWindow("quenmire-tray", 2);
    ASSERT_TRUE(item) << tray->log();
    clickAt(item->first, item->second);
    ASSERT_TRUE(waitForPanel(true)) << tray->log();
    auto panel = panelWindow();
    ASSERT_TRUE(panel) << tray->log();
    std::optional<std::pair<int, int>> header;
    eventually([&] { return (header = accentBand(*panel)).has_value(); });
    ASSERT_TRUE(header) << "no password row asking for a password in the panel";
    // The panel's own colour at its top, where it is drawn.
    const std::pair<int, int> top{panel->x + panel->width / 2, panel->y + 3};
    const unsigned long panelColour = screenColour(xvfb, top.first, top.second);
    clickAt(header->first, header->second);
    const auto shown = [&](auto is) -> std::optional<ShownWindow> {
        for (const auto& window : shownWindows(xvfb))
            if (is(window)) return window;
        return std::nullopt;
    };
    const auto isPanel = [](const ShownWindow& w) { return w.title == "Quenmire Server"; };
    // The popup gives way to a window that takes the typing.
    ASSERT_TRUE(eventually([&] {
        const auto window = shown(isPanel);
        return window && !window->overrideRedirect && focusedTopLevel(xvfb) == window->window;
    })) << "the password editor never took the typing\n"
        << tray->log();
    for (KeySym key : {XK_s, XK_e, XK_s, XK_a, XK_m, XK_e, XK_4, XK_2, XK_Return})
        pressKey(key);

    const auto isPrompt = [](const ShownWindow& w) { return w.kind == "gcr-prompter" && w.width > 100; };
    ASSERT_TRUE(eventually([&] { return shown(isPrompt).has_value(); })) << "the keyring asked nothing\n"
                                                                         << tray->log();
    // While the keyring asks, the save is under way, the panel stays open,
    // and the keyring's window is not covered by it.
    EXPECT_TRUE(tray->waitForLine("saving the password")) << tray->log();
    EXPECT_FALSE(tray->logged("the password was saved")) << tray->log();
    ASSERT_TRUE(waitForPanel(true)) << "the panel stays open while the keyring asks\n" << tray->log();
    const auto stack = shownWindows(xvfb);
    const auto panelAt = std::find_if(stack.begin(), stack.end(), isPanel);
    const auto promptAt = std::find_if(stack.begin(), stack.end(), isPrompt);
    ASSERT_NE(panelAt, stack.end());
    ASSERT_NE(promptAt, stack.end());
    EXPECT_TRUE(promptAt > panelAt || !promptAt->overlaps(*panelAt))
        << "the panel covers the keyring's window";

    // The panel beneath says the password is being saved, not that there is
    // none: with the keyring's window moved aside, its part above that
    // window shows no password row asking for a password.
    const ShownWindow question = *promptAt;
    const int screenHeight = 480;
    auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
    connection->use([&](Display* display) {
        XMoveWindow(display, question.window, 0, screenHeight - question.height);
        XSync(display, False);
        return 0;
    });
    ASSERT_TRUE(eventually([&] {
        const auto moved = shown(isPrompt);
        return moved && moved->y == screenHeight - question.height;
    }));
    panel = panelWindow();
    ASSERT_TRUE(panel);
    auto uncovered = *panel;
    uncovered.height = std::min(panel->height, screenHeight - question.height - panel->y);
    ASSERT_LT(header->second, uncovered.y + uncovered.height) << "the password row is still covered";
    EXPECT_TRUE(eventually([&] { return screenColour(xvfb, top.first, top.second) == panelColour; }))
        << "the panel was not drawn again where it was uncovered";
    EXPECT_FALSE(accentBand(uncovered)) << "the panel asks for a password as if none were being saved";

    // The person answers the keyring (its window has the focus, as a window
    // manager gives a new dialog): a password for the new keyring, twice.
    connection->use([&](Display* display) {
        XSetInputFocus(display, question.window, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        return 0;
    });
    for (KeySym key : {XK_k, XK_e, XK_y, XK_r, XK_i, XK_n, XK_g, XK_4, XK_2, XK_Tab,
                       XK_k, XK_e, XK_y, XK_r, XK_i, XK_n, XK_g, XK_4, XK_2, XK_Return})
        pressKey(key);
    ASSERT_TRUE(tray->waitForLine("the password was saved: keyring")) << tray->log();
    EXPECT_TRUE(eventually([&] { return !shown(isPrompt).has_value(); }));

    const auto kept = TestSupport::runShell("DBUS_SESSION_BUS_ADDRESS='" + keyringBus.address() +
                                            "' secret-tool lookup service com.quenmirelabs.viewer.server "
                                            "account screen-sharing 2>&1");
    EXPECT_EQ(kept.output, "sesame42");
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

// A person's work elsewhere on the screen: a small window in the bottom
// right corner, clear of the panel, that takes the keyboard focus back once
// the panel's window has taken it, as a person turns back to their work.
class WorkElsewhere {
  public:
    explicit WorkElsewhere(const XvfbDisplay& xvfb)
        : connection_(quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority())) {
        connection_->use([&](Display* display) {
            const int screen = DefaultScreen(display);
            window_ =
                XCreateSimpleWindow(display, DefaultRootWindow(display), DisplayWidth(display, screen) - 20,
                                    DisplayHeight(display, screen) - 20, 20, 20, 0, 0, 0);
            XMapWindow(display, window_);
            XSync(display, False);
            return 0;
        });
    }

    // Takes the focus if another window has it; false while none has.
    bool takeFocusFromAnother() {
        return connection_->use([&](Display* display) {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            if (focus == None || focus == PointerRoot || focus == window_) return false;
            XSetInputFocus(display, window_, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            return true;
        });
    }

  private:
    std::shared_ptr<quenmire::x11::X11Connection> connection_;
    Window window_ = None;
};

TEST_F(TrayProgram, APanelLeftOpenStandsStillOnceItHasToldOfTheViewer) {
    setPassword(thePassword);
    saveSettings({"SharingWanted=bool:true"});
    WorkElsewhere work(xvfb);
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
    ASSERT_TRUE(waitForPanel()) << tray->log();
    ASSERT_TRUE(eventually([&] { return work.takeFocusFromAnother(); }))
        << "the panel opened as the active window\n"
        << tray->log();

    LibVNCViewer viewer(thePassword);
    ASSERT_TRUE(viewer.connected()) << tray->log();
    ASSERT_TRUE(viewer.nextUpdate()) << tray->log();

    // While it moves, the pulse changes the panel many times a swing; a
    // screen that stands still for two swings and more has a panel at
    // rest, which then draws nothing until something changes. A pulse
    // that never rests keeps the screen moving until the deadline.
    using Clock = std::chrono::steady_clock;
    const auto stillFor = std::chrono::seconds(3);
    int seen = viewer.updates();
    auto lastChange = Clock::now();
    const bool still = viewer.readUntil(
        [&] {
            if (viewer.updates() != seen) {
                seen = viewer.updates();
                lastChange = Clock::now();
            }
            return Clock::now() - lastChange >= stillFor;
        },
        60);
    EXPECT_TRUE(still) << "the panel left open kept the viewer's screen moving: " << viewer.updates()
                       << " updates\n"
                       << tray->log();
    EXPECT_GT(viewer.updates(), 1) << "the panel told of the viewer's coming by its motion";

    expectEndsInOrder(*tray);
}

} // namespace

} // namespace ProgramTests
