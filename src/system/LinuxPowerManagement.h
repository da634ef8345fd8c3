#pragma once

#include "sharing/PowerManagement.h"
#include "support/FileDescriptor.h"
#include "system/SdBus.h"
#include "system/Uses.h"
#include "x11/X11Connection.h"

#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace quenmire::system {

// The power assertions on a Linux desktop. Against idle system sleep: a
// logind "idle" inhibitor, held as long as the descriptor logind hands out
// stays open. Against idle display sleep: the X screen saver suspended for
// this client, which the X server undoes by itself should the process die.
// Where no logind answers or no X display is given, a create fails with
// ioReturnError and the holder reports its line; nothing else stops.
//
// Threads: any thread; calls are serialised by the object's lock, and each
// create opens a bus connection of its own through `openSystemBus`.
class LinuxPowerManagement final : public PowerManagement {
  public:
    // `display` may be null: no display to keep lit.
    LinuxPowerManagement(BusOpener openSystemBus, std::shared_ptr<X11Connection> display);
    ~LinuxPowerManagement() override;
    LinuxPowerManagement(const LinuxPowerManagement&) = delete;
    LinuxPowerManagement& operator=(const LinuxPowerManagement&) = delete;

    IOReturn assertionCreateWithName(const std::string& type, std::uint32_t level, const std::string& name,
                                     std::uint32_t& assertionID) override;
    IOReturn assertionRelease(std::uint32_t assertionID) override;

  private:
    struct ScreenSaverHeld {};
    using Held = std::variant<support::FileDescriptor, ScreenSaverHeld>;

    bool suspendScreenSaver(bool suspend);

    const BusOpener openSystemBus_;
    const std::shared_ptr<X11Connection> display_;
    std::mutex lock_;
    std::map<std::uint32_t, Held> held_;
    std::uint32_t nextID_ = 1;
};

} // namespace quenmire::system
