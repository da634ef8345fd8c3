#pragma once

#include "sharing/SharingHostFailure.h"

#include <cstdint>
#include <string>

// How quenmire-server words a failure of its sharing host, in the words it
// logs and exits with.
namespace quenmire::server::HostFailureWords {

// Asked when the RFB port is taken: only one of the two programs can listen
// on it.
inline constexpr const char* secondCopyQuestion =
    "is quenmire-server or quenmire-tray already running? Only one of them can share at a time";

// Why the host's start failed, for a listener on `port`.
std::string startProblem(const sharing::SharingHostFailure& failure, std::uint16_t port);
// Why the run stops when the host's listener failed while sharing.
std::string listenerFailedLine(const sharing::SharingHostFailure& failure);

} // namespace quenmire::server::HostFailureWords
