/*
 * Chooses how the copies find each other: the session bus is tried first, and a BusError from it
 * leads to sockets in the runtime folder.
 */
#include "system/RunningCopiesOnLinux.h"

#include "system/BusError.h"
#include "system/RuntimeSocketCopies.h"
#include "system/SessionBusCopies.h"
#include "tray/StartAtLogin.h"

#include <unistd.h>

namespace quenmire::system {

std::unique_ptr<tray::RunningCopies> openRunningCopies(const support::Environment& environment,
                                                       std::shared_ptr<tray::AppLog> log) {
    const std::string name = tray::StartAtLogin::applicationId;
    std::string noBus;
    try {
        return std::make_unique<SessionBusCopies>(SdBus::user, name, log, geteuid());
    } catch (const BusError& error) {
        // Kept past the catch block, since both the refusal and the log line below quote it.
        noBus = error.description();
    }
    auto runtime = environment.find("XDG_RUNTIME_DIR");
    // An unset, empty or relative value is refused; a relative one would depend on each copy's
    // working directory.
    if (runtime == environment.end() || !runtime->second.starts_with("/"))
        throw RuntimeSocketCopies::Unavailable(
            "no session bus (" + noBus + ") and no absolute XDG_RUNTIME_DIR to find the other copies in");
    std::string folder = runtime->second + "/" + name;
    auto copies = std::make_unique<RuntimeSocketCopies>(folder, log, geteuid());
    log->write("no session bus (" + noBus + "): the other copies are found through sockets in " + folder);
    return copies;
}

} // namespace quenmire::system
