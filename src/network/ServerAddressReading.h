#pragma once

#include "network/InterfaceAddress.h"
#include "network/ServerAddress.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::network {

// The outcome of one look at the interfaces: the address to show, IPv6
// addresses only (when IPv6 was not to be offered), or no usable address.
// A plain value; any thread.
struct ServerAddressReading {
    struct Address {
        ServerAddress address;
        bool operator==(const Address&) const = default;
    };
    // No usable IPv4 address, but a usable IPv6 one, and IPv6 was left out.
    struct IPv6Only {
        bool operator==(const IPv6Only&) const = default;
    };
    struct NoAddress {
        bool operator==(const NoAddress&) const = default;
    };

    std::variant<Address, IPv6Only, NoAddress> value;

    static ServerAddressReading address(ServerAddress address) { return {Address{std::move(address)}}; }
    static ServerAddressReading ipv6Only() { return {IPv6Only{}}; }
    static ServerAddressReading noAddress() { return {NoAddress{}}; }

    // The address of the `address` case; none for the others.
    std::optional<ServerAddress> address() const;

    // The reading of `interfaces`, offering IPv6 addresses only when `ipv6`.
    static ServerAddressReading from(const std::vector<InterfaceAddress>& interfaces, bool ipv6);

    // The log form: "address(192.168.1.20 (eth0))", "ipv6Only", "noAddress".
    std::string description() const;
    bool operator==(const ServerAddressReading&) const = default;
};

} // namespace quenmire::network
