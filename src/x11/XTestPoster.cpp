#include "x11/XTestPoster.h"

#include "x11/X11KeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quenmire::x11 {

XTestPoster::XTestPoster(std::shared_ptr<X11Connection> connection)
    : XTestPoster(std::move(connection), Options{}) {}

XTestPoster::XTestPoster(std::shared_ptr<X11Connection> connection, Options options)
    : options_(std::move(options)), watch_(options_.stuckLimit, [this] {
          // Ends whatever Xlib waits for on the connection: it finds the
          // connection lost.
          std::lock_guard lock(socketMutex_);
          if (socket_.get() < 0) return;
          gaveUp_ = true;
          ::shutdown(socket_.get(), SHUT_RDWR);
      }) {
    start(std::move(connection));
}

XTestPoster::~XTestPoster() {
    // The connection is this poster's alone, a fresh one too.
    if (connection_) connection_->close();
}

void XTestPoster::start(std::shared_ptr<X11Connection> connection) {
    {
        std::lock_guard lock(socketMutex_);
        connection_ = std::move(connection);
        socket_ = support::FileDescriptor(::fcntl(connection_->fileDescriptor(), F_DUPFD_CLOEXEC, 0));
        gaveUp_ = false;
    }
    // What the last connection told is no longer known.
    map_.reset();
    mapChanged_ = true;
    mapSerial_ = 0;
    state_ = KeyboardState{};
    stateSerial_ = 0;
    stateUnsure_ = true;
    unsureSince_ = 0;
    strokes_.clear();
    StuckCallWatch::Call call(watch_);
    connection_->use([&](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            throw X11Error("the X server at " + connection_->displayName() + " has no XTest extension");
        int opcode = 0, xkbErrors = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &opcode, &keyboardEvents_, &xkbErrors, &xkbMajor, &xkbMinor))
            throw X11Error("the X server at " + connection_->displayName() + " has no XKEYBOARD extension");
        // A new keyboard (another layout), a changed map or compatibility
        // map, and the modifiers and group in effect; the core
        // MappingNotify comes unasked.
        const unsigned notices = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbCompatMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, notices, notices);
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                              XkbModifierStateMask | XkbGroupStateMask);
        // Other clients' grabs must not hold back what a viewer types.
        XTestGrabControl(display, True);
        const Window root = DefaultRootWindow(display);
        XSelectInput(display, root, StructureNotifyMask);
        size_ = {DisplayWidth(display, DefaultScreen(display)),
                 DisplayHeight(display, DefaultScreen(display))};
    });
}

bool XTestPoster::reopen() {
    const std::string display = connection_->displayName();
    if (!lossSaid_) {
        bool gaveUp = false;
        {
            std::lock_guard lock(socketMutex_);
            gaveUp = gaveUp_;
        }
        say(gaveUp
                ? "keyboard and mouse: the X display " + display + " answered nothing for " +
                      std::to_string(static_cast<int>(options_.stuckLimit)) + " s; the connection is given up"
                : "keyboard and mouse: the connection to the X display " + display + " was lost");
        lossSaid_ = true;
    }
    if (!options_.reopen || Clock::now() < nextReopen_) return false;
    try {
        start(options_.reopen());
        say("keyboard and mouse: a fresh connection to the X display " + display + " is open");
        lossSaid_ = false;
        failureSaid_ = false;
        return true;
    } catch (const X11Error& error) {
        if (!failureSaid_)
            say("keyboard and mouse: no fresh connection to the X display " + display + ": " + error.what());
        failureSaid_ = true;
        nextReopen_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(options_.stuckLimit));
        return false;
    }
}

void XTestPoster::say(const std::string& line) const {
    if (options_.log) options_.log(line);
}

template <class Body> void XTestPoster::use(Body&& body) {
    if (connection_->isLost() && !reopen()) return;
    try {
        StuckCallWatch::Call call(watch_);
        connection_->use(std::forward<Body>(body));
    } catch (const X11Error&) {
        // Lost or closed: the viewers' input goes nowhere until a fresh
        // connection opens.
    }
}

