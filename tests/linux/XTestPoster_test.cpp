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
using LinuxTests::XvfbDisplay;
using testing::ElementsAre;

// A test client of its own: a window over the whole screen with the
// keyboard focus, which writes down the keys and buttons it is sent.
class TestWindow {
  public:
    explicit TestWindow(const XvfbDisplay& xvfb) : connection_(X11Connection::open(xvfb.name(), xvfb.authority())) {
        connection_->use([&](Display* display) {
            window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
            XSelectInput(display, window_,
                         KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
            XMapWindow(display, window_);
            XFlush(display);
        });
        waitFor([](const std::vector<std::string>&, bool mapped) { return mapped; });
        connection_->use([&](Display* display) {
            XSetInputFocus(display, window_, RevertToParent, CurrentTime);
            XSync(display, False);
        });
    }

    // Waits (at most ten seconds) until `count` events came, and returns
    // them: each key press as its keysym's name, as the client reads it,
    // modifier keys left out (a release is read with the modifiers of its
    // own moment, so releases are checked on the server); "b+1" and "b-1"
    // for buttons.
    std::vector<std::string> take(std::size_t count) {
        waitFor([&](const std::vector<std::string>& seen, bool) { return seen.size() >= count; });
        return std::exchange(seen_, {});
    }

    // Keys down and pointer buttons held, as the server has them.
    std::pair<std::vector<int>, unsigned> held() {
        return connection_->use([](Display* display) {
            std::array<char, 32> keys{};
            XQueryKeymap(display, keys.data());
            std::vector<int> down;
            for (int keycode = 0; keycode < 256; ++keycode)
                if ((static_cast<unsigned char>(keys[static_cast<std::size_t>(keycode / 8)]) >> (keycode % 8)) & 1)
                    down.push_back(keycode);
            return std::pair{down, pointer(display).mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)};
        });
    }

    std::pair<int, int> pointerPosition() {
        return connection_->use([](Display* display) {
            const auto p = pointer(display);
            return std::pair{p.x, p.y};
        });
    }

    std::shared_ptr<X11Connection> connection() const { return connection_; }

  private:
    struct Pointer {
        int x = 0, y = 0;
        unsigned mask = 0;
    };
    static Pointer pointer(Display* display) {
        Window root = None, child = None;
        Pointer p;
        int x = 0, y = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &p.x, &p.y, &x, &y, &p.mask);
        return p;
    }

    template <class Done>
    void waitFor(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // Xlib may already hold events it read with an earlier reply.
            connection_->use([&](Display* display) {
                while (XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    note(event);
                }
            });
            if (done(seen_, mapped_)) return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "the test window waited in vain; it saw " << testing::PrintToString(seen_);
                return;
            }
            pollfd wait{connection_->fileDescriptor(), POLLIN, 0};
            poll(&wait, 1, static_cast<int>(left.count()));
        }
    }

    void note(XEvent& event) {
        switch (event.type) {
        case MapNotify:
            mapped_ = true;
            return;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            return;
        case KeyPress: {
            KeySym keysym = NoSymbol;
            std::array<char, 16> text{};
            XLookupString(&event.xkey, text.data(), static_cast<int>(text.size()), &keysym, nullptr);
            if (IsModifierKey(keysym) || keysym == XK_ISO_Level3_Shift) return;
            const char* name = XKeysymToString(keysym);
            seen_.push_back(name ? name : "?");
            return;
        }
        case ButtonPress:
        case ButtonRelease:
            seen_.push_back((event.type == ButtonPress ? "b+" : "b-") + std::to_string(event.xbutton.button));
            return;
        default:
            return;
        }
    }

    std::shared_ptr<X11Connection> connection_;
    Window window_ = None;
    bool mapped_ = false;
    std::vector<std::string> seen_;
};

void tap(InputSink& sink, std::uint32_t keysym) {
    sink.key(keysym, true);
    sink.key(keysym, false);
}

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
    EXPECT_THAT(window.take(7), ElementsAre("a", "A", "1", "exclam", "EuroSign", "Return", "EuroSign"));
    const auto borrowed = window.connection()->use([](Display* display) { return XKeysymToKeycode(display, XK_EuroSign); });
    EXPECT_NE(borrowed, 0);

    // A viewer that holds Shift still types the plain digit it sends.
    viewer->key(XK_Shift_L, true);
    tap(*viewer, XK_2);
    tap(*viewer, XK_B);
    viewer->key(XK_Shift_L, false);
    EXPECT_THAT(window.take(2), ElementsAre("2", "B"));

    input->close();
    const auto symbol = window.connection()->use([&](Display* display) {
        int perKeycode = 0;
        KeySym* symbols = XGetKeyboardMapping(display, borrowed, 1, &perKeycode);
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

    for (const std::uint32_t keysym : {XK_at, XK_q, XK_EuroSign, XK_E, XK_bar}) tap(*viewer, keysym);
    EXPECT_THAT(window.take(5), ElementsAre("at", "q", "EuroSign", "E", "bar"));
}

TEST(XTestPoster, ButtonsAndTheWheelArriveAndThePointerStaysOnTheScreen) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();

    viewer->pointer(5000, 9000, 0);
    EXPECT_EQ(window.pointerPosition(), std::pair(639, 479));
    viewer->pointer(100, 50, 0);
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
    EXPECT_EQ(window.held(), std::pair(std::vector<int>{b}, 0u));
    input->releaseAll();
    EXPECT_EQ(window.held(), std::pair(std::vector<int>{}, 0u));
}

TEST(XTestPoster, InputToADisplayThatWentAwayIsDropped) {
    XvfbDisplay xvfb;
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();
    viewer->key(XK_a, true);
    xvfb.stop();
    // The session's reader thread meets the loss; the input goes on the
    // test's thread.
    std::thread reader([viewer] {
        for (const std::uint32_t keysym : {XK_a, XK_b, XK_EuroSign}) tap(*viewer, keysym);
        viewer->pointer(1, 1, 1);
    });
    reader.join();
    viewer->releaseAll();
    input->close();
}

} // namespace
