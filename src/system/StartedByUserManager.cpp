/*
 * Looks up MANAGERPID and has spawningManager compare it with the parent process; without the
 * variable the answer is no.
 */
#include "system/StartedByUserManager.h"

#include "desktop/LinuxDesktopSession.h"

#include <unistd.h>

namespace quenmire::system {

bool startedByUserManager(const support::Environment& own) {
    const auto found = own.find("MANAGERPID");
    if (found == own.end()) return false;
    return desktop::LinuxDesktopSession::spawningManager(found->second, getppid()).has_value();
}

} // namespace quenmire::system
