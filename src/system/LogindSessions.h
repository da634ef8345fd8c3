#pragma once

#include "desktop/LinuxDesktopSessionInputs.h"
#include "system/SdBus.h"

namespace quenmire::system {

// Asks logind, on the system bus, for the sessions it knows, as the
// desktop-session finder takes them: each session's path, id, uid and seat
// from logind's list, and its type, display and state from the session's
// own properties, in logind's order. A session that ends between the list
// and the reading of its properties is left out. Where the bus cannot be
// reached or a call fails, the answer is `unavailable` with the reason.
//
// Threads: any thread; each call opens a connection of its own through
// `openSystemBus` and closes it before it returns.
desktop::LinuxDesktopSession::Logind logindSessions(const BusOpener& openSystemBus = SdBus::system);

} // namespace quenmire::system
