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
        modifiers_.clear();
        return std::exchange(seen_, {});
    }

    // As take(), with the modifiers that each key press came with, as the
    // client reads them: "C Shift+Control"; a bare name when none were held.
    std::vector<std::string> takeWithModifiers(std::size_t count) {
        waitFor([&](const std::vector<std::string>& seen, bool) { return seen.size() >= count; });
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            std::string held;
            for (const auto& [mask, name] : {std::pair{ShiftMask, "Shift"}, std::pair{ControlMask, "Control"},
                                             std::pair{Mod1Mask, "Alt"}})
                if (modifiers_[i] & mask) held += (held.empty() ? "" : "+") + std::string(name);
            taken.push_back(held.empty() ? seen_[i] : seen_[i] + " " + held);
        }
        seen_.clear();
        modifiers_.clear();
        return taken;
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
            modifiers_.push_back(event.xkey.state);
            return;
        }
        case ButtonPress:
        case ButtonRelease:
            seen_.push_back((event.type == ButtonPress ? "b+" : "b-") + std::to_string(event.xbutton.button));
            modifiers_.push_back(0);
            return;
        default:
            return;
        }
    }

    std::shared_ptr<RemoteFramebufferServer::X11Connection> connection_;
    Window window_ = None;
    bool mapped_ = false;
    std::vector<std::string> seen_;
    // The modifier state of each of seen_, from its event.
    std::vector<unsigned> modifiers_;
};

} // namespace LinuxTests
