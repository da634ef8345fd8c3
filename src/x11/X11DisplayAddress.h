#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenmire::x11 {

// Where an X display name such as ":0", "unix:1.0" or "host:10" leads: a
// local display (the socket named after its number, in the abstract
// namespace and as a file) or a TCP port on another host. A value; `parse`
// is a pure function.
struct X11DisplayAddress {
    // TCP port of display 0.
    static constexpr int firstTCPPort = 6000;

    // Empty for a local display.
    std::string host;
    int number = 0;

    bool isLocal() const { return host.empty(); }
    // The local display's socket names: the abstract one (with its leading
    // zero byte) first, then the file, as clients try them.
    std::vector<std::string> socketNames(const std::string& folder = "/tmp/.X11-unix") const;
    int tcpPort() const { return firstTCPPort + number; }

    bool operator==(const X11DisplayAddress&) const = default;

    // Where the display name `display` leads (read by desktop::X11DisplayName,
    // where an empty host or "unix" means this machine's sockets); none for a
    // name that is not well-formed or whose display has no TCP port.
    static std::optional<X11DisplayAddress> of(const std::string& display);
};

} // namespace quenmire::x11