void XTestPoster::drainEvents(Display* display, bool read) {
    // Reading costs a call to the system; what an earlier read brought is
    // queued already.
    while (XEventsQueued(display, read ? QueuedAfterReading : QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            if (event.xmapping.serial >= mapSerial_) mapChanged_ = true;
        } else if (event.type == keyboardEvents_) {
            const auto& notice = reinterpret_cast<const XkbEvent&>(event);
            if (notice.any.xkb_type != XkbStateNotify) {
                if (notice.any.serial >= mapSerial_) mapChanged_ = true;
                continue;
            }
            const unsigned long serial = notice.state.serial;
            // Older than what the server last answered.
            if (serial < stateSerial_) continue;
            while (!strokes_.empty() && strokes_.front().second <= serial)
                strokes_.pop_front();
            // Sent amid a stroke: its modifiers are on their way back.
            if (!strokes_.empty() && strokes_.front().first <= serial) continue;
            state_.modifiers = notice.state.mods;
            state_.group = notice.state.group;
            stateSerial_ = serial;
            if (serial >= unsureSince_) stateUnsure_ = false;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(display)) {
            size_ = {event.xconfigure.width, event.xconfigure.height};
        }
    }
}

KeyboardMap::Effect XTestPoster::effectOf(int keycode) const {
    // Before the map is known, any key may.
    return map_ ? map_->strongestEffect(keycode, state_.group) : KeyboardMap::Effect::changesState;
}

std::shared_ptr<const KeyboardMap> XTestPoster::keyboardMap() {
    use([&](Display* display) {
        drainEvents(display, false);
        if (!mapChanged_ && map_) return;
        mapSerial_ = NextRequest(display);
        map_ = std::make_shared<const KeyboardMap>(readKeyboardMap(display));
        mapChanged_ = false;
    });
    if (connection_->isLost() || !map_) return std::make_shared<const KeyboardMap>();
    return map_;
}

KeyboardState XTestPoster::keyboardState() {
    use([&](Display* display) {
        drainEvents(display, true);
        if (!stateUnsure_) return;
        const unsigned long serial = NextRequest(display);
        XkbStateRec now{};
        if (XkbGetState(display, XkbUseCoreKbd, &now) != Success) return;
        // Every notice sent before the answer is older than it.
        state_.modifiers = now.mods;
        state_.group = now.group;
        stateSerial_ = serial;
        stateUnsure_ = false;
        while (!strokes_.empty() && strokes_.front().second <= serial)
            strokes_.pop_front();
    });
    if (connection_->isLost()) return KeyboardState{};
    return state_;
}

void XTestPoster::remapKey(int keycode, std::uint32_t keysym) {
    use([&](Display* display) {
        std::vector<KeySym> symbols;
        for (const std::uint32_t symbol : borrowedKeysyms(keysym))
            symbols.push_back(symbol);
        // The core request gives the key one group, which every group of
        // the keyboard reaches by wrapping.
        XChangeKeyboardMapping(display, keycode, static_cast<int>(symbols.size()), symbols.data(), 1);
        mapChanged_ = true;
    });
}

InputPoster::ScreenSize XTestPoster::screenSize() {
    use([&](Display* display) { drainEvents(display, true); });
    return size_;
}

void XTestPoster::key(int keycode, bool down) {
    use([&](Display* display) {
        const unsigned long serial = NextRequest(display);
        XTestFakeKeyEvent(display, static_cast<unsigned>(keycode), down, CurrentTime);
        if (effectOf(keycode) == KeyboardMap::Effect::none) return;
        stateUnsure_ = true;
        unsureSince_ = serial;
    });
}

void XTestPoster::stroke(const std::vector<KeyAction>& actions) {
    if (actions.empty()) return;
    use([&](Display* display) {
        const unsigned long first = NextRequest(display);
        bool changes = false;
        for (const KeyAction& action : actions) {
            XTestFakeKeyEvent(display, static_cast<unsigned>(action.keycode), action.down, CurrentTime);
            // Keys that only hold a modifier are let go again within it.
            changes = changes || effectOf(action.keycode) > KeyboardMap::Effect::holdsState;
        }
        const unsigned long last = NextRequest(display) - 1;
        strokes_.emplace_back(first, last);
        if (!changes) return;
        stateUnsure_ = true;
        unsureSince_ = last;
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
