#pragma once

#include "editions/macos/CaptureStats.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

namespace quenmire::macos {

// A sampled fingerprint of one frame's bytes, telling whether the picture is
// black. Written by frameDigest(); read by diagnostics only.
struct FrameDigest {
    uint64_t digest = 0;
    int sampled = 0;
    int nonZero = 0;
    int64_t total = 0;

    double nonZeroFraction() const;
    double mean() const;
    // No samples, a mean below 1, or fewer than one counted byte in a hundred
    // not zero.
    bool looksBlack() const;
    // "black (0.50% of the samples not zero, mean 0.3)" and the like.
    std::string shade() const;

    bool operator==(const FrameDigest&) const = default;
};

// Hashes every `every`-th byte (FNV-1a 64) from index 0 and counts the
// non-zero ones among the counted bytes; the fourth byte of each pixel (its
// alpha) is hashed but counted only with `countingAlpha`. A step below 1
// counts as 1.
std::pair<uint64_t, int> fnv1a64(std::span<const uint8_t> bytes, int every, bool countingAlpha);
// The same walk, with all three counts.
FrameDigest frameDigest(std::span<const uint8_t> bytes, int every, bool countingAlpha);

// How a capture stop showed itself between two readings of the counters.
struct CaptureStopSignal {
    // The stream's delegate was told of the stop with this error code.
    struct Delegate {
        int code = 0;
        bool operator==(const Delegate&) const = default;
    };
    // This many more samples carried the stopped status, with no error.
    struct StoppedStatus {
        int count = 0;
        bool operator==(const StoppedStatus&) const = default;
    };
    std::variant<Delegate, StoppedStatus> signal;

    static std::optional<CaptureStopSignal> between(const CaptureStats& earlier, const CaptureStats& later);
    std::string description() const;

    bool operator==(const CaptureStopSignal&) const = default;
};

// The capture's frame states and stream error codes by name, for log lines;
// "unknown (N)" for any other number.
std::string scFrameStatusName(int status);
std::string scStreamErrorName(int code);

} // namespace quenmire::macos
