#pragma once

#include "desktop/SharedDesktopOpener.h"
#include "support/Environment.h"
#include "system/SdBus.h"

#include <functional>
#include <string>

namespace quenmire::system {

// The Linux side of sharing the user's X11 desktop: what the shared-desktop
// opener calls, for both programs, to find the desktop session and to open
// its display.
//
// Finding asks logind (on the system bus) for its sessions, and the user's
// service manager (on the user's bus) for its environment and this
// service's unit settings, but the manager only when it started this
// process (MANAGERPID names the parent); the process's own environment is
// `own`. Opening reads the display's cookie from the Xauthority file the
// finding names (else XAUTHORITY, else ~/.Xauthority), and opens the
// capture (X11ScreenCapture), keyboard and pointer (XTest) and the
// CLIPBOARD selection, each on a connection of its own. Why something could
// not be opened is logged through `log`, once while it stays the same.
//
// Threads: the functions are called by the opener's looks, one at a time;
// `log` may be called from there.
namespace X11DesktopPlatform {

struct Buses {
    BusOpener system = SdBus::system;
    BusOpener user = SdBus::user;
};

// `name` is the desktop name viewers are shown.
desktop::SharedDesktopOpener::Platform make(const support::Environment& own, const std::string& name,
                                            std::function<void(const std::string& line)> log,
                                            Buses buses = {});

} // namespace X11DesktopPlatform

} // namespace quenmire::system
