#include "x11/X11ScreenCapture.h"

#include "rfb/FrameGeneration.h"
#include "x11/FrameStoragePool.h"
#include "x11/X11ErrorTrap.h"
#include "x11/X11ScreenReader.h"
#include "x11/X11Uncapturable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

// X.h names a query class CursorShape; here that is the pointer image type.
#undef CursorShape

namespace quenmire::x11 {

using rfb::CursorShape;
using rfb::FrameBuffer;
using rfb::FrameGeneration;
using rfb::PointerPlace;
using rfb::Rect;

namespace {

// Frames whose changed areas are remembered, to bring reused storage up to
// date; older storage is refilled whole.
constexpr std::size_t rememberedFrames = 8;
// More changed rectangles than this are read as their bounding box: one
// request instead of many.
constexpr std::size_t mostAreas = 64;
// How many turns the pointer's image is asked for after it changed.
constexpr int cursorReadTries = 30;

Rect boundingBox(const std::vector<Rect>& areas) {
    int left = areas.front().x, top = areas.front().y;
    int right = left + areas.front().width, bottom = top + areas.front().height;
    for (const Rect& area : areas) {
        left = std::min(left, area.x);
        top = std::min(top, area.y);
        right = std::max(right, area.x + area.width);
        bottom = std::max(bottom, area.y + area.height);
    }
    return {left, top, right - left, bottom - top};
}

// Copies `area` of `from` into `to`, except where `fresh` covers it: those
// pixels are about to be read anew, and copying them first would be wasted.
void copyOutside(const FrameBuffer::Bytes& from, FrameBuffer::Bytes& to, int width, const Rect& area,
                 const std::vector<Rect>& fresh, std::vector<std::pair<int, int>>& covered) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const int right = area.x + area.width;
    for (int row = area.y; row < area.y + area.height; ++row) {
        covered.clear();
        for (const Rect& r : fresh) {
            if (row >= r.y && row < r.y + r.height && r.x < right && r.x + r.width > area.x)
                covered.emplace_back(r.x, r.x + r.width);
        }
        std::sort(covered.begin(), covered.end());
        int x = area.x;
        const auto copy = [&](int end) {
            if (end <= x) return;
            const std::size_t offset =
                static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * 4;
            std::memcpy(to.data() + offset, from.data() + offset, static_cast<std::size_t>(end - x) * 4);
        };
        for (const auto& [begin, end] : covered) {
            copy(std::min(begin, right));
            x = std::max(x, end);
            if (x >= right) break;
        }
        copy(right);
    }
}

// Asks for the raw motion of every pointer device, reported on the root
// window whichever window the pointer is over: the pointer's moves then cost
// a report each, and a still pointer nothing. The extension's opcode, or
// none when the server has no XI2 (the pointer's place is then read only
// when its image changes).
std::optional<int> selectPointerMotion(X11Connection& connection, Display* x, Window root) {
    // libXi adds this connection to its record of displays at its first call.
    std::lock_guard record(X11Connection::inputRecordLock());
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(x, "XInputExtension", &opcode, &event, &error)) return std::nullopt;
    connection.joinedInputRecord();
    int major = 2, minor = 0;
    if (XIQueryVersion(x, &major, &minor) != Success) return std::nullopt;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    if (XISelectEvents(x, root, &mask, 1) != Success) return std::nullopt;
    return opcode;
}

} // namespace

struct X11ScreenCapture::Events {
    ::Damage damage = 0;
    XserverRegion region = 0;
    // Damage the watch has moved aside since the last capture.
    XserverRegion pending = 0;
    int damageBase = 0;
    int fixesBase = 0;
    std::optional<int> randrBase;
    // The input extension's major opcode, whose raw motion events tell that
    // the pointer moved, whichever window it is over; none without XI2.
    std::optional<int> inputOpcode;
};

std::shared_ptr<X11ScreenCapture> X11ScreenCapture::open(const std::string& display,
                                                         const std::optional<X11Authority>& authority) {
    return open(display, authority, Options{});
}

