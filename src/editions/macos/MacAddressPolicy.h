#pragma once

#include "network/AddressPolicy.h"

#include <string_view>

namespace quenmire::macos {

// The macOS application's address policy: any address only when its user
// defaults say AllowAnyAddress (read as a boolean, false when absent), and
// the words that tell a person at the Mac how to say so. Pure; any thread.
inline constexpr std::string_view macDefaultsKey = "AllowAnyAddress";

// `interfaces` lists the Mac's interface addresses for the IPv6 local test;
// none: this computer's, without hardware kinds.
network::AddressPolicy macDefaults(bool allowsAnyAddress,
                                   network::AddressPolicy::InterfaceLister interfaces = {});

} // namespace quenmire::macos
