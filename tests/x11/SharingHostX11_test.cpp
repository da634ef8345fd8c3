// The sharing host with its production parts over an Xvfb of the test's
// own, met by a libvncclient viewer: the shared-desktop opener,
// X11ScreenCapture, XTest input and the X11 clipboard, as the tray shares
// through them.

// The project's headers before Xlib's, whose macros (CursorShape, None)
// they would meet; Google Test before both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/CapturedDesktop.h"
#include "desktop/LinuxDesktopSession.h"
#include "desktop/MainScreen.h"
#include "network/LinuxDropFolder.h"
#include "sharing/SharingHost.h"
#include "sharing/SharingParts.h"
#include "system/BusError.h"
#include "system/X11DesktopPlatform.h"

#include "ScreenPainter.h"
#include "ScriptedInhibitor.h"
#include "TemporaryFolder.h"
#include "VNCViewer.h"
#include "XvfbDisplay.h"

#include "TestWindow.h"

// After VNCViewer.h, whose password parameter its password would shadow.
#include "DropRig.h"

#include "rfb/FramePixel.h"
#include "rfb/auth/VNCAuthResponse.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

using namespace quenmire::rfb;
using namespace quenmire::network;
using namespace quenmire::sharing;
using namespace quenmire::desktop;
using namespace quenmire::system;
using namespace quenmire::support;
using LinuxTests::ScreenPainter;
using LinuxTests::TestWindow;
using LinuxTests::XvfbDisplay;
using testing::ElementsAre;
using TestSupport::eventually;

constexpr std::uint32_t shiftL = 0xFFE1, controlL = 0xFFE3, altL = 0xFFE9, isoLeftTab = 0xFE20,
                        deleteKey = 0xFFFF, returnKey = 0xFF0D, capsLock = 0xFFE5;

// The environment of a desktop session on `xvfb`, with `home` as its home.
Environment sessionOn(const XvfbDisplay& xvfb, const std::string& home) {
    return {{"DISPLAY", xvfb.name()},
            {"XAUTHORITY", xvfb.authorityFile()},
            {"HOME", home},
            {"XDG_SESSION_TYPE", "x11"}};
}

// The tray's opener of the desktop that `environment` names, with no
// logind or service manager to ask, so that the test's own display is the
// one found.
HostScreen::Open desktopOpener(const Environment& environment,
                               std::function<void(const std::string& line)> log) {
    X11DesktopPlatform::Buses buses;
    buses.system = []() -> SdBus { throw BusError("no system bus in this test"); };
    buses.user = []() -> SdBus { throw BusError("no user bus in this test"); };
    return MainScreen::opener(
        [environment, log, buses](const std::string& name) {
            return X11DesktopPlatform::make(environment, name, log, buses);
        },
        log);
}

// A host that shares the display `environment` names, with no logind or
// service manager to ask, so that the test's own display is the one found.
// Its home's desktop folder is "Schreibtisch", as on a German desktop, and
// dropped files go where the tray puts them.
struct DesktopHost {
    explicit DesktopHost(const XvfbDisplay& xvfb, Environment extra = {}) {
        std::filesystem::create_directories(home / ".config");
        std::filesystem::create_directories(home / "Schreibtisch");
        home.write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
        Environment environment = sessionOn(xvfb, home.path());
        for (auto& [name, value] : extra)
            environment[name] = value;
        auto parts = std::make_shared<SharingParts>(
            std::make_shared<TestSupport::ScriptedInhibitor>(),
            desktopOpener(environment, [logs = logs](const std::string& line) { logs->add(line); }));
        SharingHost::Settings settings;
        settings.serviceName = "Quenmire Server (x11 test)";
        settings.port = 0;
        settings.advertise = false;
        settings.fileTransferPort = 0;
        settings.chooseDropFolder = [drop = LinuxDropFolder::choose(environment)] { return drop; };
        settings.throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);
        host = SharingHost::make(std::move(settings), std::move(parts));
        host->onLog = [logs = logs](const std::string& line) { logs->add(line); };
    }
    ~DesktopHost() { host->stop(); }

    // Starts, or says why not.
    std::string start() {
        try {
            host->start();
            return "ok";
        } catch (const std::exception& error) {
            return error.what();
        }
    }
    bool sharing() const {
        const auto status = host->currentStatus();
        return status.sharing && host->boundPort().has_value();
    }

    TestSupport::TemporaryFolder home;
    std::shared_ptr<TestSupport::Lines> logs = std::make_shared<TestSupport::Lines>();
    std::shared_ptr<SharingHost> host;
};

