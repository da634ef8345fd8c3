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
#include "mac-host/ScreenCaptureSource.h"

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
    // Input, keyboard layout and clipboard share one X connection, while screen capture opens its
    // own.
    explicit X11Kits(const XvfbDisplay& xvfb) {
        auto connection = X11Connection::open(xvfb.name(), xvfb.authority());
        xtest = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(connection));
        kits.capture = std::make_shared<X11CaptureKit>(X11ScreenCapture::open(xvfb.name(), xvfb.authority()));
        kits.poster = std::make_shared<X11EventPoster>(connection, xtest);
        kits.layout = MacKeyboardLayouts::make(std::make_shared<X11InputSources>(connection));
        kits.pasteboard = std::make_shared<X11Pasteboard>(std::make_shared<X11Clipboard>(connection));
    }
    // Runs before the members are destroyed, so the input is closed while the kits that share it
    // still exist.
    ~X11Kits() { xtest->close(); }

    std::shared_ptr<XTestInput> xtest;
    MainScreenKits kits;
};

// What a capture source of the test's own shows of the display once the
// pointer is drawn in, so no longer `plain`.
FrameBuffer screenWithPointer(const XvfbDisplay& xvfb, const FrameBuffer& plain) {
    auto reference = ScreenCaptureSource::make(
        "reference", true, std::make_shared<X11CaptureKit>(X11ScreenCapture::open(xvfb.name(), xvfb.authority())));
    reference->start();
    // Both conditions are needed. Before the first copy the snapshot may differ from plain merely
    // because nothing is in it yet, and a frame copied without the pointer equals plain.
    EXPECT_TRUE(eventually([&] { return reference->stats().framesCopied > 0 && !(reference->snapshot() == plain); }));
    const FrameBuffer shown = reference->snapshot();
    reference->stop();
    return shown;
}

TEST(MacServerHostX11, SharesTheDisplayWithItsPointerAndTakesKeys) {
    XvfbDisplay xvfb;
    ScreenPainter painter(xvfb);
    const FrameBuffer plain = LinuxTests::testPicture(640, 480, true);
    painter.draw(0, 0, plain);
    painter.setCursor(XC_crosshair);
    // The pointer is parked at (20, 20) before the reference is taken, so the reference and the
    // host's capture show it over the same pixels. XSync waits until the server has handled the
    // move; without it the request could still be on its way when the capture starts.
    X11Connection::open(xvfb.name(), xvfb.authority())->use([](Display* display) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 20, 20);
        XSync(display, False);
    });
    const FrameBuffer expected = screenWithPointer(xvfb, plain);

    X11Kits kits(xvfb);
    MacServerHost::Settings settings;
    settings.serviceName = "Quenmire Server (x11 test)";
    // Port 0 lets the system pick a free port, so tests can run side by side; boundPort tells
    // which one it became.
    settings.port = 0;
    settings.advertise = false;
    settings.fileTransferPort = 0;
    settings.throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);
    auto host = MacServerHost::make(
        std::move(settings), std::make_shared<SharingParts>(std::make_shared<TestSupport::ScriptedPower>(), kits.kits));
    auto logs = std::make_shared<TestSupport::Lines>();
    // The callback shares ownership of the log, so a line written late still has somewhere to go.
    host->onLog = [logs](const std::string& line) { logs->add(line); };
    host->setPassword("secret");
    host->start(MacServerHost::Screen::main());
    // Ends the test if the host did not come up, since the port is dereferenced next.
    ASSERT_TRUE(host->boundPort());

    TestSupport::VNCViewer viewer(*host->boundPort(), "secret");
    ASSERT_TRUE(viewer.connect());
    EXPECT_EQ(viewer.desktopName(), "Quenmire Server (x11 test)");
    EXPECT_TRUE(viewer.request(false));
    EXPECT_TRUE(viewer.serveUntil([&] { return viewer.shows(expected); }));
    // Guards the check above: had the pointer been missing from both pictures, they would match
    // and prove nothing.
    EXPECT_FALSE(viewer.shows(plain));

    // Opened after the pictures are compared, because a window would change what the screen shows.
    TestWindow window(xvfb);
    // 0xFF0D is the keysym of Return. An exclamation mark usually needs Shift, which the viewer
    // does not send, so the host has to work out the modifier itself; the window must see "exclam"
    // and not the unshifted key.
    for (std::uint32_t keysym : {std::uint32_t{'q'}, std::uint32_t{'!'}, std::uint32_t{0xFF0D}}) {
        viewer.key(keysym, true);
        viewer.key(keysym, false);
    }
    EXPECT_THAT(window.take(3), ElementsAre("q", "exclam", "Return"));

    // Stopping with the viewer still connected must close its connection, which seesTheEnd checks
    // from the viewer's side.
    host->stop();
    EXPECT_TRUE(viewer.seesTheEnd());
    EXPECT_TRUE(logs->has("password protected"));
    EXPECT_TRUE(logs->has("stopped sharing"));
}

} // namespace
