#pragma once

#include <cstdint>
#include <optional>

namespace quenmire::macos {

// What a capture start found among the displays offered.
struct CaptureStartReport {
    int listed = 0;
    bool mainListed = false;
    std::optional<std::uint32_t> capturedID;

    bool operator==(const CaptureStartReport&) const = default;
};

} // namespace quenmire::macos
