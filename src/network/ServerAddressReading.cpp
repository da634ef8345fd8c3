/*
 * Turns a list of interfaces into one of three results by asking ServerAddress, and words that
 * result for the log.
 */
#include "network/ServerAddressReading.h"

namespace quenmire::network {

std::optional<ServerAddress> ServerAddressReading::address() const {
    if (const auto* found = std::get_if<Address>(&value)) return found->address;
    return std::nullopt;
}

ServerAddressReading ServerAddressReading::from(const std::vector<InterfaceAddress>& interfaces, bool ipv6) {
    if (auto chosen = ServerAddress::choose(interfaces, ipv6)) return address(std::move(*chosen));
    if (ipv6) return noAddress();
    // An up interface holding just 2001:db8::5 fails the IPv4 choice but passes this second one,
    // so it reads as ipv6Only.
    return ServerAddress::current(interfaces) ? ipv6Only() : noAddress();
}

std::string ServerAddressReading::description() const {
    if (auto shown = address()) return "address(" + shown->description() + " (" + shown->interface + "))";
    return std::holds_alternative<IPv6Only>(value) ? "ipv6Only" : "noAddress";
}

} // namespace quenmire::network