void tap(TestSupport::VNCViewer& viewer, const std::vector<std::uint32_t>& held, std::uint32_t keysym) {
    for (std::uint32_t modifier : held)
        viewer.key(modifier, true);
    viewer.key(keysym, true);
    viewer.key(keysym, false);
    for (auto it = std::rbegin(held); it != std::rend(held); ++it)
        viewer.key(*it, false);
}

TEST(SharingHostX11, SharesThePictureWithoutThePointerAndTypesEveryKeysym) {
    XvfbDisplay xvfb;
    ScreenPainter painter(xvfb);
    const FrameBuffer plain = LinuxTests::testPicture(640, 480, true);
    painter.draw(0, 0, plain);

    DesktopHost desktop(xvfb);
    desktop.host->setPassword("secret");
    ASSERT_EQ(desktop.start(), "ok");
    TestSupport::VNCViewer viewer(*desktop.host->boundPort(), "secret");
    viewer.drawsThePointerItself();
    ASSERT_TRUE(viewer.connect());
    EXPECT_EQ(viewer.desktopName(), "Quenmire Server (x11 test)");
    EXPECT_TRUE(viewer.request(false));
    // To a viewer that draws the pointer itself, the pointer travels as the
    // cursor pseudo-encoding, never in the picture.
    EXPECT_TRUE(viewer.serveUntil([&] { return viewer.shows(plain); }));

    TestWindow window(xvfb);
    // Each arrives before the next is sent: characters that no key holds
    // are typed on keys mapped for the moment, which clients must read.
    struct Typed {
        std::vector<std::uint32_t> held;
        std::uint32_t keysym;
        std::string arrives;
    };
    const Typed typed[] = {
        {{}, 0x20AC, "EuroSign"},                     // no key of the US map has it
        {{}, 0x1000436, "U0436"},                     // ж
        {{shiftL}, isoLeftTab, "Shift+ISO_Left_Tab"}, // Shift+Tab, as viewers on X send it
        {{}, isoLeftTab, "Shift+ISO_Left_Tab"},
        {{controlL, shiftL}, 'C', "Shift+Control+C"},
        {{controlL, altL}, deleteKey, ""}, // swallowed, as is Caps Lock, so 'a' stays lower-case
        {{}, capsLock, ""},
        {{}, 'a', "a"},
        {{}, returnKey, "Return"},
    };
    for (const Typed& key : typed) {
        tap(viewer, key.held, key.keysym);
        if (!key.arrives.empty()) {
            EXPECT_THAT(window.takeTyped(1), ElementsAre(key.arrives));
        }
    }

    // A letter held while Shift comes and goes is let go by its other case.
    viewer.key('a', true);
    viewer.key(shiftL, true);
    viewer.key('A', false);
    viewer.key(shiftL, false);
    EXPECT_TRUE(eventually([&] { return window.held().first.empty(); }))
        << testing::PrintToString(window.held());

    desktop.host->stop();
    EXPECT_TRUE(viewer.seesTheEnd());
    EXPECT_TRUE(desktop.logs->has("password protected"));
    EXPECT_TRUE(desktop.logs->has("accepting keyboard and mouse (XTest)"));
    EXPECT_TRUE(desktop.logs->has("stopped sharing"));
}

