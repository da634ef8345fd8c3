#pragma once

#include "x11/X11Connection.h"

#include <cstdint>
#include <optional>

namespace quenmire::x11 {

// The X server's time now, as its events carry it: a property is changed
// on a window of the connection's own, and the time is read from the
// notice of the change, which the server sends before it answers the
// round trip that follows. None when the server gave no such notice.
// Throws X11Lost when the connection is lost.
std::optional<std::uint32_t> serverTime(X11Connection& connection);

} // namespace quenmire::x11
