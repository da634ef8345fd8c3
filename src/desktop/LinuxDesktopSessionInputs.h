#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::desktop {

// What the desktop-session finder is told, gathered by its caller: the
// sessions that logind knows, and the environment of the user's service
// manager with this service's own unit settings. Plain values; the finder
// reads no files and opens no connections.
namespace LinuxDesktopSession {

// One logind session.
struct Session {
    // The session's object path.
    std::string path;
    // Logind's session identifier ("c1", "2").
    std::string id;
    std::uint32_t uid = 0;
    // Empty when the session has no seat.
    std::string seat;
    // Logind's session type ("x11", "wayland", "tty").
    std::string type;
    // The X11 display logind records for the session; empty when none.
    std::string display;
    // Logind's session state ("active", "online", "closing").
    std::string state;

    // True for the types "x11", "wayland" and "mir".
    bool isGraphical() const;
    bool operator==(const Session&) const = default;
};

// What logind answered.
struct Logind {
    // Logind answered, possibly with no session at all.
    struct Sessions {
        std::vector<Session> sessions;
        bool operator==(const Sessions&) const = default;
    };
    // Logind could not be asked; `reason` says why.
    struct Unavailable {
        std::string reason;
        bool operator==(const Unavailable&) const = default;
    };

    std::variant<Sessions, Unavailable> value;

    // The log form: "sessions(2)", "unavailable(<reason>)".
    std::string description() const;
    bool operator==(const Logind&) const = default;
};

// This service's own unit settings.
struct UnitEnvironment {
    // Its Environment= entries.
    std::map<std::string, std::string> set;
    // Its UnsetEnvironment= entries: each a variable name or NAME=VALUE.
    std::vector<std::string> unset;

    bool operator==(const UnitEnvironment&) const = default;
};

// What the user's service manager answered.
struct ManagerEnvironment {
    // The manager could not be asked; `reason` says why.
    struct Unavailable {
        std::string reason;
        bool operator==(const Unavailable&) const = default;
    };
    // The manager's environment block (see `parse(environmentBlock:)`) and
    // this service's unit settings.
    struct Answered {
        std::map<std::string, std::string> environment;
        UnitEnvironment unit;
        bool operator==(const Answered&) const = default;
    };
    // The caller did not consult the manager.
    struct NotAsked {
        bool operator==(const NotAsked&) const = default;
    };

    std::variant<Unavailable, Answered, NotAsked> value;

    // The log form: "unavailable(<reason>)", "environment", "notAsked".
    std::string description() const;
    bool operator==(const ManagerEnvironment&) const = default;
};

} // namespace LinuxDesktopSession

} // namespace quenmire::desktop
