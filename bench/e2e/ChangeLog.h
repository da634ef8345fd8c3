#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace EndToEndBench {

// One change that the workload made: its number and when (CLOCK_MONOTONIC
// microseconds).
struct Change {
    std::uint32_t sequence = 0;
    std::uint64_t microseconds = 0;

    bool operator==(const Change&) const = default;
};

// The workload's log, one "<sequence> <microseconds>" line per change;
// nothing when the file cannot be read or a line is not of that form.
std::optional<std::vector<Change>> readChangeLog(const std::string& path);

} // namespace EndToEndBench
