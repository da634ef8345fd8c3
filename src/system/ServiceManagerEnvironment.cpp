/*
 * Asks the user's service manager for its own environment block, then for the unit that contains
 * the process and that unit's set and unset variables. The questions share one connection, opened
 * for this call and closed on return.
 */
#include "system/ServiceManagerEnvironment.h"

#include "desktop/LinuxDesktopSession.h"
#include "system/BusError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenmire::system {

namespace {

const BusObject systemdManager{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager"};

} // namespace

desktop::LinuxDesktopSession::ManagerEnvironment serviceManagerEnvironment(pid_t pid,
                                                                           const BusOpener& openUserBus) {
    using ManagerEnvironment = desktop::LinuxDesktopSession::ManagerEnvironment;
    using Strings = std::vector<std::string>;
    // One failed question discards the whole answer, even an environment already read: a pid that
    // belongs to no unit yields Unavailable.
    try {
        SdBus bus = openUserBus();
        ManagerEnvironment::Answered answer;
        answer.environment =
            desktop::LinuxDesktopSession::parse(bus.property<Strings>(systemdManager, "Environment"));
        // The method takes an unsigned 32-bit argument, hence the cast, and answers with the
        // unit's object path, which the next two reads address.
        std::string unitPath =
            bus.call(systemdManager, "GetUnitByPID", static_cast<std::uint32_t>(pid)).read<std::string>();
        const BusObject unit{systemdManager.destination, unitPath, "org.freedesktop.systemd1.Service"};
        answer.unit.set = desktop::LinuxDesktopSession::parse(bus.property<Strings>(unit, "Environment"));
        answer.unit.unset = bus.property<Strings>(unit, "UnsetEnvironment");
        return {answer};
    } catch (const BusError& error) {
        return {ManagerEnvironment::Unavailable{error.description()}};
    }
}

} // namespace quenmire::system
