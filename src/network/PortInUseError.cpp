/*
 * Builds the message once in the constructor, so that what() only hands out a pointer and cannot
 * throw.
 */
#include "network/PortInUseError.h"

namespace quenmire::network {

PortInUseError::PortInUseError(std::uint16_t port, std::optional<PortOwner> owner)
    : port_(port), owner_(std::move(owner)) {
    description_ = "port " + std::to_string(port_) + " is already in use by " +
                   (owner_ ? owner_->description() : std::string("another program"));
}

} // namespace quenmire::network
