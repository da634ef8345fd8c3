/*
 * Chooses the desktop a server run shows and builds it.
 */
#include "server/LinuxServerMode.h"

#include "desktop/LinuxDesktopWatch.h"
#include "server/SyntheticDesktop.h"
#include "support/SerialQueue.h"

namespace quenmire::server::LinuxServerMode {

using desktop::LinuxDesktop;
using desktop::LinuxDesktopWatch;
using desktop::SharedDesktopOpener;

namespace {

constexpr const char* looksQueueLabel = "desktop-looks";

} // namespace

std::shared_ptr<LinuxDesktop> desktop(const CommandLine::Server& mode, const std::string& name,
                                      SharedDesktopOpener::Platform x11) {
    if (mode.synthetic) return std::make_shared<SyntheticDesktop>(name);
    // `name` plays no part on this path, just as `x11` goes unused for the test picture. The watch
    // gets a serial queue of its own, handed over to it.
    return LinuxDesktopWatch::make(std::move(x11), std::make_unique<support::SerialQueue>(looksQueueLabel));
}

} // namespace quenmire::server::LinuxServerMode
