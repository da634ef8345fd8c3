#pragma once

#include "network/InterfaceAddress.h"

#include <functional>
#include <vector>

namespace quenmire::tray {

// The computer's interface addresses, from which the address shown to
// viewers is chosen. Production lists the interfaces anew on every call.
using AddressSource = std::function<std::vector<network::InterfaceAddress>()>;

inline AddressSource systemAddresses() {
    return [] { return network::InterfaceAddress::list(); };
}

} // namespace quenmire::tray
