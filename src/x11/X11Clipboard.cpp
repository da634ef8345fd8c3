/*
 * Bridges the display's CLIPBOARD selection and a text shared with other threads, with one thread
 * doing the X work after setup. Callers change the state under a mutex and ring a wake-up event;
 * the thread takes the pending write, runs one turn on the connection, then polls the X socket and
 * that event until the nearest deadline. Within a turn a write goes to the selection owner, while
 * XFixes notices start reads whose results come back into the state. Whoever changes the text
 * advances the change counter after releasing the mutex.
 */
#include "x11/X11Clipboard.h"

#include "rfb/FrameGeneration.h"
#include "support/ThreadName.h"
#include "support/WakeEvent.h"
#include "x11/ClipboardState.h"
#include "x11/SelectionOwner.h"
#include "x11/SelectionReader.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace quenmire::x11 {

using rfb::ClipboardContent;
using rfb::FrameGeneration;

struct X11Clipboard::Core {
    Core(std::shared_ptr<X11Connection> connection_, support::Clock clock_)
        : connection(std::move(connection_)), clock(std::move(clock_)) {
        // The nothrow constructor reports failure only through isOpen, so it is turned into an
        // X11Error here, before any thread exists.
        if (!wakeEvent.isOpen()) throw X11Error("cannot make the clipboard's wake-up event");
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void wake() const { wakeEvent.ring(); }

    // On the caller's thread, before the clipboard's thread starts.
    void setUp(Display* display);
    // The clipboard's thread.
    void run();
    // One turn with the connection's lock held: the pending write, the
    // deadlines, then every event that came.
    void turn(Display* display, std::shared_ptr<const ClipboardContent> write);
    void dispatch(Display* display, const XEvent& event);
    void readEnded(SelectionReader::Outcome outcome);
    int pollTimeout() const;

    const std::shared_ptr<X11Connection> connection;
    const support::Clock clock;
    const support::WakeEvent wakeEvent{std::nothrow};

    // Advanced after the text changed, without the lock.
    const std::shared_ptr<FrameGeneration> changes = std::make_shared<FrameGeneration>();

    // Guards state and stopping. The clipboard's thread takes it while inside the connection's
    // lock, so nothing may enter connection->use while holding it, or the two locks could
    // deadlock.
    std::mutex mutex;
    ClipboardState state;
    bool stopping = false;

    // The clipboard thread's own (set up before it starts).
    Window window = None;
    SelectionAtoms atoms;
    int fixesEventBase = 0;
    // Optional because both need the display and atoms, which exist only once setUp has run.
    std::optional<SelectionOwner> owner;
    std::optional<SelectionReader> reader;
    // What readBegins returned for the latest read or ownership change; readEnded hands it back to
    // the state along with the text.
    std::uint64_t readMark = 0;
    bool readAtStart = false;
};

void X11Clipboard::Core::setUp(Display* display) {
    int errorBase = 0, major = 5, minor = 0;
    // The event base is chosen by the server at run time, so dispatch needs it to recognise XFixes
    // events. The version query also announces this client's version, which XFixes expects before
    // its other requests.
    if (!XFixesQueryExtension(display, &fixesEventBase, &errorBase) ||
        !XFixesQueryVersion(display, &major, &minor))
        throw X11Error("the X server at " + connection->displayName() + " has no XFixes extension");
    atoms = SelectionAtoms::intern(display);
    // The window that owns the selection and hears of its changes; each
    // read makes a window of its own.
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(display, window, atoms.clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    owner.emplace(display, window, atoms, clock);
    reader.emplace(display, atoms, clock);
    // Asked after notices were selected: an owner already there causes no notice and is read in
    // the first turn, while one arriving in between is still announced.
    readAtStart = XGetSelectionOwner(display, atoms.clipboard) != None;
    XFlush(display);
}

void X11Clipboard::Core::run() {
    support::setCurrentThreadName("x11-clipboard");
    try {
        for (;;) {
            std::shared_ptr<const ClipboardContent> write;
            {
                std::lock_guard lock(mutex);
                // Checked before takeWrite, so a text set just before stop may never reach the
                // selection.
                if (stopping) break;
                write = state.takeWrite();
            }
            connection->use([&](Display* display) { turn(display, std::move(write)); });
            std::array<pollfd, 2> waits{
                {{connection->fileDescriptor(), POLLIN, 0}, {wakeEvent.fd(), POLLIN, 0}}};
            ::poll(waits.data(), waits.size(), pollTimeout());
            // Drained before the state is looked at again. Callers change the state before
            // ringing, so a ring swallowed here has its change seen at the top of the loop, and a
            // later ring ends the next poll at once.
            wakeEvent.drain();
        }
        connection->use([&](Display* display) {
            reader->close();
            // Destroying the window makes the server drop its ownership of the selection; the
            // flush sends the request, as no later turn would.
            XDestroyWindow(display, window);
            XFlush(display);
        });
    } catch (const X11Error&) {
        // Lost or closed: the clipboard keeps its last text.
    }
}

void X11Clipboard::Core::turn(Display* display, std::shared_ptr<const ClipboardContent> write) {
    if (readAtStart) {
        readAtStart = false;
        {
            std::lock_guard lock(mutex);
            readMark = state.readBegins();
        }
        // No notice supplied a timestamp for an owner that was there from the start, hence
        // CurrentTime.
        reader->begin(CurrentTime);
    }
    if (write) owner->own(std::move(write));
    // XPending sends what is waiting; the loop ends with Xlib's queue empty,
    // so the poll that follows misses nothing.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        dispatch(display, event);
    }
    // Only then are deadlines judged: an answer that came while this thread
    // waited for its turn (on a busy computer) is an answer, not a silence.
    owner->expire();
    if (auto outcome = reader->expire()) readEnded(std::move(*outcome));
}

void X11Clipboard::Core::dispatch(Display*, const XEvent& event) {
    if (event.type == fixesEventBase + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        // Taking the selection for a viewer's text raises a notice too, naming this window; acting
        // on it would read our own text back.
        if (notice.selection != atoms.clipboard || notice.owner == window) return;
        {
            std::lock_guard lock(mutex);
            readMark = state.readBegins();
        }
        // A new owner starts a read that finishes in a later event or deadline. An owner of None,
        // a destroyed window or a closed client leaves nothing to ask, so the read ends at once.
        if (notice.subtype == XFixesSetSelectionOwnerNotify && notice.owner != None)
            reader->begin(notice.selection_timestamp);
        else
            readEnded(SelectionReader::Outcome{}); // the owner went: no text
        return;
    }
    owner->handle(event);
    if (auto outcome = reader->handle(event)) readEnded(std::move(*outcome));
}

void X11Clipboard::Core::readEnded(SelectionReader::Outcome outcome) {
    if (outcome.failed) return;
    {
        std::lock_guard lock(mutex);
        state.readEnded(readMark, std::move(outcome.text));
    }
    changes->advance();
}

int X11Clipboard::Core::pollTimeout() const {
    std::optional<double> deadline = owner->nextDeadline();
    if (const auto reading = reader->nextDeadline())
        deadline = std::min(deadline.value_or(*reading), *reading);
    if (!deadline) return -1;
    // Rounded up so that poll does not return just short of the deadline and spin: 45.2 ms left
    // becomes 46. A deadline already past gives 0, and one further off than a minute gives 60,000,
    // after which the loop simply works out the rest anew.
    const double milliseconds = std::ceil((*deadline - clock()) * 1000.0);
    return static_cast<int>(std::clamp(milliseconds, 0.0, 60'000.0));
}

X11Clipboard::X11Clipboard(std::shared_ptr<X11Connection> connection, support::Clock clock)
    : core_(std::make_shared<Core>(std::move(connection), std::move(clock))) {
    // Runs on the caller's thread, so a failed setup throws out of the constructor with no thread
    // to clean up. Starting the thread afterwards makes the fields written here visible to it
    // without a lock.
    core_->connection->use([&](Display* display) { core_->setUp(display); });
    thread_ = std::thread([core = core_] { core->run(); });
}

X11Clipboard::~X11Clipboard() {
    stop();
}

void X11Clipboard::setClipboard(std::shared_ptr<const ClipboardContent> content) {
    {
        std::lock_guard lock(core_->mutex);
        core_->state.set(std::move(content));
    }
    core_->wake();
    core_->changes->advance();
}

std::shared_ptr<FrameGeneration> X11Clipboard::changes() const {
    return core_->changes;
}

std::optional<std::string> X11Clipboard::currentText() {
    const std::shared_ptr<const ClipboardContent> current = content();
    // The text is copied after content() has released the mutex; the shared pointer keeps the
    // object alive meanwhile.
    return current ? std::optional<std::string>(current->text()) : std::nullopt;
}

std::shared_ptr<const ClipboardContent> X11Clipboard::content() {
    std::lock_guard lock(core_->mutex);
    return core_->state.content();
}

void X11Clipboard::stop() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->wake();
    // A thread that ended by itself after a lost connection is still joinable and must be joined
    // before its std::thread is destroyed.
    if (thread_.joinable()) thread_.join();
}

} // namespace quenmire::x11
