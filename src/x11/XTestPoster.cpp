#include "x11/XTestPoster.h"

#include "support/FileDescriptor.h"
#include "support/ThreadName.h"
#include "x11/X11KeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace quenmire::x11 {

XTestPoster::XTestPoster(std::shared_ptr<X11Connection> connection)
    : XTestPoster(std::move(connection), Options{}) {}

XTestPoster::XTestPoster(std::shared_ptr<X11Connection> connection, Options options)
    : options_(std::move(options)), watch_(options_.stuckLimit,
                                           [this] {
                                               // Ends whatever Xlib waits for on the
                                               // connection: it finds the connection lost.
                                               std::lock_guard lock(socketMutex_);
                                               if (!watched_) return;
                                               gaveUp_ = true;
                                               watched_->abandon();
                                           }),
      backlog_(options_.backlogBound) {
    start(std::move(connection));
    if (options_.reopen)
        reopening_ = std::jthread([this](const std::stop_token& stop) { reopenWhileLost(stop); });
}

XTestPoster::~XTestPoster() {
    if (noticing_.joinable()) {
        noticing_.request_stop();
        noticeWake_.ring();
        noticing_.join();
    }
    // An open under way ends within its own wait for an answer.
    if (reopening_.joinable()) {
        reopening_.request_stop();
        reopening_.join();
    }
    // The connection is this poster's alone, a fresh one too.
    if (connection_) connection_->close();
}

void XTestPoster::start(std::shared_ptr<X11Connection> connection) {
    {
        std::lock_guard lock(socketMutex_);
        connection_ = std::move(connection);
        watched_ = connection_;
        gaveUp_ = false;
    }
    ++connections_;
    noticeWake_.ring();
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

void XTestPoster::noteLoss() {
    if (lossSaid_) return;
    bool gaveUp = false;
    {
        std::lock_guard lock(socketMutex_);
        gaveUp = gaveUp_;
    }
    const std::string& display = connection_->displayName();
    std::ostringstream limit;
    limit << options_.stuckLimit;
    say(gaveUp ? "keyboard and mouse: the X display " + display + " answered nothing for " + limit.str() +
                     " s; the connection is given up"
               : "keyboard and mouse: the connection to the X display " + display + " was lost");
    lossSaid_ = true;
    lossOrStop_.notify_all();
}

void XTestPoster::reopenWhileLost(const std::stop_token& stop) {
    support::setCurrentThreadName("x11-input-reopen");
    std::unique_lock lock(mutex_);
    for (;;) {
        lossOrStop_.wait(lock, stop, [this] { return lost_; });
        if (stop.stop_requested()) return;
        const auto began = Clock::now();
        const std::string display = connection_->displayName();
        lock.unlock();
        std::shared_ptr<X11Connection> fresh;
        std::string failure;
        try {
            fresh = options_.reopen();
        } catch (const X11Error& error) {
            failure = error.description();
        }
        lock.lock();
        if (fresh && takeFresh(std::move(fresh), failure)) continue;
        if (!failureSaid_)
            say("keyboard and mouse: no fresh connection to the X display " + display + ": " + failure);
        failureSaid_ = true;
        // A server that does not answer made the try wait already.
        lossOrStop_.wait_until(lock, stop,
                               began + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options_.reopenEvery)),
                               [] { return false; });
    }
}

bool XTestPoster::takeFresh(std::shared_ptr<X11Connection> fresh, std::string& failure) {
    const std::string display = connection_->displayName();
    // Kept for the keys typed meanwhile, should the fresh one fail.
    const auto map = map_;
    const auto state = state_;
    const auto size = size_;
    try {
        start(fresh);
        lost_ = false;
        const std::vector<InputPostBacklog::Event> held = backlog_.take();
        const bool posted = use([&](Display* x) {
            for (const auto& event : held)
                postOn(x, event);
            XFlush(x);
        });
        if (!posted) {
            // Most likely lost before it went out: it waits for the next.
            for (const auto& event : held)
                backlog_.push(event);
            throw X11Error("the connection to the X display " + display + " was lost at once");
        }
        const std::size_t dropped = backlog_.takeDropped();
        say("keyboard and mouse: a fresh connection to the X display " + display + " is open" +
            (held.empty() ? std::string()
                          : "; the " + std::to_string(held.size()) + " events held meanwhile follow"));
        if (dropped > 0)
            say("keyboard and mouse: " + std::to_string(dropped) + " events sent while the X display " +
                display + " did not answer were dropped, past the " + std::to_string(backlog_.bound()) +
                " that wait");
        lossSaid_ = false;
        failureSaid_ = false;
        return true;
    } catch (const X11Error& error) {
        failure = error.description();
        // Lost again, or no XTest: the next try opens another.
        fresh->close();
        lost_ = true;
        map_ = map;
        state_ = state;
        size_ = size;
        return false;
    }
}

void XTestPoster::onModifiersChanged(std::function<void()> told) {
    {
        std::lock_guard lock(mutex_);
        modifiersTold_ = std::move(told);
    }
    noticing_ = std::jthread([this](const std::stop_token& stop) { noticeWhileOpen(stop); });
}

