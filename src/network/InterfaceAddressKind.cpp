/*
 * Converts an interface kind from its raw number, to its printed name, and from an interface name
 * by prefix rules. The name rules matter most: an answer of other is the one that lets
 * fromEntries() consult the hardware map.
 */
#include "network/InterfaceAddress.h"

#include "network/InterfaceNamePatterns.h"
#include "support/Unicode.h"

#include <array>

namespace quenmire::network {

using InterfaceNamePatterns::startsWithAny;
using InterfaceNamePatterns::startsWithNumbered;

using InterfaceNamePatterns::startsWithAny;
using InterfaceNamePatterns::startsWithNumbered;

std::optional<InterfaceAddress::Kind> InterfaceAddress::Kind::fromRawValue(int rawValue) {
    // Checked before the cast, so that no Kind is made here with a value outside the enumerators.
    if (rawValue < wired || rawValue > tunnel) return std::nullopt;
    return Kind(static_cast<Value>(rawValue));
}

std::string InterfaceAddress::Kind::description() const {
    switch (value_) {
    case wired:
        return "wired";
    case wireless:
        return "wireless";
    case other:
        return "other";
    case virtual_:
        return "virtual";
    case tunnel:
        return "tunnel";
    }
    return "other";
}

// The first matching rule wins, so a new prefix that overlaps another list takes the kind tested
// earlier. Tests look at the start of the name: "veth1" is virtual, not wired, and "br0" misses
// "br-".
InterfaceAddress::Kind InterfaceAddress::Kind::linuxOS(std::string_view name) {
    // Keep the size equal to the number of prefixes; a larger one pads the array with empty views,
    // and every name starts with an empty view.
    static constexpr std::array<std::string_view, 17> tunnels{
        "tun", "tap",    "wg",  "ppp",    "tailscale", "zt",     "ipsec",   "vti",     "xfrm",
        "gre", "erspan", "sit", "ip6tnl", "ip6gre",    "ip_vti", "ip6_vti", "nordlynx"};
    static constexpr std::array<std::string_view, 19> virtuals{
        "docker", "br-", "veth",    "virbr", "vnet",  "vboxnet", "vmnet", "lxcbr",  "lxdbr",  "incusbr",
        "podman", "cni", "flannel", "cali",  "vxlan", "kube",    "weave", "cilium", "macvtap"};
    static constexpr std::array<std::string_view, 2> wiredPrefixes{"eth", "en"};
    static constexpr std::array<std::string_view, 3> numberedWired{"em", "bond", "team"};
    std::string lower = support::asciiLowerCased(name);
    if (startsWithAny(lower, tunnels)) return tunnel;
    if (startsWithAny(lower, virtuals)) return virtual_;
    if (lower.starts_with("wl")) return wireless;
    if (startsWithAny(lower, wiredPrefixes)) return wired;
    if (startsWithNumbered(lower, numberedWired)) return wired;
    return other;
}

} // namespace quenmire::network
