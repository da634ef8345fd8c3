#pragma once

// The Windows edition's tray asks this before it starts the service; the
// Linux programs learn of a taken port as they bind.

#include "network/PortInUseError.h"

#include <string>
#include <variant>

namespace quenmire::windows {

// Whether a port can be had: taken (by whom), unknown (why the check could
// not tell), or free.
struct PortCheck {
    struct Taken {
        network::PortInUseError error;
        bool operator==(const Taken&) const = default;
    };
    struct Unknown {
        std::string reason;
        bool operator==(const Unknown&) const = default;
    };
    struct Free {
        bool operator==(const Free&) const = default;
    };

    std::variant<Taken, Unknown, Free> result;

    bool operator==(const PortCheck&) const = default;
};

} // namespace quenmire::windows
