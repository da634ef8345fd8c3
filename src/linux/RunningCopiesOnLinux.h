#pragma once

#include "QuenmireServerApp/AppLog.h"
#include "QuenmireServerApp/RunningCopies.h"
#include "support/Environment.h"

#include <memory>

namespace RemoteFramebufferServer {

// The running copies of the tray application for this user: over the
// session bus (SessionBusCopies) where one answers, else through sockets in
// the folder named after the application in XDG_RUNTIME_DIR
// (RuntimeSocketCopies), which is logged. Requests are taken only from
// processes of this process's effective user. Throws
// RuntimeSocketCopies::Unavailable, saying why neither can be used, when
// there is no session bus and XDG_RUNTIME_DIR is not an absolute path or
// its folder cannot be used.
std::unique_ptr<QuenmireServerApp::RunningCopies>
openRunningCopies(const Support::Environment& environment, std::shared_ptr<QuenmireServerApp::AppLog> log);

} // namespace RemoteFramebufferServer
