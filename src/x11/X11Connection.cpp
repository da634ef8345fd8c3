#include "x11/X11Connection.h"

#include "support/Environment.h"
#include "x11/X11DisplayAddress.h"
#include "x11/X11ErrorTrap.h"
#include "x11/X11Handshake.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quenmire::x11 {

namespace {

// Xlib keeps the cookie for the next XOpenDisplay in process-wide state, so
// setting it, opening and clearing it again are one step under this lock.
std::mutex& authorizationLock() {
    static std::mutex lock;
    return lock;
}

Display* openWithCookie(const std::string& display, const std::optional<X11Authority>& authority) {
    std::lock_guard lock(authorizationLock());
    if (authority) {
        std::string name = authority->name;
        std::vector<std::uint8_t> data = authority->data;
        XSetAuthorization(name.data(), static_cast<int>(name.size()), reinterpret_cast<char*>(data.data()),
                          static_cast<int>(data.size()));
    } else {
        XSetAuthorization(nullptr, 0, nullptr, 0);
    }
    Display* opened = XOpenDisplay(display.c_str());
    XSetAuthorization(nullptr, 0, nullptr, 0);
    return opened;
}

// Xwayland names itself through an extension of its own in newer versions
// and through its RandR outputs ("XWAYLAND0") in all of them.
bool runsOnWayland(Display* display) {
    int count = 0;
    if (char** names = XListExtensions(display, &count)) {
        const bool found = std::any_of(names, names + count,
                                       [](const char* name) { return std::strcmp(name, "XWAYLAND") == 0; });
        XFreeExtensionList(names);
        if (found) return true;
    }
    int event = 0;
    int error = 0;
    if (!XRRQueryExtension(display, &event, &error)) return false;
    X11ErrorTrap trap;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return false;
    bool found = false;
    for (int index = 0; index < resources->noutput && !found; ++index) {
        if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[index])) {
            found = std::strncmp(info->name, "XWAYLAND", 8) == 0;
            XRRFreeOutputInfo(info);
        }
    }
    XRRFreeScreenResources(resources);
    return found;
}

// The cookie Xlib would present for `display`, from the file it reads by
// default; none when that holds none that fits.
std::optional<X11Authority> xlibCookie(const std::string& display) {
    const auto file = X11Authority::defaultFile(support::processEnvironment());
    if (!file) return std::nullopt;
    return X11Authority::forDisplay(display, *file);
}

// Throws X11Error unless something at `display` takes an X11 setup within
// `seconds`. Without a cookie of ours Xlib presents one of its own choosing:
// the setup is tried again with the cookie Xlib would find, so that a
// refusal is this error and never reaches XOpenDisplay, whose transport
// writes the server's reason to standard error on every try. Only where
// that cookie cannot be worked out here (a display on another host) does
// XOpenDisplay learn whether it takes Xlib's own.
void reach(const std::string& display, const std::optional<X11Authority>& authority, double seconds) {
    const auto address = X11DisplayAddress::of(display);
    if (!address) throw X11Error("\"" + display + "\" is not an X display name");
    auto tried = X11Handshake::exchange(*address, authority, seconds);
    if (tried.answer == X11Handshake::Answer::refused && !authority) {
        const std::optional<X11Authority> xlibs = xlibCookie(display);
        if (xlibs) {
            tried = X11Handshake::exchange(*address, xlibs, seconds);
        } else if (!address->isLocal()) {
            return;
        }
    }
    switch (tried.answer) {
    case X11Handshake::Answer::unreachable:
        throw X11Error("nothing is listening at the X display " + display + " (" + tried.reason + ")");
    case X11Handshake::Answer::silent:
        throw X11Error("the X display " + display + " did not answer (" + tried.reason + ")");
    case X11Handshake::Answer::refused:
        throw X11Error("the X display " + display + " refused the connection (" + tried.reason + ")");
    case X11Handshake::Answer::accepted:
        break;
    }
}

std::string unopened(const std::string& display) {
    return "could not open the X display " + display;
}

} // namespace

struct X11Connection::Handlers {
    // Xlib calls this on a lost connection after its I/O error handler;
    // returning (instead of exiting) leaves the display marked broken, and
    // every later Xlib call on it returns at once.
    static void lost(Display*, void* data) {
        auto* connection = static_cast<X11Connection*>(data);
        // Under the connection's lock: every Xlib call is made in a `use`.
        if (!connection->lost_.load()) connection->lostBy_ = std::this_thread::get_id();
        connection->lost_.store(true);
    }
};

std::shared_ptr<X11Connection> X11Connection::open(const std::string& display,
                                                   const std::optional<X11Authority>& authority) {
    return open(display, authority, Options{});
}

