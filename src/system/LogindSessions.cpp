/*
 * Reads logind's sessions in two passes over one connection: the whole list first, then three
 * properties of each session. A session that has vanished is dropped alone; any other bus error in
 * either pass turns the whole answer into Unavailable.
 */
#include "system/LogindSessions.h"

#include "system/BusError.h"

#include <optional>
#include <utility>

namespace quenmire::system {

namespace {

const BusObject logindManager{"org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager"};

// The session's own properties; none when logind no longer knows it (it
// ended after the list was made).
std::optional<desktop::LinuxDesktopSession::Session>
withProperties(SdBus& bus, desktop::LinuxDesktopSession::Session session) {
    const BusObject object{logindManager.destination, session.path, "org.freedesktop.login1.Session"};
    try {
        session.type = bus.property<std::string>(object, "Type");
        session.display = bus.property<std::string>(object, "Display");
        session.state = bus.property<std::string>(object, "State");
    } catch (const BusError& error) {
        // Just this error means the session has ended. Others are rethrown, so that a failing bus
        // is not mistaken for a shorter list.
        if (error.name() == "org.freedesktop.DBus.Error.UnknownObject") return std::nullopt;
        throw;
    }
    return session;
}

} // namespace

desktop::LinuxDesktopSession::Logind logindSessions(const BusOpener& openSystemBus) {
    using Logind = desktop::LinuxDesktopSession::Logind;
    try {
        SdBus bus = openSystemBus();
        BusMessage reply = bus.call(logindManager, "ListSessions");
        // Each entry: id, uid, user name, seat, object path.
        std::vector<desktop::LinuxDesktopSession::Session> listed;
        reply.enter('a', "(susso)");
        // Entering a struct fails once the array has no more, which ends the loop. Fields must be
        // read in signature order, and each container entered must be left again before the next.
        while (reply.enter('r', "susso")) {
            desktop::LinuxDesktopSession::Session session;
            session.id = reply.read<std::string>();
            session.uid = reply.read<std::uint32_t>();
            // The user name is not kept, but reading it moves the reply on to the seat.
            reply.read<std::string>();
            session.seat = reply.read<std::string>();
            session.path = reply.read<std::string>();
            reply.exit();
            listed.push_back(std::move(session));
        }
        reply.exit();
        Logind::Sessions answer;
        for (auto& session : listed) {
            if (auto read = withProperties(bus, std::move(session)))
                answer.sessions.push_back(std::move(*read));
        }
        return {answer};
    } catch (const BusError& error) {
        return {Logind::Unavailable{error.description()}};
    }
}

} // namespace quenmire::system
