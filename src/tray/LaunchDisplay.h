#pragma once

#include "support/Environment.h"

#include <functional>
#include <optional>
#include <string>

namespace quenmire::tray::LaunchDisplay {

// Why a display cannot be opened, or none when it can.
using Unopenable = std::function<std::optional<std::string>(const std::string& display)>;

// Whether quenmire-tray has the X display that DISPLAY names to show itself
// on, decided before the toolkit starts, which ends the process on a display
// it cannot open. None when it has; else the one line that it says before
// it ends: no DISPLAY (in a Wayland session, that it needs X11 or Xwayland)
// or why `unopenable` could not open it, worded as quenmire-server words a
// desktop it finds none of.
//
// A pure function over its arguments: any thread may call it.
std::optional<std::string> refusal(const support::Environment& environment, const Unopenable& unopenable);

} // namespace quenmire::tray::LaunchDisplay
