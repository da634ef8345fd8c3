#pragma once

#include "network/PortOwner.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quenmire::network {

// A listening port that could not be had because something else holds it,
// and who, where that is known. Raised by a listener whose bind fails with
// EADDRINUSE. A value: copy it freely between threads.
class PortInUseError : public std::exception {
  public:
    explicit PortInUseError(std::uint16_t port, std::optional<PortOwner> owner = std::nullopt);

    std::uint16_t port() const { return port_; }
    const std::optional<PortOwner>& owner() const { return owner_; }

    // "port 5910 is already in use by sshd (process 4242)", or "... by
    // another program" when the holder is unknown.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const PortInUseError& other) const {
        return port_ == other.port_ && owner_ == other.owner_;
    }

  private:
    std::uint16_t port_;
    std::optional<PortOwner> owner_;
    std::string description_;
};

} // namespace quenmire::network
