#pragma once

// Google Test and the X fixtures first: Xlib's macros come after them.
#include "XvfbDisplay.h"

#include "ServerProcess.h"

#include "x11/X11Connection.h"
#include "x11/X11ServerTime.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ProgramTests {

// Debian's openbox managing the windows of the test's display, and what a
// pager or a task bar reads and asks of it through the window manager
// hints: the managed windows, each one's state, the active one, and the
// requests to make a window an icon, close it or put another above it.
// Used by the test's thread.
class WindowManager {
  public:
    // How the window manager holds a window of its list.
    struct Shown {
        Window window = 0;
        // Mapped on the screen (an icon is not).
        bool viewable = false;
        // Its WM_STATE: 1 normal, 3 an icon; 0 while it has none.
        long wmState = 0;
        // _NET_WM_STATE_HIDDEN among its _NET_WM_STATE: made an icon.
        bool hidden = false;
        // The root's _NET_ACTIVE_WINDOW.
        bool active = false;
        // Above every other window of the list.
        bool onTop = false;
    };

    // Starts it and waits until it manages the display; `home` holds its
    // settings and cache.
    WindowManager(const LinuxTests::XvfbDisplay& xvfb, const std::string& home)
        : process_(std::make_unique<ServerProcess>(
              "/usr/bin/openbox", std::vector<std::string>{"--sm-disable"}, home,
              ServerProcess::Variables{{"DISPLAY", xvfb.name()}, {"XAUTHORITY", xvfb.authorityFile()}})),
          connection_(quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority())) {}

    // Whether it manages the display (it has said so on the root window).
    bool managing() {
        return connection_->use([&](Display* display) {
            return !windows(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK").empty();
        });
    }

    // The managed window titled `title`, as the window manager holds it;
    // none while no such window is managed (a closed one is not).
    std::optional<Shown> find(const std::string& title) {
        return connection_->use([&](Display* display) -> std::optional<Shown> {
            const Window root = DefaultRootWindow(display);
            const std::vector<Window> stacking = windows(display, root, "_NET_CLIENT_LIST_STACKING");
            const std::vector<Window> active = windows(display, root, "_NET_ACTIVE_WINDOW");
            for (std::size_t i = 0; i < stacking.size(); ++i) {
                char* name = nullptr;
                const bool named = XFetchName(display, stacking[i], &name) != 0 && name && title == name;
                if (name) XFree(name);
                if (!named) continue;
                Shown shown;
                shown.window = stacking[i];
                XWindowAttributes attributes;
                shown.viewable = XGetWindowAttributes(display, stacking[i], &attributes) != 0 &&
                                 attributes.map_state == IsViewable;
                const std::vector<long> state = numbers(display, stacking[i], "WM_STATE", "WM_STATE");
                shown.wmState = state.empty() ? 0 : state[0];
                const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
                for (long atom : numbers(display, stacking[i], "_NET_WM_STATE", "ATOM"))
                    shown.hidden = shown.hidden || static_cast<Atom>(atom) == hidden;
                shown.active = !active.empty() && active[0] == stacking[i];
                shown.onTop = i + 1 == stacking.size();
                return shown;
            }
            return std::nullopt;
        });
    }

    // Whether the window's own pixels show the panel's accent colour (the
    // blue of the password row that asks for a password): its program has
    // taken in that it was mapped and drawn into it.
    bool showsAccent(Window window) {
        return connection_->use([&](Display* display) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
                return false;
            XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
            if (!image) return false;
            int blue = 0;
            for (int row = 0; row < attributes.height; ++row) {
                for (int column = 0; column < attributes.width; ++column) {
                    const unsigned long pixel = XGetPixel(image, column, row);
                    const int r = int((pixel >> 16) & 0xff), b = int(pixel & 0xff);
                    if (b > 150 && b - r > 80) ++blue;
                }
            }
            XDestroyImage(image);
            return blue > attributes.width;
        });
    }

    // Opens a window of another client over the whole screen, titled
    // `title`; the window manager makes it the active one.
    Window open(const std::string& title) {
        return connection_->use([&](Display* display) {
            const int screen = DefaultScreen(display);
            const Window window =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
                                    DisplayHeight(display, screen), 0, 0, 0);
            XStoreName(display, window, title.c_str());
            XMapWindow(display, window);
            XSync(display, False);
            return window;
        });
    }

    // Asks for the window to be made an icon, as a task bar's button does.
    void minimise(Window window) {
        connection_->use([&](Display* display) {
            XIconifyWindow(display, window, DefaultScreen(display));
            XSync(display, False);
            return 0;
        });
    }

    // Asks for the window to be closed, as its title bar's close button does.
    void close(Window window) { request(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2}); }

    // Makes the window the active one, as a pager does.
    void activate(Window window) { request(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}); }

    // The window's UTF-8 text property `property`; empty where it has none.
    std::string text(Window window, const char* property) {
        return connection_->use([&](Display* display) {
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            std::string found;
            if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False,
                                   XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count,
                                   &after, &data) == Success &&
                data && format == 8)
                found.assign(reinterpret_cast<const char*>(data), count);
            if (data) XFree(data);
            return found;
        });
    }

    // The X server's time now.
    unsigned long serverTime() { return quenmire::x11::serverTime(*connection_).value_or(0); }

    std::string log() const { return process_->log(); }

  private:
    // A client message about `window` to the window manager, with up to
    // five numbers.
    void request(Window window, const char* type, const std::vector<long>& data) {
        connection_->use([&](Display* display) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, type, False);
            event.xclient.format = 32;
            for (std::size_t i = 0; i < data.size() && i < 5; ++i)
                event.xclient.data.l[i] = data[i];
            XSendEvent(display, DefaultRootWindow(display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
            XSync(display, False);
            return 0;
        });
    }

    static std::vector<long> numbers(Display* display, Window window, const char* property,
                                     const char* type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False,
                               XInternAtom(display, type, False), &actual, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            const auto* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        if (data) XFree(data);
        return values;
    }

    static std::vector<Window> windows(Display* display, Window window, const char* property) {
        std::vector<Window> found;
        for (long value : numbers(display, window, property, "WINDOW"))
            found.push_back(static_cast<Window>(value));
        return found;
    }

    std::unique_ptr<ServerProcess> process_;
    std::shared_ptr<quenmire::x11::X11Connection> connection_;
};

} // namespace ProgramTests
