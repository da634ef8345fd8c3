/*
 * Takes holds against idle sleep and against a dark display, each returned as an object whose
 * release() ends it. The sleep hold is a descriptor from logind; the display hold is one counted
 * suspension on the shared X connection, to be resumed once on that same connection. Bus and X
 * errors both reach the caller as IdleInhibitorError.
 */
#include "system/LinuxIdleInhibitor.h"

#include "support/FileDescriptor.h"
#include "system/BusError.h"
#include "x11/X11Error.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace quenmire::system {

using sharing::IdleInhibitor;
using sharing::IdleInhibitorError;
using x11::X11Connection;
using x11::X11Error;

namespace {

const BusObject logindManager{"org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager"};

// logind's inhibitor: closing its descriptor is what ends it.
class LogindInhibitor final : public IdleInhibitor::Hold {
  public:
    explicit LogindInhibitor(support::FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    // Replaces the held descriptor with an empty one, so the inhibitor ends now rather than at
    // destruction; a second call changes nothing.
    void release() override { descriptor_ = support::FileDescriptor(); }

  private:
    support::FileDescriptor descriptor_;
};

// Suspends or resumes the X screen saver for this client; throws
// IdleInhibitorError when the display cannot.
void suspendScreenSaver(X11Connection& connection, bool suspend) {
    bool done = false;
    try {
        done = connection.use([suspend](Display* display) {
            int eventBase = 0;
            int errorBase = 0;
            if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return false;
            // The server counts suspensions per client, so each hold adds
            // one and each release takes one away.
            XScreenSaverSuspend(display, suspend ? True : False);
            // Suspending stops the saver from starting but does not end one that is already
            // running; this reset does.
            if (suspend) XResetScreenSaver(display);
            // Xlib buffers requests, so without the flush the change could wait until the
            // connection is next used.
            XFlush(display);
            return true;
        });
    } catch (const X11Error& error) {
        throw IdleInhibitorError(error.description());
    }
    if (!done) throw IdleInhibitorError("the X display has no MIT-SCREEN-SAVER extension");
}

// One suspension of the X screen saver, resumed once.
class ScreenSaverSuspension final : public IdleInhibitor::Hold {
  public:
    explicit ScreenSaverSuspension(std::shared_ptr<X11Connection> display) : display_(std::move(display)) {}
    ~ScreenSaverSuspension() override {
        try {
            // After release() the pointer is null and nothing is resumed twice. The error is
            // swallowed because an exception leaving a destructor would end the program.
            if (display_) suspendScreenSaver(*std::exchange(display_, nullptr), false);
        } catch (const IdleInhibitorError&) {
        }
    }
    ScreenSaverSuspension(const ScreenSaverSuspension&) = delete;
    ScreenSaverSuspension& operator=(const ScreenSaverSuspension&) = delete;

    void release() override {
        // Cleared before the call, so a resume that throws is not tried again by the destructor.
        if (auto display = std::exchange(display_, nullptr)) suspendScreenSaver(*display, false);
    }

  private:
    std::shared_ptr<X11Connection> display_;
};

} // namespace

LinuxIdleInhibitor::LinuxIdleInhibitor(BusOpener openSystemBus, std::shared_ptr<X11Connection> display)
    : openSystemBus_(std::move(openSystemBus)), display_(std::move(display)) {}

std::unique_ptr<IdleInhibitor::Hold> LinuxIdleInhibitor::preventSystemSleep(const std::string& why) {
    try {
        SdBus bus = openSystemBus_();
        BusMessage reply = bus.call(logindManager, "Inhibit", std::string("idle"), why,
                                    std::string("the screen is being shared"), std::string("block"));
        // The inhibitor lives in the descriptor, not in the bus connection, so it outlasts `bus`,
        // which goes away on return.
        return std::make_unique<LogindInhibitor>(reply.read<support::FileDescriptor>());
    } catch (const BusError& error) {
        throw IdleInhibitorError(error.name().empty() ? error.description() : error.name());
    }
}

std::unique_ptr<IdleInhibitor::Hold> LinuxIdleInhibitor::keepDisplayOn(const std::string&) {
    if (!display_) throw IdleInhibitorError("no X display to keep lit");
    // Suspends before the hold exists: if this throws, no hold is left to resume a suspension that
    // was never made.
    suspendScreenSaver(*display_, true);
    return std::make_unique<ScreenSaverSuspension>(display_);
}

} // namespace quenmire::system
