/*
 * Picks a fixed phrase for a reading and adds the address where there is one, for people and for
 * the log. The log wording also names the interface and depends on whether an earlier reading came
 * before it; the wording for people does neither.
 */
#include "network/ServerAddressText.h"

namespace quenmire::network::ServerAddressText {

namespace {

constexpr std::string_view noAddressYet = "No network address yet";
constexpr std::string_view connectTo = "or connect to ";
constexpr std::string_view changedPrefix = "the network changed: ";
constexpr std::string_view unreachable = "no viewer can reach this machine until it is on a network";
constexpr std::string_view ipv6OnlyReason =
    "this network gives this machine IPv6 addresses only, and this server takes IPv4 connections alone: no "
    "viewer can reach it here";

} // namespace

std::string connectLine(const ServerAddressReading& reading) {
    // `shown` is an optional address, so this calls the overload below and does not recurse.
    if (auto shown = reading.address()) return connectLine(shown);
    if (std::holds_alternative<ServerAddressReading::IPv6Only>(reading.value))
        return "No IPv4 address: this computer has IPv6 addresses only";
    return std::string(noAddressYet);
}

std::string connectLine(const std::optional<ServerAddress>& address) {
    if (address) return std::string(connectTo) + address->description();
    return std::string(noAddressYet);
}

std::string nameAndLine(const std::string& serviceName, const ServerAddressReading& reading, bool sharing) {
    // While not sharing, the reading is ignored, so even a usable address is not shown.
    return serviceName + "\n" + (sharing ? connectLine(reading) : std::string(notSharingLine));
}

std::string logLine(const ServerAddressReading& reading, bool changed) {
    if (auto shown = reading.address()) {
        const std::string where = shown->description() + " (" + shown->interface + ")";
        if (changed) return std::string(changedPrefix) + "now reachable at " + where;
        return "reachable at " + where +
               " -- a viewer that does not list this server can connect to that address";
    }
    if (std::holds_alternative<ServerAddressReading::IPv6Only>(reading.value)) {
        if (changed)
            return std::string(changedPrefix) + "no IPv4 network address now -- " +
                   std::string(ipv6OnlyReason);
        return "no IPv4 network address -- " + std::string(ipv6OnlyReason);
    }
    // Only the no-address case gets this far.
    if (changed) return std::string(changedPrefix) + "no network address now -- " + std::string(unreachable);
    return "no network address yet -- " + std::string(unreachable);
}

} // namespace quenmire::network::ServerAddressText
