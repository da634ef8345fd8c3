#pragma once

#include "desktop/LinuxDesktop.h"
#include "desktop/SharedDesktopOpener.h"
#include "server/CommandLine.h"

#include <memory>
#include <string>

namespace quenmire::server {

// What a server run of "quenmire-server" shows, by its command line: the
// built-in test picture with --synthetic, and otherwise the user's X11
// desktop, found and opened through `x11`. Any thread.
namespace LinuxServerMode {

// `name` is the desktop name the viewers of the test picture are shown.
std::shared_ptr<desktop::LinuxDesktop> desktop(const CommandLine::Server& mode, const std::string& name,
                                               desktop::SharedDesktopOpener::Platform x11);

} // namespace LinuxServerMode

} // namespace quenmire::server
