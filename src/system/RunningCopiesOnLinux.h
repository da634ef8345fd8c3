#pragma once

#include "support/Environment.h"
#include "tray/AppLog.h"
#include "tray/RunningCopies.h"

#include <memory>

namespace quenmire::system {

// The running copies of the tray application for this user: over the
// session bus (SessionBusCopies) where one answers, else through sockets in
// the folder named after the application in XDG_RUNTIME_DIR
// (RuntimeSocketCopies), which is logged. Requests are taken only from
// processes of this process's effective user. Throws
// RuntimeSocketCopies::Unavailable, saying why neither can be used, when
// there is no session bus and XDG_RUNTIME_DIR is not an absolute path or
// its folder cannot be used.
std::unique_ptr<tray::RunningCopies> openRunningCopies(const support::Environment& environment,
                                                       std::shared_ptr<tray::AppLog> log);

} // namespace quenmire::system
