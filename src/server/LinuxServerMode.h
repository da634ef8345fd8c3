#pragma once

#include "server/CommandLine.h"
#include "sharing/LinuxDesktop.h"
#include "sharing/SharedDesktopOpener.h"

#include <memory>
#include <string>

namespace quenmire::server {

// What a server run of "quenmire-server" shows, by its command line: the
// built-in test picture with --synthetic, and otherwise the user's X11
// desktop, found and opened through `x11`. Any thread.
namespace LinuxServerMode {

// `name` is the desktop name the viewers of the test picture are shown.
std::shared_ptr<sharing::LinuxDesktop> desktop(const CommandLine::Server& mode, const std::string& name,
                                               sharing::SharedDesktopOpener::Platform x11);

} // namespace LinuxServerMode

} // namespace quenmire::server
