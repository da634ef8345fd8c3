#pragma once

#include <array>
#include <optional>
#include <string>

namespace quenmire::macos {

// Running counters of what the screen capture delivered. A plain value: the
// capture source hands out copies taken under its lock.
struct CaptureStats {
    // Screen samples by their frame status 0 to 5 (complete, idle, blank,
    // suspended, started, stopped).
    std::array<int, 6> byStatus{};
    // Samples with no status or a status outside 0 to 5.
    int unknownStatus = 0;
    // Frames copied; also the number of the latest frame.
    int framesCopied = 0;
    std::optional<double> lastFrameUptime;
    std::optional<int> lastStatus;
    std::optional<double> lastStatusUptime;
    // Set when the stream stopped by itself.
    std::optional<std::string> stopDomain;
    std::optional<int> stopCode;
    std::optional<std::string> stopDescription;
    int width = 0;
    int height = 0;
    // Images refused because they were not packed 32-bit BGRA that their
    // size fits in, and why the latest was.
    int framesRefused = 0;
    std::optional<std::string> lastRefusal;

    // The count for a status from 0 to 5; 0 for any other number.
    int count(int ofStatus) const {
        return ofStatus >= 0 && ofStatus < static_cast<int>(byStatus.size())
                   ? byStatus[static_cast<size_t>(ofStatus)]
                   : 0;
    }

    bool operator==(const CaptureStats&) const = default;
};

} // namespace quenmire::macos
