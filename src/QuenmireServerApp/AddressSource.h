#pragma once

#include "network/InterfaceAddress.h"

#include <functional>
#include <vector>

namespace QuenmireServerApp {

// The computer's interface addresses, from which the address shown to
// viewers is chosen. Production lists the interfaces anew on every call.
using AddressSource = std::function<std::vector<RemoteFramebufferServer::InterfaceAddress>()>;

inline AddressSource systemAddresses() {
    return [] { return RemoteFramebufferServer::InterfaceAddress::list(); };
}

} // namespace QuenmireServerApp
