#pragma once

#include <string>

namespace quenmire::tray {

// The name under which the computer is advertised and which viewers see,
// made from its host name: "Quenmire Server (box)" for "box.local". Only a
// trailing ".local", the multicast-DNS domain, is dropped; a name such as
// "box.localdomain" stays whole. Pure; any thread.
std::string serviceName(const std::string& hostName);

} // namespace quenmire::tray