std::shared_ptr<X11ScreenCapture> X11ScreenCapture::open(const std::string& display,
                                                         const std::optional<X11Authority>& authority,
                                                         Options options) {
    auto connection = X11Connection::open(display, authority, X11Connection::Options{options.answerSeconds});
    std::shared_ptr<X11ScreenCapture> capture(new X11ScreenCapture(connection, std::move(options)));
    connection->use([&](Display* x) {
        auto events = std::make_unique<Events>();
        int error = 0;
        if (!XDamageQueryExtension(x, &events->damageBase, &error))
            throw X11Uncapturable("the X server at " + display +
                                  " has no DAMAGE extension, which capture needs");
        if (!XFixesQueryExtension(x, &events->fixesBase, &error))
            throw X11Uncapturable("the X server at " + display +
                                  " has no XFIXES extension, which capture needs");
        int major = 2, minor = 0;
        XFixesQueryVersion(x, &major, &minor);
        int randrEvents = 0;
        if (XRRQueryExtension(x, &randrEvents, &error)) events->randrBase = randrEvents;

        try {
            capture->reader_ = std::make_unique<X11ScreenReader>(x, capture->options_.sharedMemory);
        } catch (const X11Lost&) {
            throw;
        } catch (const X11Error& unreadable) {
            // The reader refuses only a screen whose pixels it cannot read.
            throw X11Uncapturable(unreadable.description());
        }
        const Window root = DefaultRootWindow(x);
        events->damage = XDamageCreate(x, root, XDamageReportNonEmpty);
        events->region = XFixesCreateRegion(x, nullptr, 0);
        events->pending = XFixesCreateRegion(x, nullptr, 0);
        XFixesSelectCursorInput(x, root, XFixesDisplayCursorNotifyMask);
        if (events->randrBase) XRRSelectInput(x, root, RRScreenChangeNotifyMask);
        events->inputOpcode = selectPointerMotion(*connection, x, root);
        // A new damage object starts with the whole window damaged, and
        // RandR reports the configuration to a new listener: the first frame
        // is read whole in any case, so these first reports are dropped.
        XDamageSubtract(x, events->damage, None, None);
        XSync(x, False);
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
        }
        capture->events_ = std::move(events);
        capture->width_ = DisplayWidth(x, DefaultScreen(x));
        capture->height_ = DisplayHeight(x, DefaultScreen(x));
        capture->readCursor(x);
        capture->readPointerPlace(x);
    });
    std::weak_ptr<X11ScreenCapture> weak = capture;
    connection->setOnLost([weak](const std::string& reason) {
        if (auto strong = weak.lock()) strong->lost(reason);
    });
    return capture;
}

X11ScreenCapture::X11ScreenCapture(std::shared_ptr<X11Connection> connection, Options options)
    : connection_(std::move(connection)), options_(std::move(options)),
      name_(options_.name.empty() ? connection_->displayName() : options_.name),
      generation_(std::make_shared<FrameGeneration>()), pool_(std::make_shared<FrameStoragePool>(2)) {}

X11ScreenCapture::~X11ScreenCapture() {
    stop();
    {
        std::lock_guard lock(threadMutex_);
        // The last owner went in a report on the watching thread itself: it
        // touches nothing of the capture's on its way out, so it may finish
        // on its own.
        if (watcher_.joinable() && watcher_.get_id() == std::this_thread::get_id()) watcher_.detach();
        wake_.reset();
    }
    std::lock_guard lock(captureMutex_);
    // A capture whose open failed before its reader was made has none.
    if (!reader_) return;
    try {
        connection_->use([&](Display* x) { reader_->release(x); });
    } catch (const X11Error&) {
        // Lost or closed: only this side's memory is let go, below.
    }
    reader_.reset();
}

int X11ScreenCapture::width() const {
    std::lock_guard lock(stateMutex_);
    return width_;
}

int X11ScreenCapture::height() const {
    std::lock_guard lock(stateMutex_);
    return height_;
}

std::optional<CursorShape> X11ScreenCapture::cursorShape() const {
    std::lock_guard lock(stateMutex_);
    return cursor_;
}

std::uint64_t X11ScreenCapture::cursorShapeChanges() const {
    std::lock_guard lock(stateMutex_);
    return cursorChanges_;
}