TEST(SharingHostX11, TypesThroughTheDisplaysOwnKeyboardMap) {
    XvfbDisplay xvfb;
    ASSERT_EQ(xvfb.run({"setxkbmap", "de"}).status, 0);
    DesktopHost desktop(xvfb);
    desktop.host->setPassword("secret");
    ASSERT_EQ(desktop.start(), "ok");
    TestSupport::VNCViewer viewer(*desktop.host->boundPort(), "secret");
    ASSERT_TRUE(viewer.connect());
    TestWindow window(xvfb);
    // Y and Z swap places on a German keyboard; '@' is AltGr+Q there.
    for (std::uint32_t keysym :
         {std::uint32_t{'z'}, std::uint32_t{'y'}, std::uint32_t{'@'}, std::uint32_t{'!'}})
        tap(viewer, {}, keysym);
    EXPECT_THAT(window.take(4), ElementsAre("z", "y", "at", "exclam"));
}

TEST(SharingHostX11, ClipboardTextTravelsBothWaysWhileAnotherClientCopies) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    DesktopHost desktop(xvfb);
    desktop.host->setPassword("secret");
    ASSERT_EQ(desktop.start(), "ok");
    TestSupport::VNCViewer viewer(*desktop.host->boundPort(), "secret");
    ASSERT_TRUE(viewer.connect());
    // As a viewer on screen does, it has read the first picture.
    ASSERT_TRUE(viewer.serveUntil([&] { return viewer.updates() > 0; }));

    int toDesktop = 0, toViewer = 0;
    for (int round = 0; round < 20; ++round) {
        const std::string fromViewer = "from the viewer " + std::to_string(round);
        viewer.sendText(fromViewer);
        tap(viewer, {}, 'k');
        if (eventually([&] {
                const auto pasted = xvfb.run({"xclip", "-o", "-selection", "clipboard"});
                return pasted.status == 0 && pasted.output == fromViewer;
            }))
            ++toDesktop;

        // Another client copies; xclip stays in the background to serve it.
        const std::string copied = "copied on the desktop " + std::to_string(round);
        const auto copy = xvfb.run({"sh", "-c",
                                    "printf '%s' \"$0\" | exec timeout 30 xclip -selection clipboard -i "
                                    ">/dev/null 2>&1",
                                    copied});
        ASSERT_EQ(copy.status, 0) << copy.output;
        if (viewer.serveUntil([&] { return viewer.request(true) && viewer.receivedText() == copied; }))
            ++toViewer;
    }
    EXPECT_EQ(toDesktop, 20);
    EXPECT_EQ(toViewer, 20);
    EXPECT_EQ(window.take(20), std::vector<std::string>(20, "k"));
}

TEST(SharingHostX11, EveryPasswordChangeSharesAFreshPictureUntilTheXServerGoes) {
    XvfbDisplay xvfb;
    ScreenPainter painter(xvfb);
    painter.fill(0, 0, 640, 480, 0x000000);
    DesktopHost desktop(xvfb);
    desktop.host->setPassword("first");
    ASSERT_EQ(desktop.start(), "ok");

    for (int change = 1; change <= 20; ++change) {
        const std::string password = "password " + std::to_string(change);
        desktop.host->setPassword(password);
        ASSERT_TRUE(eventually([&] { return desktop.sharing(); })) << "change " << change;
        // Drawn after the restart: only a capture that runs shows it.
        const std::uint32_t colour = static_cast<std::uint32_t>(change) * 12u << 16 | 0x40;
        painter.fill(100, 100, 50, 50, colour);
        TestSupport::VNCViewer viewer(*desktop.host->boundPort(), password);
        ASSERT_TRUE(viewer.connect()) << "change " << change;
        EXPECT_TRUE(viewer.request(false));
        EXPECT_TRUE(viewer.serveUntil([&] {
            viewer.request(true);
            return viewer.rgb(120, 120) == colour;
        })) << "change "
            << change;
    }

    const auto before = desktop.host->currentStatus();
    xvfb.stop();
    ASSERT_TRUE(eventually([&] { return !desktop.host->currentStatus().sharing; }));
    EXPECT_EQ(desktop.host->currentStatus().failure, SharingHost::Failure::captureStopped());
    EXPECT_GT(desktop.host->currentStatus().sequence, before.sequence);
    // Logged once the share is taken down, after the status.
    EXPECT_TRUE(eventually([&] {
        return desktop.logs->has("stopped sharing: " + SharingHost::Failure::captureStopped().description());
    }));
}

