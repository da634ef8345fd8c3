// The project's headers before Xlib's, whose macros (CursorShape, None)
// they would meet; Google Test before both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "linux/X11CaptureKit.h"
#include "linux/X11Clipboard.h"
#include "linux/X11Connection.h"
#include "linux/X11EventPoster.h"
#include "linux/X11HostKeys.h"
#include "linux/X11Pasteboard.h"
#include "linux/X11ScreenCapture.h"
#include "linux/XTestInput.h"
#include "linux/XTestPoster.h"
#include "mac-host/MacKeyboardLayouts.h"
#include "mac-host/MacServerHost.h"

#include "ScreenPainter.h"
#include "ScriptedPower.h"
#include "VNCViewer.h"
#include "XvfbDisplay.h"

#include "TestWindow.h"

#include <X11/cursorfont.h>

namespace {

using namespace RemoteFramebufferServer;
using LinuxTests::ScreenPainter;
using LinuxTests::TestWindow;
using LinuxTests::XvfbDisplay;
using TestSupport::eventually;
using testing::ElementsAre;

// The main screen's platform kits over one X display.
struct X11Kits {
    explicit X11Kits(const XvfbDisplay& xvfb) {
        auto connection = X11Connection::open(xvfb.name(), xvfb.authority());
        xtest = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(connection));
        kits.capture = std::make_shared<X11CaptureKit>(X11ScreenCapture::open(xvfb.name(), xvfb.authority()));
        kits.poster = std::make_shared<X11EventPoster>(connection, xtest);
        kits.layout = MacKeyboardLayouts::make(std::make_shared<X11InputSources>(connection));
        kits.pasteboard = std::make_shared<X11Pasteboard>(std::make_shared<X11Clipboard>(connection));
    }
    ~X11Kits() { xtest->close(); }

    std::shared_ptr<XTestInput> xtest;
    MainScreenKits kits;
};

// What a capture of the display with the pointer drawn in shows, read by a
// capture of the test's own.
FrameBuffer screenWithPointer(const XvfbDisplay& xvfb, int pointerX, int pointerY) {
    auto reference = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    reference->start();
    EXPECT_TRUE(eventually([&] { return reference->cursorShape().has_value(); }));
    const auto bgra = bgraWithPointer(reference->snapshot(), reference->cursorShape(), pointerX, pointerY);
    reference->stop();
    FrameBuffer::Bytes rgba(bgra.size());
    for (std::size_t at = 0; at + 3 < bgra.size(); at += 4) {
        rgba[at] = bgra[at + 2];
        rgba[at + 1] = bgra[at + 1];
        rgba[at + 2] = bgra[at];
        rgba[at + 3] = 255;
    }
    return FrameBuffer(reference->width(), reference->height(), std::move(rgba));
}

TEST(MacServerHostX11, SharesTheDisplayWithItsPointerAndTakesKeys) {
    XvfbDisplay xvfb;
    ScreenPainter painter(xvfb);
    painter.draw(0, 0, LinuxTests::testPicture(640, 480, true));
    painter.setCursor(XC_crosshair);
    X11Connection::open(xvfb.name(), xvfb.authority())->use([](Display* display) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 20, 20);
        XSync(display, False);
    });
    const FrameBuffer expected = screenWithPointer(xvfb, 20, 20);

    X11Kits kits(xvfb);
    MacServerHost::Settings settings;
    settings.serviceName = "Quenmire Server (x11 test)";
    settings.port = 0;
    settings.advertise = false;
    settings.fileTransferPort = 0;
    settings.throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);
    auto host = MacServerHost::make(
        std::move(settings), std::make_shared<SharingParts>(std::make_shared<TestSupport::ScriptedPower>(), kits.kits));
    auto logs = std::make_shared<TestSupport::Lines>();
    host->onLog = [logs](const std::string& line) { logs->add(line); };
    host->setPassword("secret");
    host->start(MacServerHost::Screen::main());
    ASSERT_TRUE(host->boundPort());

    TestSupport::VNCViewer viewer(*host->boundPort(), "secret");
    ASSERT_TRUE(viewer.connect());
    EXPECT_EQ(viewer.desktopName(), "Quenmire Server (x11 test)");
    EXPECT_TRUE(viewer.request(false));
    EXPECT_TRUE(viewer.serveUntil([&] { return viewer.shows(expected); }));
    // The pointer is in the picture.
    EXPECT_FALSE(viewer.shows(LinuxTests::testPicture(640, 480, true)));

    TestWindow window(xvfb);
    for (std::uint32_t keysym : {std::uint32_t{'q'}, std::uint32_t{'!'}, std::uint32_t{0xFF0D}}) {
        viewer.key(keysym, true);
        viewer.key(keysym, false);
    }
    EXPECT_THAT(window.take(3), ElementsAre("q", "exclam", "Return"));

    host->stop();
    EXPECT_TRUE(viewer.seesTheEnd());
    EXPECT_TRUE(logs->has("password protected"));
    EXPECT_TRUE(logs->has("stopped sharing"));
}

} // namespace
