#pragma once

#include "editions/LinuxDesktop.h"
#include "editions/LinuxVardrelOptions.h"

#include <memory>
#include <string>

namespace RemoteFramebufferServer {

// What a server run of "quenmire-server" shows, by its command line: the
// built-in test picture with --synthetic, and otherwise, as long as this
// version cannot share an X11 desktop, no desktop (every viewer refused).
// A pure choice; any thread.
namespace LinuxServerMode {

// `name` is the desktop name the viewers are shown.
std::shared_ptr<LinuxDesktop> desktop(const LinuxVardrelOptions::Server& mode, const std::string& name);

} // namespace LinuxServerMode

} // namespace RemoteFramebufferServer
