/*
 * Posts keys, buttons and pointer moves through XTest, and caches the screen size and keyboard map
 * that callers plan with. After construction, X calls go through use(), which swallows connection
 * errors, so callers get the last known or empty values instead of an exception. Pending X events
 * are read when the map or the size is asked for, and they refresh the cache. Posted events may
 * wait in Xlib's buffer until flush().
 */
#include "linux/XTestPoster.h"

#include "linux/X11KeyboardMap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace RemoteFramebufferServer {

XTestPoster::XTestPoster(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {
    // Calls the connection directly, not through use(), so a missing extension or a failed
    // connection reaches whoever creates the poster.
    connection_->use([&](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            throw X11Error("the X server at " + connection_->displayName() + " has no XTest extension");
        // Other clients' grabs must not hold back what a viewer types.
        XTestGrabControl(display, True);
        const Window root = DefaultRootWindow(display);
        // Asks for ConfigureNotify on the root window, which reports a new screen size.
        // MappingNotify reaches clients without being selected.
        XSelectInput(display, root, StructureNotifyMask);
        size_ = {DisplayWidth(display, DefaultScreen(display)),
                 DisplayHeight(display, DefaultScreen(display))};
        map_ = readKeyboardMap(display);
    });
}

template <class Body> void XTestPoster::use(Body&& body) {
    try {
        connection_->use(std::forward<Body>(body));
    } catch (const X11Lost&) {
        // The viewers' input goes nowhere from now on. Xlib lets a broken
        // display be closed only by the thread that met the break.
        connection_->close();
    } catch (const X11Error&) {
        // Closed: the viewers' input goes nowhere.
    }
}

// XPending returns 0 when nothing has arrived, so XNextEvent is not left to block.
void XTestPoster::drainEvents(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            // Only dropped here; the next keyboardMap() reads it again, once for however many
            // changes came in.
            map_.reset();
        } else if (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(display)) {
            size_ = {event.xconfigure.width, event.xconfigure.height};
        }
    }
}

KeyboardMap XTestPoster::keyboardMap() {
    use([&](Display* display) {
        drainEvents(display);
        if (!map_) map_ = readKeyboardMap(display);
    });
    if (connection_->isLost()) return KeyboardMap{};
    return map_.value_or(KeyboardMap{});
}

unsigned XTestPoster::modifiers() {
    unsigned modifiers = 0;
    use([&](Display* display) {
        Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
        // The low eight bits are the modifiers and the ones above are pointer buttons: Shift with
        // button 1 down is 0x101, which gives 0x01. A failed call leaves 0.
        modifiers = mask & 0xff;
    });
    return modifiers;
}

void XTestPoster::remapKey(int keycode, std::uint32_t keysym) {
    use([&](Display* display) {
        KeySym symbol = keysym;
        XChangeKeyboardMapping(display, keycode, 1, &symbol, 1);
        // Dropped at once, without waiting for the server's MappingNotify, because a caller may
        // read the map straight after the change.
        map_.reset();
    });
}

InputPoster::ScreenSize XTestPoster::screenSize() {
    use([&](Display* display) { drainEvents(display); });
    return size_;
}

void XTestPoster::key(int keycode, bool down) {
    use([&](Display* display) {
        XTestFakeKeyEvent(display, static_cast<unsigned>(keycode), down, CurrentTime);
    });
}

void XTestPoster::button(int button, bool down) {
    use([&](Display* display) {
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), down, CurrentTime);
    });
}

void XTestPoster::motion(int x, int y) {
    use([&](Display* display) { XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime); });
}

void XTestPoster::flush() {
    use([&](Display* display) { XFlush(display); });
}

} // namespace RemoteFramebufferServer
