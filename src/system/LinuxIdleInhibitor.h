#pragma once

#include "sharing/IdleInhibitor.h"
#include "system/SdBus.h"
#include "x11/X11Connection.h"

#include <memory>

namespace quenmire::system {

// The idle inhibitors of a Linux desktop. Against idle system sleep: a
// logind "idle" inhibitor, in force as long as the descriptor logind hands
// out stays open. Against the display going dark: the X screen saver
// suspended for this client, which the X server undoes by itself should the
// process die. Where no logind answers or no X display is given, taking one
// fails with the bus's error or "no X display to keep lit".
//
// Threads: any thread; each inhibitor against sleep opens a bus connection
// of its own through `openSystemBus`, and the X connection serialises its
// own use.
class LinuxIdleInhibitor final : public sharing::IdleInhibitor {
  public:
    // `display` may be null: no display to keep lit.
    LinuxIdleInhibitor(BusOpener openSystemBus, std::shared_ptr<x11::X11Connection> display);

    std::unique_ptr<Hold> preventSystemSleep(const std::string& why) override;
    std::unique_ptr<Hold> keepDisplayOn(const std::string& why) override;

  private:
    const BusOpener openSystemBus_;
    const std::shared_ptr<x11::X11Connection> display_;
};

} // namespace quenmire::system