TEST(SharingHostX11, ADroppedFileLandsInTheFolderUserDirsNames) {
    XvfbDisplay xvfb;
    DesktopHost desktop(xvfb);
    desktop.host->setPassword("secret");
    ASSERT_EQ(desktop.start(), "ok");
    ASSERT_TRUE(desktop.host->fileTransferBoundPort());

    TestSupport::DropClient client(*desktop.host->fileTransferBoundPort());
    ASSERT_TRUE(client.greet());
    ASSERT_EQ(client.read(1), std::vector<std::uint8_t>{1}); // a password is asked for
    client.send(quenmire::rfb::VNCAuthResponse::response(client.read(16), "secret"));
    ASSERT_EQ(client.read(1), std::vector<std::uint8_t>{0});
    client.sendHeader("notes.txt", 5);
    ASSERT_EQ(client.readReply(), TestSupport::goAhead);
    client.send(std::string("hallo"));
    ASSERT_TRUE(client.readReply());

    std::ifstream saved(desktop.home / "Schreibtisch/notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "hallo");
}

TEST(SharingHostX11, AWaylandSessionIsNotSharedAndSaysWhy) {
    XvfbDisplay xvfb;
    DesktopHost desktop(xvfb, {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}});
    desktop.host->setPassword("secret");
    const std::string why = LinuxDesktopSession::waylandRefusal;
    EXPECT_EQ(desktop.start(), SharingHost::Failure::screenCaptureUnavailable(why).description());
    EXPECT_EQ(desktop.host->currentStatus().failure, SharingHost::Failure::screenCaptureUnavailable(why));
    const auto lines = desktop.logs->all();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("not sharing this screen: ") && line.find("Wayland") != std::string::npos;
    })) << testing::PrintToString(lines);
}

TEST(MainScreen, StoppingOneAttemptsPiecesLeavesAnothersRunning) {
    XvfbDisplay xvfb;
    ScreenPainter painter(xvfb);
    TestSupport::TemporaryFolder home;
    const auto open = desktopOpener(sessionOn(xvfb, home.path()), [](const std::string&) {});
    const auto first = std::dynamic_pointer_cast<CapturedDesktop>(open("first"));
    const auto second = std::dynamic_pointer_cast<CapturedDesktop>(open("second"));
    ASSERT_TRUE(first && second);
    const auto firstServed = std::get<ServedDesktop>(first->offer());
    const auto secondServed = std::get<ServedDesktop>(second->offer());
    ASSERT_TRUE(firstServed.input && firstServed.clipboard && secondServed.input && secondServed.clipboard);
    auto secondStopped = std::make_shared<std::atomic<int>>(0);
    second->capture()->setOnStopped([secondStopped](std::exception_ptr) { ++*secondStopped; });

    first->capture()->stop();
    painter.fill(0, 0, 50, 50, 0xFF0000);
    EXPECT_TRUE(eventually([&] {
        const FrameBuffer frame = second->capture()->latestFrame();
        const std::uint32_t pixel = quenmire::rfb::FramePixel::read(
            &frame.bytes()[(10 * static_cast<std::size_t>(frame.width()) + 10) *
                           quenmire::rfb::FramePixel::size]);
        return (pixel & quenmire::rfb::FramePixel::colourBits) == 0xFF0000;
    }));
    secondServed.clipboard->setClipboard("still shared");
    EXPECT_TRUE(eventually([&] {
        const auto pasted = xvfb.run({"xclip", "-o", "-selection", "clipboard"});
        return pasted.status == 0 && pasted.output == "still shared";
    }));
    EXPECT_EQ(*secondStopped, 0);
    second->capture()->stop();
}

} // namespace
