#pragma once

#include "desktop/LinuxDesktopSessionInputs.h"
#include "system/SdBus.h"

#include <sys/types.h>

namespace quenmire::system {

// Asks the user's service manager, on the user's bus, for its environment
// block, and for the Environment= and UnsetEnvironment= settings of the
// service unit that process `pid` runs in (this service's own, for
// getpid()). Where the bus cannot be reached or a call fails (no unit holds
// the process, or its unit is not a service), the answer is `unavailable`
// with the reason. Whether to ask at all is the caller's decision.
//
// Threads: any thread; each call opens a connection of its own through
// `openUserBus` and closes it before it returns.
desktop::LinuxDesktopSession::ManagerEnvironment
serviceManagerEnvironment(pid_t pid, const BusOpener& openUserBus = SdBus::user);

} // namespace quenmire::system
