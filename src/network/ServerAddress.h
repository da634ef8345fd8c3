#pragma once

#include "network/InterfaceAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::network {

// The one address of this computer shown to people who connect by address
// rather than through the advertisement, with the interface that carries it.
//
// The choice takes, in this order: an address that is not penalized over one
// that is (every IPv6 address, an IPv4 address on a virtual or tunnel
// interface, and a self-assigned 169.254 address where another ordinary
// interface has usable IPv6), a routable address over a link-local one, the
// better kind of interface (wired, wireless, other, virtual, tunnel), and
// IPv4 over IPv6; the earliest in the list among equals. Loopback, down
// interfaces, multicast, unspecified, IPv4-mapped and 192.0.0.0/24 addresses
// are never chosen.
//
// A plain value; the static functions are pure and may run on any thread.
struct ServerAddress {
    // 4 or 16 bytes, network order.
    std::vector<std::uint8_t> bytes;
    // The `name` of the InterfaceAddress it came from.
    std::string interface;

    // The RFB listener takes IPv6 connections as well as IPv4 ones, so the
    // address it is reached at may be either.
    static constexpr bool listenerTakesIPv6 = true;

    bool isIPv4() const { return bytes.size() == 4; }
    // "192.168.1.20", "2001:db8::5" (no zone); other lengths as dotted
    // decimal bytes, the empty text for none.
    std::string description() const;

    bool operator==(const ServerAddress&) const = default;

    // The best address of `interfaces`; IPv6 addresses only when `ipv6`.
    static std::optional<ServerAddress> choose(const std::vector<InterfaceAddress>& interfaces, bool ipv6);
    static std::optional<ServerAddress> chooseIPv4(const std::vector<InterfaceAddress>& interfaces);
    static std::optional<ServerAddress> current(const std::vector<InterfaceAddress>& interfaces);
};

} // namespace quenmire::network
