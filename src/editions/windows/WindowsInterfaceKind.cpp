/*
 * Sorts an adapter by its type number first and reads its texts only for type 6, where tunnels and
 * virtual switches can also appear. The text is lower-cased before the search, so new entries in
 * the word lists must be lower case.
 */
#include "editions/windows/WindowsInterfaceKind.h"

#include "network/InterfaceNamePatterns.h"
#include "support/Unicode.h"

#include <array>

namespace quenmire::windows {

using network::InterfaceNamePatterns::containsAny;

using Kind = network::InterfaceAddress::Kind;
using network::InterfaceNamePatterns::containsAny;

Kind windowsInterfaceKind(std::uint32_t type, std::string_view friendlyName, std::string_view description,
                          bool hasGateway) {
    static constexpr std::array<std::string_view, 13> tunnelWords{
        "vpn",        "tap-",          "wireguard", "wintun",   "tailscale", "zerotier", "openvpn",
        "anyconnect", "globalprotect", "pangp",     "fortinet", "hamachi",   "tunnel"};
    static constexpr std::array<std::string_view, 5> virtualWords{"hyper-v virtual", "virtualbox", "vmware",
                                                                  "host-only", "virtual ethernet adapter"};
    switch (type) {
    case 6: { // ethernetCsmacd
        std::string text =
            support::asciiLowerCased(std::string(friendlyName) + " " + std::string(description));
        // Tunnel words go first, so an adapter matching both lists is a tunnel even when it has a
        // gateway.
        if (containsAny(text, tunnelWords)) return Kind::tunnel;
        // The prefix counts only at the start of the friendly name. "vEthernet (Default Switch)"
        // is virtual without a gateway and wired with one.
        if (support::asciiLowerCased(friendlyName).starts_with("vethernet") ||
            containsAny(text, virtualWords))
            return hasGateway ? Kind::wired : Kind::virtual_;
        return Kind::wired;
    }
    case 23:  // ppp
    case 53:  // propVirtual
    case 131: // tunnel
        return Kind::tunnel;
    case 71: // ieee80211
        return Kind::wireless;
    default:
        return Kind::other;
    }
}

} // namespace quenmire::windows
