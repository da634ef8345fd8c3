#pragma once

#include "network/ServerAddressReading.h"

#include <optional>
#include <string>

namespace quenmire::network {

// Words the readings of the address for the log: a line for the first one,
// a "the network changed:" line for each change after it, and nothing for
// repeats. A plain value, used by one thread at a time.
struct ServerAddressReport {
    // The last reading given; none before the first.
    std::optional<ServerAddressReading> last;

    // The line to log for `reading`, if any; remembers it.
    std::optional<std::string> line(const ServerAddressReading& reading);

    bool operator==(const ServerAddressReport&) const = default;
};

} // namespace quenmire::network
