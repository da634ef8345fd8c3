#pragma once

#include "sharing/SharingHost.h"

#include <cstdint>
#include <string>

// How quenmire-server words a failure of its sharing host, in the words it
// logs and exits with.
namespace quenmire::server::HostFailureWords {

// Why the host's start failed, for a listener on `port`.
std::string startProblem(const sharing::SharingHost::Failure& failure, std::uint16_t port);
// Why the run stops when the host's listener failed while sharing.
std::string listenerFailedLine(const sharing::SharingHost::Failure& failure);

} // namespace quenmire::server::HostFailureWords