std::optional<PointerPlace> X11ScreenCapture::pointerPlace() const {
    std::lock_guard lock(stateMutex_);
    return place_;
}

std::shared_ptr<void> X11ScreenCapture::followPointer() {
    ++followers_;
    // The watch waits for nothing while none followed: it is to look again.
    {
        std::lock_guard lock(threadMutex_);
        if (wake_) wake_->ring();
    }
    // The hold names nothing; its end is what counts. The capture may be
    // gone by then.
    std::weak_ptr<X11ScreenCapture> capture = weak_from_this();
    return std::shared_ptr<void>(static_cast<void*>(this), [capture](void*) {
        if (const auto alive = capture.lock()) --alive->followers_;
    });
}

X11ScreenCapture::StoppedAction X11ScreenCapture::onStopped() const {
    std::lock_guard lock(stateMutex_);
    return onStopped_;
}

void X11ScreenCapture::setOnStopped(StoppedAction action) {
    std::lock_guard lock(stateMutex_);
    onStopped_ = std::move(action);
}

X11ScreenCapture::Damage X11ScreenCapture::latestDamage() const {
    std::lock_guard lock(captureMutex_);
    return damage_;
}

std::optional<std::vector<Rect>> X11ScreenCapture::damageBetween(const FrameBuffer& earlier,
                                                                 const FrameBuffer& later) const {
    if (earlier.width() != later.width() || earlier.height() != later.height()) return std::nullopt;
    if (earlier.sharesStorage(later)) return std::vector<Rect>{};
    std::lock_guard lock(captureMutex_);
    // Storage is used again once nobody holds its frame, so an address may
    // stand in the history more than once; the caller holds both frames, so
    // each is the newest entry with its address.
    const auto newest = [&](const FrameBuffer& frame, std::size_t end) {
        for (std::size_t index = end; index-- > 0;) {
            if (history_[index].storage == frame.storage().get()) return std::optional<std::size_t>(index);
        }
        return std::optional<std::size_t>();
    };
    const std::optional<std::size_t> last = newest(later, history_.size());
    if (!last) return std::nullopt;
    const std::optional<std::size_t> first = newest(earlier, *last);
    if (!first) return std::nullopt;
    std::vector<Rect> areas;
    for (std::size_t index = *first + 1; index <= *last; ++index)
        areas.insert(areas.end(), history_[index].areas.begin(), history_[index].areas.end());
    return areas;
}

bool X11ScreenCapture::usesSharedMemory() const {
    std::lock_guard lock(captureMutex_);
    return reader_ && reader_->usesSharedMemory();
}

void X11ScreenCapture::lost(const std::string& reason) {
    StoppedAction action;
    {
        std::lock_guard lock(stateMutex_);
        if (stopped_) return;
        stopped_ = true;
        action = onStopped_;
    }
    if (action) action(std::make_exception_ptr(X11Lost(reason)));
}

void X11ScreenCapture::start() {
    std::lock_guard lock(threadMutex_);
    if (connection_->isLost())
        throw X11Lost("the connection to the X display " + connection_->displayName() + " was lost");
    if (watcher_.joinable()) return;
    auto wake = std::make_shared<const support::WakeEvent>(std::nothrow);
    if (!wake->isOpen()) throw X11Error("could not make the capture's wake-up descriptor");
    wake_ = wake;
    // Handed over here, not looked up by the thread: a stop that comes first
    // takes wake_ away.
    watcher_ = std::jthread([this, wake](std::stop_token stop) { watch(stop, wake); });
}

void X11ScreenCapture::stop() {
    std::jthread ending;
    std::shared_ptr<const support::WakeEvent> wake;
    {
        std::lock_guard lock(threadMutex_);
        if (!watcher_.joinable()) return;
        // Asked from the watching thread itself (an onStopped that stops):
        // it ends at its next turn, and the destructor joins it.
        if (watcher_.get_id() == std::this_thread::get_id()) {
            watcher_.request_stop();
            return;
        }
        ending = std::move(watcher_);
        wake = std::exchange(wake_, nullptr);
    }
    ending.request_stop();
    wake->ring();
    ending.join();
}

