#pragma once

// Google Test before Xlib, whose macros (None, Bool) its templates would meet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "XvfbDisplay.h"

#include "x11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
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
    struct Options {
        // Xlib reads the keyboard map at its first key lookup and only then
        // asks for notices of changes, a request it sends later: a change in
        // between would pass unseen by a client that did nothing about it.
        // Toolkits read the map when they start; so does this window, before
        // any key comes, unless told to read it at the first key it gets,
        // as a plain Xlib client does.
        bool readsMapFirst = true;
        // Placed by no window manager, as a full-screen client would be.
        bool overrideRedirect = false;
    };

    explicit TestWindow(const XvfbDisplay& xvfb) : TestWindow(xvfb, Options{}) {}

    TestWindow(const XvfbDisplay& xvfb, Options options)
        : connection_(quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority())) {
        connection_->use([&](Display* display) {
            window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
            if (options.overrideRedirect) {
                XSetWindowAttributes attributes{};
                attributes.override_redirect = True;
                XChangeWindowAttributes(display, window_, CWOverrideRedirect, &attributes);
            }
            XSelectInput(display, window_,
                         KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
            XMapWindow(display, window_);
            XFlush(display);
        });
        waitFor([](std::size_t, bool mapped) { return mapped; });
        connection_->use([&](Display* display) {
            XSetInputFocus(display, window_, RevertToParent, CurrentTime);
            if (options.readsMapFirst) XKeysymToKeycode(display, XK_a);
            XSync(display, False);
        });
    }

    // Waits (at most ten seconds) until `count` events came, and returns
    // them: each key press as its keysym's name, as the client reads it,
    // modifier keys left out (a release is read with the modifiers of its
    // own moment, so releases are checked on the server); "b+1" and "b-1"
    // for buttons.
    std::vector<std::string> take(std::size_t count) {
        std::vector<std::string> names;
        for (const auto& event : takeEvents(count))
            names.push_back(event.name);
        return names;
    }

    // As take(), with each key press's modifiers before its name, as in
    // "Shift+Control+C" (Shift, Lock, Control, Mod1 to Mod5).
    std::vector<std::string> takeTyped(std::size_t count) {
        std::vector<std::string> typed;
        for (const auto& event : takeEvents(count))
            typed.push_back(typedName(event));
        return typed;
    }

    // Waits (at most ten seconds) for a key press named `mark` and returns
    // every event up to it and it, named as takeTyped() names them; events
    // after it stay for the next take.
    std::vector<std::string> takeTypedThrough(const std::string& mark) {
        const auto markAt = [&]() -> std::size_t {
            for (std::size_t index = 0; index < seen_.size(); ++index)
                if (seen_[index].name == mark) return index;
            return seen_.size();
        };
        waitFor([&](std::size_t, bool) { return markAt() < seen_.size(); });
        const auto end = seen_.begin() + static_cast<std::ptrdiff_t>(std::min(markAt() + 1, seen_.size()));
        std::vector<std::string> typed;
        for (auto event = seen_.begin(); event != end; ++event)
            typed.push_back(typedName(*event));
        seen_.erase(seen_.begin(), end);
        return typed;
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

    std::shared_ptr<quenmire::x11::X11Connection> connection() const { return connection_; }

  private:
    struct Seen {
        std::string name;
        unsigned state = 0;
    };

    static std::string typedName(const Seen& event) {
        static constexpr const char* modifiers[] = {"Shift", "Lock", "Control", "Mod1",
                                                    "Mod2",  "Mod3", "Mod4",    "Mod5"};
        std::string text;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((event.state & (1u << bit)) != 0) text += std::string(modifiers[bit]) + "+";
        return text + event.name;
    }

    std::vector<Seen> takeEvents(std::size_t count) {
        waitFor([&](std::size_t seen, bool) { return seen >= count; });
        return std::exchange(seen_, {});
    }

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
            if (done(seen_.size(), mapped_)) return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                std::vector<std::string> names;
                for (const auto& seen : seen_)
                    names.push_back(seen.name);
                ADD_FAILURE() << "the test window waited in vain; it saw " << testing::PrintToString(names);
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
            // Xlib reads the new map only when it next looks a key up, as
            // toolkits do: late, after the key events already queued.
            XRefreshKeyboardMapping(&event.xmapping);
            return;
        case KeyPress: {
            KeySym keysym = NoSymbol;
            std::array<char, 16> text{};
            XLookupString(&event.xkey, text.data(), static_cast<int>(text.size()), &keysym, nullptr);
            if (IsModifierKey(keysym) || keysym == XK_ISO_Level3_Shift) return;
            const char* name = XKeysymToString(keysym);
            seen_.push_back({name ? name : "?", event.xkey.state & 0xffu});
            return;
        }
        case ButtonPress:
        case ButtonRelease:
            seen_.push_back(
                {(event.type == ButtonPress ? "b+" : "b-") + std::to_string(event.xbutton.button)});
            return;
        default:
            return;
        }
    }

    std::shared_ptr<quenmire::x11::X11Connection> connection_;
    Window window_ = None;
    bool mapped_ = false;
    std::vector<Seen> seen_;
};

} // namespace LinuxTests
