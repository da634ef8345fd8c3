#pragma once

// Google Test before Xlib, whose macros (None, Bool) its templates would meet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "XvfbDisplay.h"

#include "linux/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LinuxTests {

// A test client of its own: a window over the whole screen with the
// keyboard focus, which writes down the keys and buttons it is sent.
// Used by the test's thread.
class TestWindow {
  public:
    explicit TestWindow(const XvfbDisplay& xvfb)
        : connection_(RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority())) {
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
        chords_.clear();
        return std::exchange(seen_, {});
    }
    // The same events, each key press with the Shift, Control and Alt (Mod1)
    // state it was read with: "shift+control+C".
    std::vector<std::string> takeChords(std::size_t count) {
        waitFor([&](const std::vector<std::string>& seen, bool) { return seen.size() >= count; });
        seen_.clear();
        return std::exchange(chords_, {});
    }

    // Keys down and pointer buttons held, as the server has them.
    std::pair<std::vector<int>, unsigned> held() {
        return connection_->use([](Display* display) {
            std::array<char, 32> keys{};
            XQueryKeymap(display, keys.data());
            std::vector<int> down;
            for (int keycode = 0; keycode < 256; ++keycode)
                if ((static_cast<unsigned char>(keys[static_cast<std::size_t>(keycode / 8)]) >>
                     (keycode % 8)) &
                    1)
                    down.push_back(keycode);
            return std::pair{down, pointer(display).mask &
                                       (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)};
        });
    }

    std::pair<int, int> pointerPosition() {
        return connection_->use([](Display* display) {
            const auto p = pointer(display);
            return std::pair{p.x, p.y};
        });
    }

    std::shared_ptr<RemoteFramebufferServer::X11Connection> connection() const { return connection_; }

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

    template <class Done> void waitFor(Done done) {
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
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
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
            std::string chord;
            if (event.xkey.state & ShiftMask) chord += "shift+";
            if (event.xkey.state & ControlMask) chord += "control+";
            if (event.xkey.state & Mod1Mask) chord += "alt+";
            chords_.push_back(chord + seen_.back());
            return;
        }
        case ButtonPress:
        case ButtonRelease:
            seen_.push_back((event.type == ButtonPress ? "b+" : "b-") + std::to_string(event.xbutton.button));
            chords_.push_back(seen_.back());
            return;
        default:
            return;
        }
    }

    std::shared_ptr<RemoteFramebufferServer::X11Connection> connection_;
    Window window_ = None;
    bool mapped_ = false;
    std::vector<std::string> seen_;
    std::vector<std::string> chords_;
};

} // namespace LinuxTests