void XTestPoster::noticeWhileOpen(const std::stop_token& stop) {
    support::setCurrentThreadName("x11-input-notice");
    // A descriptor of the connection's socket of this thread's own: the
    // poster's is replaced (and closed) with the connection, maybe while
    // this thread waits on it.
    support::FileDescriptor socket;
    std::uint64_t watched = 0;
    while (!stop.stop_requested()) {
        // Drained before the look at what it was rung for, so that no ring
        // is missed.
        noticeWake_.drain();
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            if (!lost_) use([&](Display* display) { drainEvents(display, true); });
            if (lost_) {
                // A lost socket stays readable: the next is awaited.
                socket = {};
                watched = 0;
            } else if (watched != connections_) {
                socket = support::FileDescriptor(::fcntl(connection_->fileDescriptor(), F_DUPFD_CLOEXEC, 0));
                watched = connections_;
            }
            changed = std::exchange(modifiersChanged_, false);
        }
        if (changed) modifiersTold_();
        std::array<pollfd, 2> waits{{{socket.get(), POLLIN, 0}, {noticeWake_.fd(), POLLIN, 0}}};
        ::poll(waits.data(), waits.size(), -1);
    }
}

void XTestPoster::say(const std::string& line) const {
    if (options_.log) options_.log(line);
}

template <class Body> bool XTestPoster::use(Body&& body) {
    if (!lost_) {
        try {
            StuckCallWatch::Call call(watch_);
            connection_->use(std::forward<Body>(body));
            return true;
        } catch (const X11Error&) {
            // Lost or closed.
            lost_ = true;
        }
    }
    noteLoss();
    return false;
}

void XTestPoster::post(const InputPostBacklog::Event& event) {
    if (awaitingFresh()) {
        backlog_.push(event);
        return;
    }
    // What a lost connection had taken may have gone to the server or not:
    // it is not posted again.
    use([&](Display* display) { postOn(display, event); });
}

void XTestPoster::postOn(Display* display, const InputPostBacklog::Event& event) {
    using Kind = InputPostBacklog::Event::Kind;
    switch (event.kind) {
    case Kind::key: {
        const unsigned long serial = NextRequest(display);
        XTestFakeKeyEvent(display, static_cast<unsigned>(event.code), event.down, CurrentTime);
        if (effectOf(event.code) == KeyboardMap::Effect::none) return;
        stateUnsure_ = true;
        unsureSince_ = serial;
        return;
    }
    case Kind::button:
        XTestFakeButtonEvent(display, static_cast<unsigned>(event.code), event.down, CurrentTime);
        return;
    case Kind::motion:
        XTestFakeMotionEvent(display, DefaultScreen(display), event.code, static_cast<int>(event.value),
                             CurrentTime);
        return;
    case Kind::remap: {
        std::vector<KeySym> symbols;
        for (const std::uint32_t symbol : borrowedKeysyms(event.value))
            symbols.push_back(symbol);
        // The core request gives the key one group, which every group of
        // the keyboard reaches by wrapping.
        XChangeKeyboardMapping(display, event.code, static_cast<int>(symbols.size()), symbols.data(), 1);
        mapChanged_ = true;
        return;
    }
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
            if (notice.state.mods != state_.modifiers && modifiersTold_) {
                modifiersChanged_ = true;
                noticeWake_.ring();
            }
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
    std::lock_guard lock(mutex_);
    std::shared_ptr<const KeyboardMap> read;
    unsigned long serial = 0;
    const bool live = use([&](Display* display) {
        drainEvents(display, false);
        if (!mapChanged_ && map_) return;
        serial = NextRequest(display);
        read = std::make_shared<const KeyboardMap>(readKeyboardMap(display));
    });
    // A read that the connection was lost in is no map.
    if (live && read) {
        map_ = std::move(read);
        mapSerial_ = serial;
        mapChanged_ = false;
        // The replies may have brought notices with them, which the
        // noticing thread cannot see come any more.
        use([&](Display* display) { drainEvents(display, true); });
    }
    // Awaiting a fresh connection, the keys are typed as the map was.
    if ((lost_ && !awaitingFresh()) || !map_) return std::make_shared<const KeyboardMap>();
    return map_;
}

KeyboardState XTestPoster::keyboardState() {
    std::lock_guard lock(mutex_);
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
        // The reply may have brought notices with it, which the noticing
        // thread cannot see come any more.
        drainEvents(display, true);
    });
    if (lost_ && !awaitingFresh()) return KeyboardState{};
    return state_;
}

void XTestPoster::remapKey(int keycode, std::uint32_t keysym) {
    std::lock_guard lock(mutex_);
    post({InputPostBacklog::Event::Kind::remap, false, keycode, keysym});
}

InputPoster::ScreenSize XTestPoster::screenSize() {
    std::lock_guard lock(mutex_);
    use([&](Display* display) { drainEvents(display, true); });
    return size_;
}

void XTestPoster::key(int keycode, bool down) {
    std::lock_guard lock(mutex_);
    post({InputPostBacklog::Event::Kind::key, down, keycode, 0});
}

void XTestPoster::stroke(const std::vector<KeyAction>& actions) {
    if (actions.empty()) return;
    std::lock_guard lock(mutex_);
    if (awaitingFresh()) {
        for (const KeyAction& action : actions)
            backlog_.push({InputPostBacklog::Event::Kind::key, action.down, action.keycode, 0});
        return;
    }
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
    std::lock_guard lock(mutex_);
    post({InputPostBacklog::Event::Kind::button, down, button, 0});
}

void XTestPoster::motion(int x, int y) {
    std::lock_guard lock(mutex_);
    post({InputPostBacklog::Event::Kind::motion, false, x, static_cast<std::uint32_t>(y)});
}

void XTestPoster::flush() {
    std::lock_guard lock(mutex_);
    // What waits goes out with the fresh connection.
    if (awaitingFresh()) return;
    use([&](Display* display) { XFlush(display); });
}

} // namespace quenmire::x11
