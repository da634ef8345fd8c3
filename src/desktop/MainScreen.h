#pragma once

#include "desktop/SharedDesktopOpener.h"
#include "sharing/HostScreen.h"

#include <functional>
#include <string>

namespace quenmire::desktop {

// The tray's screen: the X11 desktop that SharedDesktopOpener finds and
// opens, the same way quenmire-server opens it, afresh for each attempt of
// the tray's sharing host.
namespace MainScreen {

// The opener of the sharing host's screen: for each attempt, the desktop
// opened afresh on the platform that `platformFor` makes for the attempt's
// service name (the name viewers are shown), as a CapturedDesktop whose
// pieces are its own and close when its capture stops. A refusal throws
// sharing::HostScreen::Unavailable with the viewers' refusal text; the sharer's
// advice goes to `log`.
sharing::HostScreen::Open
opener(std::function<SharedDesktopOpener::Platform(const std::string& name)> platformFor,
       SharedDesktopOpener::Log log);

} // namespace MainScreen

} // namespace quenmire::desktop