std::shared_ptr<X11Connection> X11Connection::open(const std::string& display,
                                                   const std::optional<X11Authority>& authority,
                                                   Options options) {
    reach(display, authority, options.answerSeconds);
    X11ErrorTrap::installHandlers();
    Display* opened = openWithCookie(display, authority);
    if (opened == nullptr) throw X11Error(unopened(display));
    std::shared_ptr<X11Connection> connection(new X11Connection(display, opened));
    XSetIOErrorExitHandler(opened, &Handlers::lost, connection.get());
    connection->fileDescriptor_ = ConnectionNumber(opened);
    connection->socket_ = support::FileDescriptor(::fcntl(connection->fileDescriptor_, F_DUPFD_CLOEXEC, 0));
    connection->owner_ = X11Handshake::peerOwner(connection->fileDescriptor_);
    connection->isXwayland_ = connection->use([](Display* x) { return runsOnWayland(x); });
    return connection;
}

namespace {

// Why `display` cannot be opened with the cookie Xlib chooses, or else what
// `check` finds wrong with it; none when neither.
std::optional<std::string> whyNot(const std::string& display,
                                  const std::function<std::optional<std::string>(Display*)>& check) {
    try {
        reach(display, std::nullopt, X11Connection::Options{}.answerSeconds);
    } catch (const X11Error& error) {
        return error.description();
    }
    Display* opened = openWithCookie(display, std::nullopt);
    if (opened == nullptr) return unopened(display);
    std::optional<std::string> why = check(opened);
    XCloseDisplay(opened);
    return why;
}

} // namespace

std::optional<std::string> X11Connection::whyUnopenable(const std::string& display) {
    return whyNot(display, [](Display*) { return std::optional<std::string>(); });
}

std::optional<std::string> X11Connection::whyNoWindows(const std::string& display) {
    return whyNot(display, [&](Display* opened) -> std::optional<std::string> {
        const int visualClass = DefaultVisual(opened, DefaultScreen(opened))->c_class;
        if (visualClass == TrueColor) return std::nullopt;
        return "the screen of the X display " + display + " is not TrueColor (visual class " +
               std::to_string(visualClass) + ", colour maps), and the tray's windows need a TrueColor one";
    });
}

std::mutex& X11Connection::inputRecordLock() {
    static std::mutex lock;
    return lock;
}

X11Connection::X11Connection(std::string displayName, Display* display)
    : displayName_(std::move(displayName)), display_(display) {}

X11Connection::~X11Connection() {
    close();
}

void X11Connection::setOnLost(LostAction action) {
    std::lock_guard lock(onLostMutex_);
    onLost_ = std::move(action);
}

void X11Connection::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // XCloseDisplay does not talk to a server whose connection broke.
    if (display_ != nullptr) closeDisplay();
    display_ = nullptr;
}

void X11Connection::abandon() {
    // A call waiting for the server reads the end of the stream, and Xlib
    // takes the connection for lost.
    if (socket_.isOpen()) ::shutdown(socket_.get(), SHUT_RDWR);
}

void X11Connection::closeIfLostHere() {
    if (display_ == nullptr || !lost_.load() || lostBy_ != std::this_thread::get_id()) return;
    closeDisplay();
    display_ = nullptr;
}

void X11Connection::closeDisplay() {
    std::unique_lock record(inputRecordLock(), std::defer_lock);
    if (joinedInputRecord_) record.lock();
    XCloseDisplay(display_);
}

std::string X11Connection::lostReason() const {
    return "the connection to the X display " + displayName_ + " was lost";
}

void X11Connection::reportLoss() {
    if (lossReported_.exchange(true)) return;
    LostAction action;
    {
        std::lock_guard lock(onLostMutex_);
        action = onLost_;
    }
    if (action) action(lostReason());
}

X11Connection::Turn::Turn(X11Connection& connection) : connection_(connection), lock_(connection.mutex_) {
    if (connection_.closed_) {
        lock_.unlock();
        throw X11Error("the connection to the X display " + connection_.displayName_ + " is closed");
    }
    if (connection_.lost_.load()) {
        lock_.unlock();
        connection_.reportLoss();
        throw X11Lost(connection_.lostReason());
    }
}

X11Connection::Turn::~Turn() {
    if (lock_.owns_lock()) {
        connection_.closeIfLostHere();
        lock_.unlock();
    }
    // A body that threw may have found the loss; report it all the same.
    if (!connection_.lost_.load()) return;
    try {
        connection_.reportLoss();
    } catch (...) {
        // A report that throws while the body's own error is on its way out
        // cannot be passed on.
    }
}

void X11Connection::Turn::finish() {
    if (!connection_.lost_.load()) return;
    connection_.closeIfLostHere();
    lock_.unlock();
    connection_.reportLoss();
    throw X11Lost(connection_.lostReason());
}

} // namespace quenmire::x11
