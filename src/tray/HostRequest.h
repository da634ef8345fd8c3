#pragma once

#include "network/AddressPolicy.h"

#include <functional>
#include <memory>
#include <string>

namespace quenmire::rfb {
class AuthThrottle;
} // namespace quenmire::rfb

namespace quenmire::tray {

class SharingHostControl;

// What the controller chooses of a new host; the rest is the program's.
struct HostRequest {
    std::string serviceName;
    // The run's one wrong-password throttle.
    std::shared_ptr<rfb::AuthThrottle> throttle;
    // Read by the host at each start.
    std::function<network::AddressPolicy()> addresses;
};

using MakeSharingHost = std::function<std::shared_ptr<SharingHostControl>(HostRequest request)>;

} // namespace quenmire::tray
