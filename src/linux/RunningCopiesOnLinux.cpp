/*
 * Tries the session bus first and turns to sockets only on a `BusError`; any other exception
 * reaches the caller. The bus's reason is kept in `noBus`, so that it appears in the exception or
 * in the log line.
 */
#include "linux/RunningCopiesOnLinux.h"

#include "lifecycle/MacLoginAgent.h"
#include "linux/BusError.h"
#include "linux/RuntimeSocketCopies.h"
#include "linux/SessionBusCopies.h"

#include <unistd.h>

namespace RemoteFramebufferServer {

std::unique_ptr<QuenmireServerApp::RunningCopies>
openRunningCopies(const Support::Environment& environment, std::shared_ptr<QuenmireServerApp::AppLog> log) {
    const std::string name = MacLoginAgent::bundleIdentifier;
    std::string noBus;
    try {
        return std::make_unique<SessionBusCopies>(SdBus::user, name, log, geteuid());
    } catch (const BusError& error) {
        noBus = error.description();
    }
    auto runtime = environment.find("XDG_RUNTIME_DIR");
    // A relative path would make the folder depend on the working directory.
    if (runtime == environment.end() || !runtime->second.starts_with("/"))
        throw RuntimeSocketCopies::Unavailable(
            "no session bus (" + noBus + ") and no absolute XDG_RUNTIME_DIR to find the other copies in");
    std::string folder = runtime->second + "/" + name;
    auto copies = std::make_unique<RuntimeSocketCopies>(folder, log, geteuid());
    // Written after the sockets are set up, so a constructor that throws leaves no such line.
    log->write("no session bus (" + noBus + "): the other copies are found through sockets in " + folder);
    return copies;
}

} // namespace RemoteFramebufferServer
