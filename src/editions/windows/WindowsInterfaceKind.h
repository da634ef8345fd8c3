#pragma once

#include "network/InterfaceAddress.h"

#include <cstdint>
#include <string_view>

namespace quenmire::windows {

// The kind of a Windows network adapter by its IANA ifType number and its
// texts: VPN and virtual-switch adapters that call themselves Ethernet are
// told by their names, and a virtual switch with a gateway is the wired
// connection it bridges. Pure; any thread.
network::InterfaceAddress::Kind windowsInterfaceKind(std::uint32_t type, std::string_view friendlyName,
                                                     std::string_view description, bool hasGateway);

} // namespace quenmire::windows
