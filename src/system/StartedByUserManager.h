#pragma once

#include "support/Environment.h"

namespace quenmire::system {

// Whether the user's service manager started this process itself: the
// MANAGERPID of `own` (this process's environment) names its parent. A
// process started from a terminal, a script or a desktop's autostart
// inherits no MANAGERPID, or one that names another process. Any thread.
bool startedByUserManager(const support::Environment& own);

} // namespace quenmire::system
