#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::network {

// The program holding a busy port, as far as the platform can tell. A plain
// value.
struct PortOwner {
    std::uint32_t processID = 0;
    // The executable's name; absent or empty when unknown.
    std::optional<std::string> processName;
    // System services running in that process; empty for an ordinary program.
    std::vector<std::string> serviceNames;

    bool operator==(const PortOwner&) const = default;

    // Whether the holder is a copy of the program called `name` (compared
    // without regard to letter case); false when either name is unknown.
    bool isCopy(const std::string& name) const;

    // "sshd (process 4242)", or "process 812; services "A", "B"".
    std::string description() const;
};

} // namespace quenmire::network
