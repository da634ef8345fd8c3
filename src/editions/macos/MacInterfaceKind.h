#pragma once

#include "network/InterfaceAddress.h"

#include <optional>
#include <string_view>

namespace quenmire::macos {

// The kind of a macOS network interface by its BSD name (en0, utun3,
// bridge100, awdl0...): the name decides tunnels and virtual interfaces,
// and `hardware` (what the system reports about the interface) the rest.
// Pure; any thread.
network::InterfaceAddress::Kind macInterfaceKind(std::string_view name,
                                                 std::optional<network::InterfaceAddress::Kind> hardware);

} // namespace quenmire::macos
