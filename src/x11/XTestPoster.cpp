#include "x11/XTestPoster.h"
#include "x11/Uses.h"

#include "x11/X11KeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace quenmire::x11 {

XTestPoster::XTestPoster(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {
    connection_->use([&](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            throw X11Error("the X server at " + connection_->displayName() + " has no XTest extension");
        int opcode = 0, xkbErrors = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &opcode, &keyboardEvents_, &xkbErrors, &xkbMajor, &xkbMinor))
            throw X11Error("the X server at " + connection_->displayName() + " has no XKEYBOARD extension");
        // A new keyboard (another layout) and a changed map; the core
        // MappingNotify comes unasked.
        const unsigned notices = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, notices, notices);
        // Other clients' grabs must not hold back what a viewer types.
        XTestGrabControl(display, True);
        const Window root = DefaultRootWindow(display);
        XSelectInput(display, root, StructureNotifyMask);
        size_ = {DisplayWidth(display, DefaultScreen(display)),
                 DisplayHeight(display, DefaultScreen(display))};
        map_ = readKeyboardMap(display);
    });
}

template <class Body> void XTestPoster::use(Body&& body) {
    try {
        connection_->use(std::forward<Body>(body));
    } catch (const X11Error&) {
        // Lost or closed: the viewers' input goes nowhere.
    }
}

void XTestPoster::drainEvents(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify || event.type == keyboardEvents_) {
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

KeyboardState XTestPoster::keyboardState() {
    KeyboardState state;
    use([&](Display* display) {
        XkbStateRec now{};
        if (XkbGetState(display, XkbUseCoreKbd, &now) != Success) return;
        state.modifiers = now.mods;
        state.group = now.group;
    });
    return state;
}

void XTestPoster::remapKey(int keycode, std::uint32_t keysym) {
    use([&](Display* display) {
        std::vector<KeySym> symbols;
        for (const std::uint32_t symbol : borrowedKeysyms(keysym))
            symbols.push_back(symbol);
        // The core request gives the key one group, which every group of
        // the keyboard reaches by wrapping.
        XChangeKeyboardMapping(display, keycode, static_cast<int>(symbols.size()), symbols.data(), 1);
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

} // namespace quenmire::x11
