/*
 * Drives the sharing host's Mac-style keyboard, input and pasteboard classes over a real Xvfb
 * display. Keysyms go through CGEventInput and the layout tables to XTest, and a separate client
 * window reports what arrived; text goes through the pasteboard classes and is compared with what
 * xclip reads or writes. Layout changes, key state and selections reach other clients with a
 * delay, so those checks are repeated until they hold.
 */
#include "Eventually.h"
#include "XvfbDisplay.h"

#include "linux/X11Clipboard.h"
#include "linux/X11Connection.h"
#include "linux/X11EventPoster.h"
#include "linux/X11HostKeys.h"
#include "linux/X11Pasteboard.h"
#include "linux/XTestInput.h"
#include "linux/XTestPoster.h"
#include "mac-host/CGEventInput.h"
#include "mac-host/MacKeyboardLayouts.h"
#include "mac-host/NSPasteboardClipboard.h"

#include "TestWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace RemoteFramebufferServer;
using LinuxTests::TestWindow;
using LinuxTests::XvfbDisplay;
using testing::ElementsAre;
using TestSupport::eventually;

// The sharing host's injector over the display's keyboard map and XTest.
struct HostInput {
    // The poster, the layout source and XTest share one connection. The layouts are built before
    // the input because it translates keysyms with them.
    explicit HostInput(const XvfbDisplay& xvfb) {
        auto connection = X11Connection::open(xvfb.name(), xvfb.authority());
        xtest = std::make_shared<XTestInput>(std::make_unique<XTestPoster>(connection));
        layouts = MacKeyboardLayouts::make(std::make_shared<X11InputSources>(connection));
        input = std::make_shared<CGEventInput>(std::make_shared<X11EventPoster>(connection, xtest), layouts);
    }
    // Closing lets go of keys still held and gives back borrowed ones, which a test may leave
    // behind when an assertion ends it early.
    ~HostInput() { xtest->close(); }
    void tap(std::uint32_t keysym) {
        input->key(keysym, true);
        input->key(keysym, false);
    }
    std::shared_ptr<XTestInput> xtest;
    std::shared_ptr<MacKeyboardLayouts> layouts;
    std::shared_ptr<CGEventInput> input;
};

TEST(X11HostInput, TranslatesTheDisplaysKeyboardMap) {
    XvfbDisplay xvfb;
    auto connection = X11Connection::open(xvfb.name(), xvfb.authority());
    auto layouts = MacKeyboardLayouts::make(
        std::make_shared<X11InputSources>(connection, X11Connection::open(xvfb.name(), xvfb.authority())));
    // The first number is a Mac virtual key code, which names a position on the keyboard; the
    // flags are Shift and Option. Thus '!' is key 18, the 1 key, with Shift.
    EXPECT_EQ(layouts->typing("a"), (MacKeyStroke{0, false, false}));
    EXPECT_EQ(layouts->typing("!"), (MacKeyStroke{18, true, false}));
    EXPECT_EQ(layouts->typing("/"), (MacKeyStroke{44, false, false}));
    ASSERT_EQ(xvfb.run({"setxkbmap", "de"}).status, 0);
    // The tables follow the display's new map by themselves.
    EXPECT_TRUE(eventually([&] { return layouts->typing("z") == MacKeyStroke{16, false, false}; })); // Y and Z swap
    // No waiting is needed here, since the line above has already seen the German map take effect.
    EXPECT_EQ(layouts->typing("@"), (MacKeyStroke{12, false, true}));  // AltGr+Q
}

TEST(X11HostInput, TypedKeysArriveAsTheirKeysyms) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    ASSERT_EQ(xvfb.run({"setxkbmap", "de"}).status, 0);
    HostInput host(xvfb);
    // 'a', '!' with Shift, '@' on AltGr+Q, a character no key gives, Return.
    for (std::uint32_t keysym : {std::uint32_t{'a'}, std::uint32_t{'!'}, std::uint32_t{'@'}, std::uint32_t{0x1000416},
                                 std::uint32_t{0xFF0D}})
        host.tap(keysym);
    // Five taps give five entries, because the window records presses only and leaves out the
    // Shift and AltGr presses made around them.
    EXPECT_THAT(window.take(5), ElementsAre("a", "exclam", "at", "U0416", "Return"));
    // A held letter with Shift pressed in between.
    host.input->key('a', true);
    host.input->key(0xFFE1, true);
    host.input->key('A', true);
    host.input->key('A', false);
    host.input->key(0xFFE1, false);
    EXPECT_THAT(window.take(2), ElementsAre("a", "A"));
    // The viewer never sends a release for 'a', so this is what guarantees that no key stays down.
    host.input->releaseAll();
    EXPECT_TRUE(eventually([&] { return window.held().first.empty(); })) << testing::PrintToString(window.held());
}

TEST(X11HostInput, PasteboardRoundTripsTextWithAnotherClient) {
    XvfbDisplay xvfb;
    auto connection = X11Connection::open(xvfb.name(), xvfb.authority());
    auto pasteboard = std::make_shared<X11Pasteboard>(std::make_shared<X11Clipboard>(connection));
    auto clipboard = std::make_shared<NSPasteboardClipboard>(pasteboard);

    // The characters take one to four bytes each in UTF-8, so a conversion limited to Latin-1 or
    // to 16-bit units would show.
    const std::string written = "Grüße, \u0436\u4E2D \U0001F600";
    clipboard->setClipboard(written);
    EXPECT_EQ(clipboard->currentText(), written);
    std::string seen;
    EXPECT_TRUE(eventually([&] {
        const auto outcome = xvfb.run({"xclip", "-o", "-selection", "clipboard"});
        seen = outcome.output;
        return outcome.status == 0 && seen == written;
    })) << seen;

    // Another client copies Russian text (xclip stays in the background).
    const auto copied = xvfb.run({"sh", "-c", "printf '%s' \"$0\" | exec xclip -selection clipboard -i >/dev/null 2>&1",
                                  "\u043F\u0440\u0438\u0432\u0435\u0442"});
    // The shell receives the text as $0, so it needs no quoting inside the script. Its output is
    // redirected because the xclip left in the background would otherwise keep the collected
    // output open.
    ASSERT_EQ(copied.status, 0) << copied.output;
    EXPECT_TRUE(eventually([&] { return clipboard->currentText() == "\u043F\u0440\u0438\u0432\u0435\u0442"; }));
}

} // namespace
