/*
 * Answers a display watcher's questions from an X connection and from logind. X calls run inside
 * the connection's use(), and an X11Error or BusError ends here as none, false or a failed
 * declaration. The lock state needs both a live X server and an answer from the bus. After
 * construction only the atomic identifier counter changes.
 */
#include "unwired/X11DisplaySystem.h"

#include "system/BusError.h"
#include "x11/X11Connection.h"
#include "x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace quenmire::unwired {

using system::BusError;
using system::SdBus;
using x11::X11Connection;
using x11::X11Error;
using x11::X11ErrorTrap;

namespace {

// The defaults describe a server without DPMS: not enabled and at the "on" level, which reads as
// awake.
struct DpmsState {
    bool capable = false;
    bool enabled = false;
    CARD16 level = DPMSModeOn;
};

DpmsState dpmsState(Display* display) {
    DpmsState state;
    int eventBase = 0, errorBase = 0;
    if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) return state;
    state.capable = true;
    BOOL enabled = False;
    // When the query fails, `enabled` stays false, so callers treat DPMS as off.
    if (DPMSInfo(display, &state.level, &enabled)) state.enabled = enabled;
    return state;
}

} // namespace

X11DisplaySystem::X11DisplaySystem(std::shared_ptr<X11Connection> connection, system::BusOpener openSystemBus,
                                   std::string sessionPath)
    : connection_(std::move(connection)), openSystemBus_(std::move(openSystemBus)),
      sessionPath_(std::move(sessionPath)) {}

std::optional<SessionLockState> X11DisplaySystem::lockState() {
    try {
        // A round trip, so that a server gone away is found here and the
        // display reads unknown rather than awake.
        connection_->use([](Display* display) { XSync(display, False); });
    } catch (const X11Error&) {
        return std::nullopt;
    }
    try {
        SdBus bus = openSystemBus_();
        bool locked = bus.property<bool>(
            {"org.freedesktop.login1", sessionPath_, "org.freedesktop.login1.Session"}, "LockedHint");
        return locked ? SessionLockState::locked : SessionLockState::unlocked;
    } catch (const BusError&) {
        return std::nullopt;
    }
}

bool X11DisplaySystem::mainDisplayAsleep() {
    try {
        return connection_->use([](Display* display) {
            X11ErrorTrap trap;
            DpmsState state = dpmsState(display);
            // The level counts only while DPMS is enabled; any level but "on" is then sleep.
            return state.enabled && state.level != DPMSModeOn;
        });
    } catch (const X11Error&) {
        // A lost connection reads as awake here; lockState() is the call that reports it, with
        // none.
        return false;
    }
}

DisplaySystem::Declaration X11DisplaySystem::declareUserActivity(const std::string&, UserActivityKind,
                                                                 std::uint32_t assertionID) {
    bool declared = false;
    try {
        declared = connection_->use([](Display* display) {
            X11ErrorTrap trap;
            XResetScreenSaver(display);
            // Forcing a level is refused while DPMS is off, and then the
            // monitor is on anyway.
            if (dpmsState(display).enabled) DPMSForceLevel(display, DPMSModeOn);
            // X reports errors asynchronously, so the requests above must be processed before the
            // trap is asked; otherwise a late error would be missed.
            XSync(display, False);
            return !trap.error();
        });
    } catch (const X11Error&) {
    }
    // Also reached when use() threw, since `declared` then keeps its initial false.
    if (!declared) return {-1, 0};
    // A caller's nonzero identifier is handed back, so repeated declarations keep it; 0 asks for a
    // new one, the first being 1.
    return {0, assertionID != 0 ? assertionID : ++lastAssertion_};
}

std::int32_t X11DisplaySystem::releaseAssertion(std::uint32_t) {
    return 0;
}

} // namespace quenmire::unwired
