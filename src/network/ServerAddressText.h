#pragma once

#include "network/ServerAddress.h"
#include "network/ServerAddressReading.h"

#include <optional>
#include <string>
#include <string_view>

namespace quenmire::network {

// How the shown address is worded: under the service name for people, and
// in the log. Pure functions over constants; any thread.
namespace ServerAddressText {

inline constexpr std::string_view notSharingLine = "Not sharing: no viewer can connect to this computer now";

// "or connect to 192.168.1.20", or what stands in for an address.
std::string connectLine(const ServerAddressReading& reading);
std::string connectLine(const std::optional<ServerAddress>& address);

// The service name, a line feed, and the connect line while sharing, else
// the not-sharing line.
std::string nameAndLine(const std::string& serviceName, const ServerAddressReading& reading, bool sharing);

// The log line for a reading: the first one of a run (`changed` false) or a
// change from the one before.
//
// The `ipv6Only` lines say that the server takes IPv4 connections alone.
// That is true of the file drop, which listens on IPv4 only, and a reading
// made without IPv6 is the file drop's view of the network; the RFB listener
// takes IPv6 too, so its address is always read with IPv6 offered
// (ServerAddress::listenerTakesIPv6) and never gives these lines.
std::string logLine(const ServerAddressReading& reading, bool changed);

} // namespace ServerAddressText

} // namespace quenmire::network
