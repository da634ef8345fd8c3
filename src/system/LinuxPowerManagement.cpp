/*
 * Keeps power assertions as entries in a map, each holding either a logind descriptor or a mark
 * for one X screen saver suspension. A create takes the resource first and records it under a new
 * number; a release looks the number up, drops the entry and resumes the screen saver where
 * needed. Bus and X errors come back as result codes.
 */
#include "system/LinuxPowerManagement.h"
#include "system/Uses.h"

#include "system/BusError.h"
#include "x11/X11Error.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace quenmire::system {

namespace {

const BusObject logindManager{"org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager"};

} // namespace

LinuxPowerManagement::LinuxPowerManagement(BusOpener openSystemBus, std::shared_ptr<X11Connection> display)
    : openSystemBus_(std::move(openSystemBus)), display_(std::move(display)) {}

LinuxPowerManagement::~LinuxPowerManagement() {
    for (const auto& [assertionID, held] : held_) {
        // The X connection is shared and may outlive this object, so its suspensions must be taken
        // back here. Descriptors need no step: they close with the map.
        if (std::holds_alternative<ScreenSaverHeld>(held)) suspendScreenSaver(false);
    }
}

IOReturn LinuxPowerManagement::assertionCreateWithName(const std::string& type, std::uint32_t level,
                                                       const std::string& name, std::uint32_t& assertionID) {
    // Refused before anything is taken; the levels above 0 are treated alike. On every failure
    // assertionID keeps the caller's value.
    if (level == 0) return ioReturnError;
    std::lock_guard guard(lock_);
    std::optional<Held> held;
    if (type == "PreventUserIdleSystemSleep") {
        try {
            SdBus bus = openSystemBus_();
            BusMessage reply = bus.call(logindManager, "Inhibit", std::string("idle"), name,
                                        std::string("the screen is being shared"), std::string("block"));
            held.emplace(reply.read<support::FileDescriptor>());
        } catch (const BusError&) {
            return ioReturnError;
        }
    } else if (type == "PreventUserIdleDisplaySleep") {
        if (!suspendScreenSaver(true)) return ioReturnError;
        held.emplace(ScreenSaverHeld{});
    } else {
        return ioReturnError;
    }
    // Numbers count up from 1 and a release does not free one for reuse: after creating 1 and 2
    // and releasing 1, the next create gives 3.
    assertionID = nextID_++;
    held_.emplace(assertionID, std::move(*held));
    return ioReturnSuccess;
}

IOReturn LinuxPowerManagement::assertionRelease(std::uint32_t assertionID) {
    std::lock_guard guard(lock_);
    const auto found = held_.find(assertionID);
    if (found == held_.end()) return ioReturnNotFound;
    // Read before the erase, which invalidates `found`.
    const bool screenSaver = std::holds_alternative<ScreenSaverHeld>(found->second);
    // Closing the inhibitor's descriptor is what ends it.
    held_.erase(found);
    // The entry is gone even if the resume fails, so releasing the same number again gives
    // ioReturnNotFound.
    if (screenSaver && !suspendScreenSaver(false)) return ioReturnError;
    return ioReturnSuccess;
}

bool LinuxPowerManagement::suspendScreenSaver(bool suspend) {
    if (!display_) return false;
    try {
        return display_->use([suspend](Display* display) {
            int eventBase = 0;
            int errorBase = 0;
            if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return false;
            // The server counts suspensions per client, so each held
            // assertion adds one and each release takes one away.
            XScreenSaverSuspend(display, suspend ? True : False);
            if (suspend) XResetScreenSaver(display);
            XFlush(display);
            return true;
        });
    } catch (const X11Error&) {
        return false;
    }
}

} // namespace quenmire::system
