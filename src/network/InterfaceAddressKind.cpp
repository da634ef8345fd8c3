#include "network/InterfaceAddress.h"
#include "network/Uses.h"

#include "support/Unicode.h"

#include <algorithm>
#include <array>

namespace quenmire::network {

namespace {

template <std::size_t N>
bool startsWithAny(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(p); });
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// One of `prefixes` followed by a digit, as in ap1 or bond0 (but not apple0).
template <std::size_t N>
bool startsWithNumbered(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) {
        return text.starts_with(p) && text.size() > p.size() &&
               std::isdigit(static_cast<unsigned char>(text[p.size()])) != 0;
    });
}

} // namespace

std::optional<InterfaceAddress::Kind> InterfaceAddress::Kind::fromRawValue(int rawValue) {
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

InterfaceAddress::Kind InterfaceAddress::Kind::macOS(std::string_view name, std::optional<Kind> hardware) {
    static constexpr std::array<std::string_view, 7> tunnels{"utun", "ipsec", "ppp", "gif",
                                                             "stf",  "tun",   "tap"};
    static constexpr std::array<std::string_view, 6> virtuals{"bridge", "vmenet", "vnic",
                                                              "vmnet",  "feth",   "awdl"};
    static constexpr std::array<std::string_view, 3> numberedVirtuals{"llw", "nan", "ap"};
    std::string lower = support::asciiLowerCased(name);
    if (startsWithAny(lower, tunnels)) return tunnel;
    if (startsWithAny(lower, virtuals)) return virtual_;
    if (startsWithNumbered(lower, numberedVirtuals)) return virtual_;
    return hardware.value_or(other);
}

InterfaceAddress::Kind InterfaceAddress::Kind::linuxOS(std::string_view name) {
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

InterfaceAddress::Kind InterfaceAddress::Kind::windows(std::uint32_t type, std::string_view friendlyName,
                                                       std::string_view description, bool hasGateway) {
    static constexpr std::array<std::string_view, 13> tunnelWords{
        "vpn",        "tap-",          "wireguard", "wintun",   "tailscale", "zerotier", "openvpn",
        "anyconnect", "globalprotect", "pangp",     "fortinet", "hamachi",   "tunnel"};
    static constexpr std::array<std::string_view, 5> virtualWords{"hyper-v virtual", "virtualbox", "vmware",
                                                                  "host-only", "virtual ethernet adapter"};
    switch (type) {
    case 6: { // ethernetCsmacd
        std::string text =
            support::asciiLowerCased(std::string(friendlyName) + " " + std::string(description));
        if (containsAny(text, tunnelWords)) return tunnel;
        if (support::asciiLowerCased(friendlyName).starts_with("vethernet") ||
            containsAny(text, virtualWords))
            return hasGateway ? wired : virtual_;
        return wired;
    }
    case 23:  // ppp
    case 53:  // propVirtual
    case 131: // tunnel
        return tunnel;
    case 71: // ieee80211
        return wireless;
    default:
        return other;
    }
}

} // namespace quenmire::network
