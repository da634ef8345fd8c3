#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

#include "system/SdBus.h"
#include "unwired/DisplaySystem.h"
#include "x11/X11Connection.h"

#include <atomic>
#include <memory>
#include <string>

namespace quenmire::unwired {

// The display watcher's platform on an X desktop: the display sleeps when
// the X server's DPMS puts the monitor in standby, suspend or off; the
// session's lock is logind's LockedHint of the session; declaring user
// activity resets the screen saver and, where DPMS is on, forces the
// monitor on. X has no activity assertions: each declaration succeeds with
// an identifier of its own making, and releasing one has nothing to undo.
//
// There is no session dictionary outside a logind session (or when logind
// cannot be asked) and none once the X connection is lost or closed. No screens
// notices are posted; the watcher's look every second finds the changes.
//
// Threads: any thread; each lock reading opens a bus connection of its own
// through `openSystemBus`, and X calls go through the connection's `use`.
class X11DisplaySystem final : public unwired::DisplaySystem {
  public:
    // `sessionPath`: logind's object of the session to watch; "auto" is
    // the caller's own.
    X11DisplaySystem(std::shared_ptr<x11::X11Connection> connection,
                     system::BusOpener openSystemBus = system::SdBus::system,
                     std::string sessionPath = "/org/freedesktop/login1/session/auto");

    std::optional<unwired::SessionLockState> lockState() override;
    bool mainDisplayAsleep() override;
    Declaration declareUserActivity(const std::string& name, unwired::UserActivityKind type,
                                    std::uint32_t assertionID) override;
    std::int32_t releaseAssertion(std::uint32_t assertionID) override;

  private:
    const std::shared_ptr<x11::X11Connection> connection_;
    const system::BusOpener openSystemBus_;
    const std::string sessionPath_;
    std::atomic<std::uint32_t> lastAssertion_{0};
};

} // namespace quenmire::unwired
