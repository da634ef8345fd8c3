/*
 * Runs the X11 input path against a real Xvfb server. Keysyms, pointer positions and button masks
 * go in through a viewer made by XTestInput and leave on the connection that inputOn opens. A
 * TestWindow on the same display reports what arrived, over a connection of its own, so the checks
 * see what another client would see. The last test has no window, because its server is stopped
 * while a key is still down.
 */
#include "TestWindow.h"
#include "XvfbDisplay.h"

#include "linux/X11Connection.h"
#include "linux/XTestInput.h"
#include "linux/XTestPoster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace RemoteFramebufferServer;
using LinuxTests::TestWindow;
using LinuxTests::XvfbDisplay;
using testing::ElementsAre;

void tap(InputSink& sink, std::uint32_t keysym) {
    sink.key(keysym, true);
    sink.key(keysym, false);
}

// Opens a new connection on every call; the poster that takes it is owned by the returned input
// alone.
std::shared_ptr<XTestInput> inputOn(const XvfbDisplay& xvfb) {
    return std::make_shared<XTestInput>(
        std::make_unique<XTestPoster>(X11Connection::open(xvfb.name(), xvfb.authority())));
}

TEST(XTestPoster, KeysArriveAsTheKeysymsTypedWhateverTheyNeed) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();

    // The US map has no euro sign: a spare key is borrowed for it.
    for (const std::uint32_t keysym : {XK_a, XK_A, XK_1, XK_exclam, XK_EuroSign, XK_Return, XK_EuroSign})
        tap(*viewer, keysym);
    // The second EuroSign comes after Return, so the borrowed key has to go on working once other
    // keys have been typed.
    EXPECT_THAT(window.take(7), ElementsAre("a", "A", "1", "exclam", "EuroSign", "Return", "EuroSign"));
    // Look the keycode up before close(), which empties the key again. XKeysymToKeycode gives 0
    // when no key carries the keysym.
    const auto borrowed = window.connection()->use([](Display* display) { return XKeysymToKeycode(display, XK_EuroSign); });
    EXPECT_NE(borrowed, 0);

    // A viewer that holds Shift still types the plain digit it sends.
    viewer->key(XK_Shift_L, true);
    // On the US map this key with Shift down gives at, so the held Shift must not reach the digit.
    tap(*viewer, XK_2);
    tap(*viewer, XK_B);
    viewer->key(XK_Shift_L, false);
    EXPECT_THAT(window.take(2), ElementsAre("2", "B"));

    input->close();
    const auto symbol = window.connection()->use([&](Display* display) {
        int perKeycode = 0;
        KeySym* symbols = XGetKeyboardMapping(display, borrowed, 1, &perKeycode);
        // Xlib allocates the list, so the symbol is copied out before XFree.
        const KeySym first = symbols ? symbols[0] : NoSymbol;
        XFree(symbols);
        return first;
    });
    EXPECT_EQ(symbol, static_cast<KeySym>(NoSymbol)) << "the borrowed key is empty again";
}

TEST(XTestPoster, LevelThreeKeysymsArePressedWithTheLevelThreeKey) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    // The German layout puts @ on AltGr+Q and the euro sign on AltGr+E.
    const auto layout = xvfb.run({"setxkbmap", "de"});
    ASSERT_EQ(layout.status, 0) << layout.output;
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();

    // q follows at on the same key: if the level three key stayed down, q would arrive as a second
    // at.
    for (const std::uint32_t keysym : {XK_at, XK_q, XK_EuroSign, XK_E, XK_bar}) tap(*viewer, keysym);
    EXPECT_THAT(window.take(5), ElementsAre("at", "q", "EuroSign", "E", "bar"));
}

TEST(XTestPoster, ButtonsAndTheWheelArriveAndThePointerStaysOnTheScreen) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();

    viewer->pointer(5000, 9000, 0);
    // Both coordinates lie far outside the 640 by 480 screen and end on its last pixel, 639,479.
    EXPECT_EQ(window.pointerPosition(), std::pair(639, 479));
    viewer->pointer(100, 50, 0);
    // Bit n of the mask is button n + 1, so 0x08 is button 4. The 0x00 after each mask releases
    // it, which makes 14 events out of 7 masks.
    for (const std::uint8_t mask : {0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0x00, 0x10, 0x00, 0x20, 0x00, 0x40, 0x00})
        viewer->pointer(100, 50, mask);
    EXPECT_THAT(window.take(14), ElementsAre("b+1", "b-1", "b+2", "b-2", "b+3", "b-3", "b+4", "b-4", "b+5", "b-5", "b+6",
                                             "b-6", "b+7", "b-7"));
    EXPECT_EQ(window.pointerPosition(), std::pair(100, 50));
}

TEST(XTestPoster, ReleaseAllLeavesNothingThatViewerPressedHeld) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    const auto input = inputOn(xvfb);
    const auto first = input->forViewer();
    const auto second = input->forViewer();

    first->key(XK_Control_L, true);
    first->key(XK_A, true);
    first->key(XK_EuroSign, true);
    first->pointer(10, 10, 0x01 | 0x04);
    second->key(XK_b, true);
    window.take(4);

    const KeyCode b = window.connection()->use([](Display* display) { return XKeysymToKeycode(display, XK_b); });
    first->releaseAll();
    // Only the key that the second viewer pressed is still down, and no button is. Releasing
    // through the input then lets go of every viewer's keys.
    EXPECT_EQ(window.held(), std::pair(std::vector<int>{b}, 0u));
    input->releaseAll();
    EXPECT_EQ(window.held(), std::pair(std::vector<int>{}, 0u));
}

TEST(XTestPoster, InputToADisplayThatWentAwayIsDropped) {
    XvfbDisplay xvfb;
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();
    viewer->key(XK_a, true);
    // Key a is still down when the server stops, so releaseAll and close below have something to
    // release on a dead connection.
    xvfb.stop();
    // The session's reader thread meets the loss; the input goes on the
    // test's thread.
    std::thread reader([viewer] {
        for (const std::uint32_t keysym : {XK_a, XK_b, XK_EuroSign}) tap(*viewer, keysym);
        viewer->pointer(1, 1, 1);
    });
    reader.join();
    // Nothing is compared here. The test passes if none of the calls throws or ends the process,
    // as Xlib's default I/O error handler would.
    viewer->releaseAll();
    input->close();
}

} // namespace