void X11ScreenCapture::watch(std::stop_token stop, std::shared_ptr<const support::WakeEvent> wake) {
    // Kept here: a lost connection's report may drop the capture's last
    // owner while this thread is still inside the connection.
    const std::shared_ptr<X11Connection> connection = connection_;
    double lastAdvance = -INFINITY;
    // When the change not yet reported was first seen (none while there is
    // none), and when the latest was.
    std::optional<double> owedSince;
    double lastChange = -INFINITY;
    double lastPointerLook = -INFINITY;
    double pointerLook = options_.pointerLookSeconds;
    int cursorTries = 0;
    // Sessions are told once the screen has been quiet for a moment, so
    // that a picture still being drawn is not read half done; but at least
    // once per interval while the drawing goes on, and never twice within
    // one.
    const auto due = [&] {
        return std::max(lastAdvance + options_.frameInterval,
                        std::min(lastChange + options_.quietSeconds, *owedSince + options_.frameInterval));
    };
    while (!stop.stop_requested()) {
        // No time-out while nothing is owed: an unchanged screen wakes
        // nothing here.
        std::optional<double> wait;
        if (cursorTries > 0) wait = options_.frameInterval;
        if (owedSince) wait = std::max(0.0, due() - options_.clock());
        const bool followed = followers_ > 0;
        if (followed) {
            const double look = std::max(0.0, lastPointerLook + pointerLook - options_.clock());
            wait = wait ? std::min(*wait, look) : look;
        }
        pollfd entries[2] = {{connection->fileDescriptor(), POLLIN, 0}, {wake->fd(), POLLIN, 0}};
        if (wait) {
            // To the microsecond: the quiet wait is a few milliseconds.
            const auto nanoseconds = static_cast<long long>(std::ceil(*wait * 1e6)) * 1000;
            const timespec timeout{static_cast<time_t>(nanoseconds / 1'000'000'000),
                                   static_cast<long>(nanoseconds % 1'000'000'000)};
            ::ppoll(entries, 2, &timeout, nullptr);
        } else {
            ::ppoll(entries, 2, nullptr, nullptr);
        }
        if (stop.stop_requested()) break;
        if (entries[1].revents & POLLIN) wake->drain();
        try {
            const bool look = followed && options_.clock() >= lastPointerLook + pointerLook;
            if (look) lastPointerLook = options_.clock();
            const std::optional<PointerPlace> placeBefore = pointerPlace();
            const bool changed = handleEvents(*connection, cursorTries, false, look);
            // A pointer that moves is looked at often, one that rests ever
            // less often.
            if (pointerPlace() != placeBefore) {
                pointerLook = options_.pointerLookSeconds;
            } else if (look) {
                pointerLook = std::max(options_.pointerLookSeconds,
                                       std::min(pointerLook * 2, options_.pointerRestSeconds));
            }
            if (changed) {
                lastChange = options_.clock();
                if (!owedSince) owedSince = lastChange;
            }
            // Quiet on the clock is not yet quiet at the server: a client's
            // drawing may still wait there, unread or not yet done. A round
            // trip brings the reports of everything the server did before
            // it; new drawing among them means the picture is still being
            // drawn (unless the interval is up).
            if (owedSince && options_.clock() >= due() &&
                options_.clock() < *owedSince + options_.frameInterval &&
                handleEvents(*connection, cursorTries, true, false)) {
                lastChange = options_.clock();
                continue;
            }
        } catch (const X11Error&) {
            // Lost: reported through the connection; nothing more to watch.
            break;
        }
        if (owedSince && options_.clock() >= due()) {
            owedSince.reset();
            lastAdvance = options_.clock();
            generation_->advance();
        }
    }
}

bool X11ScreenCapture::handleEvents(X11Connection& connection, int& cursorTries, bool roundTrip,
                                    bool lookAtPointer) {
    return connection.use([&](Display* x) {
        if (roundTrip) XSync(x, False);
        // Its reply may bring reports into Xlib's queue, read below.
        bool changed = lookAtPointer && readPointerPlace(x);
        // Reading the pointer's image may bring more reports into Xlib's
        // queue, where the next poll would not see them: go on until it is
        // empty.
        do {
            bool moved = false;
            while (XPending(x) > 0) {
                XEvent event;
                XNextEvent(x, &event);
                if (event.type == GenericEvent && events_->inputOpcode &&
                    event.xcookie.extension == *events_->inputOpcode) {
                    // However many moves came, one look at where it is now.
                    moved = true;
                    continue;
                }
                changed = handleEvent(x, event, cursorTries) || changed;
            }
            if (moved) changed = readPointerPlace(x) || changed;
            // The server now and then has no image to give (one whose maker
            // has gone); the next turns ask again, for a while.
            if (cursorTries > 0) {
                const auto read = readCursor(x);
                cursorTries = read ? 0 : cursorTries - 1;
                changed = read.value_or(false) || changed;
            }
        } while (XEventsQueued(x, QueuedAlready) > 0);
        // Sends what moved the damage aside before the watch waits again.
        XFlush(x);
        return changed;
    });
}

bool X11ScreenCapture::handleEvent(Display* x, XEvent& event, int& cursorTries) {
    if (event.type == events_->damageBase + XDamageNotify) {
        // The damage is moved aside, to be read with the next capture, so
        // that the server reports the next drawing too: that is how the
        // watch sees whether drawing goes on.
        XDamageSubtract(x, events_->damage, None, events_->region);
        XFixesUnionRegion(x, events_->pending, events_->pending, events_->region);
        return true;
    }
    if (event.type == events_->fixesBase + XFixesCursorNotify) {
        cursorTries = cursorReadTries;
        return false;
    }
    if (!events_->randrBase || event.type != *events_->randrBase + RRScreenChangeNotify) return false;
    // The server also sends one when the capture starts to listen.
    XRRUpdateConfiguration(&event);
    const int width = DisplayWidth(x, DefaultScreen(x));
    const int height = DisplayHeight(x, DefaultScreen(x));
    std::lock_guard lock(stateMutex_);
    if (width == width_ && height == height_) return false;
    width_ = width;
    height_ = height;
    resized_ = true;
    return true;
}

bool X11ScreenCapture::readPointerPlace(Display* x) {
    Window root = None, child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    // False: the pointer is on another screen of the display.
    if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return false;
    std::lock_guard lock(stateMutex_);
    const PointerPlace place{rootX, rootY};
    if (place_ == place) return false;
    place_ = place;
    return true;
}

std::optional<bool> X11ScreenCapture::readCursor(Display* x) {
    X11ErrorTrap trap;
    XFixesCursorImage* image = XFixesGetCursorImage(x);
    if (image == nullptr) return std::nullopt;
    const PointerPlace place{image->x, image->y};
    // Xlib hands the 32-bit pixels out in longs.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image->width) * image->height);
    for (std::size_t index = 0; index < pixels.size(); ++index)
        pixels[index] = static_cast<std::uint32_t>(image->pixels[index]);
    // Whole, however large: the cursor pseudo-encoding carries any size the
    // X server's 16-bit sides can.
    auto shape =
        CursorShape::fromPremultipliedARGB(pixels, image->width, image->height, image->xhot, image->yhot);
    XFree(image);
    std::lock_guard lock(stateMutex_);
    const bool moved = place_ != place;
    place_ = place;
    if (shape == cursor_) return moved;
    cursor_ = std::move(shape);
    ++cursorChanges_;
    return true;
}

FrameBuffer X11ScreenCapture::latestFrame() {
    std::lock_guard lock(captureMutex_);
    try {
        return capture();
    } catch (const X11Error&) {
        // The loss is reported through onStopped; sessions keep the last
        // picture until the host ends them.
        if (current_) return *current_;
        throw;
    }
}

std::unique_ptr<FrameBuffer::Bytes> X11ScreenCapture::nextStorage(const std::vector<Rect>& areas) {
    const FrameBuffer& previous = *current_;
    auto reused = pool_->take(previous.width(), previous.height());
    // Reused storage still holds frame `reused->frame`: copy in what changed
    // after it, where this capture does not read anew. The history starts at
    // the last whole read, so every read in it has the current size.
    const bool remembered = reused && !history_.empty() && reused->frame + 1 >= history_.front().frame;
    if (!remembered) return std::make_unique<FrameBuffer::Bytes>(previous.bytes());
    std::vector<std::pair<int, int>> covered;
    for (const Read& read : history_) {
        if (read.frame <= reused->frame) continue;
        for (const Rect& area : read.areas)
            copyOutside(previous.bytes(), *reused->bytes, previous.width(), area, areas, covered);
    }
    return std::move(reused->bytes);
}

std::unique_ptr<FrameBuffer::Bytes> X11ScreenCapture::read(Display* x, const std::vector<Rect>& areas,
                                                           bool whole, int width, int height) {
    std::unique_ptr<FrameBuffer::Bytes> bytes;
    if (whole) {
        auto reused = pool_->take(width, height);
        bytes = reused ? std::move(reused->bytes)
                       : std::make_unique<FrameBuffer::Bytes>(FrameBuffer::byteCount(width, height));
    } else {
        bytes = nextStorage(areas);
    }
    bool complete = true;
    for (const Rect& area : areas)
        complete = reader_->read(x, area, bytes->data(), static_cast<std::size_t>(width) * 4) && complete;
    // A failed read means the screen changed size under the capture: its
    // report is on its way, and the next capture reads it whole.
    if (!complete) {
        std::lock_guard lock(stateMutex_);
        resized_ = true;
    }
    return bytes;
}

FrameBuffer X11ScreenCapture::capture() {
    bool resized = false;
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(stateMutex_);
        resized = std::exchange(resized_, false);
        width = width_;
        height = height_;
    }
    std::vector<Rect> areas;
    const bool whole = resized || !current_ || current_->width() != width || current_->height() != height;
    std::unique_ptr<FrameBuffer::Bytes> bytes;
    bool queued = false;
    connection_->use([&](Display* x) {
        XDamageSubtract(x, events_->damage, None, events_->region);
        XFixesUnionRegion(x, events_->region, events_->region, events_->pending);
        XFixesSetRegion(x, events_->pending, nullptr, 0);
        int count = 0;
        XRectangle* rectangles = XFixesFetchRegion(x, events_->region, &count);
        for (int index = 0; index < count; ++index) {
            const XRectangle& r = rectangles[index];
            const int left = std::max(0, static_cast<int>(r.x));
            const int top = std::max(0, static_cast<int>(r.y));
            const int right = std::min(width, r.x + static_cast<int>(r.width));
            const int bottom = std::min(height, r.y + static_cast<int>(r.height));
            if (left < right && top < bottom) areas.push_back({left, top, right - left, bottom - top});
        }
        if (rectangles != nullptr) XFree(rectangles);
        if (whole) {
            areas = {Rect{0, 0, width, height}};
        } else if (areas.size() > mostAreas) {
            areas = {boundingBox(areas)};
        }
        if (!areas.empty()) bytes = read(x, areas, whole, width, height);
        // Asked on every way out: the region's fetch above is a round trip
        // too, and may have read reports even when nothing changed.
        queued = XEventsQueued(x, QueuedAlready) > 0;
    });
    // Reports read by this thread's requests wait in Xlib's queue, where the
    // watching thread's poll cannot see them.
    if (queued) {
        std::lock_guard lock(threadMutex_);
        if (wake_) wake_->ring();
    }
    if (!bytes) return *current_;

    ++frameNumber_;
    FrameBuffer next(width, height, pool_->share(std::move(bytes), frameNumber_, width, height));
    // What was read before a whole read is never replayed after it: at
    // another size its areas would not fit this size's storage.
    if (whole) history_.clear();
    history_.push_back(Read{frameNumber_, next.storage().get(), areas});
    while (history_.size() > rememberedFrames)
        history_.pop_front();
    damage_ = Damage{current_ ? std::weak_ptr<const FrameBuffer::Bytes>(current_->storage())
                              : std::weak_ptr<const FrameBuffer::Bytes>(),
                     areas};
    current_ = next;
    return next;
}

} // namespace quenmire::x11
