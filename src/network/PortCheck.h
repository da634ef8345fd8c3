#pragma once

// Neither program uses this: the Windows edition's tray asks it; ours learn of a taken port as they bind.

#include "network/PortInUseError.h"

#include <string>
#include <variant>

namespace quenmire::network {

// Whether a port can be had: taken (by whom), unknown (why the check could
// not tell), or free.
struct PortCheck {
    struct Taken {
        PortInUseError error;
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

} // namespace quenmire::network
