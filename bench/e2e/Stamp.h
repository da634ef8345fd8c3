#pragma once

#include <array>
#include <cstdint>
#include <optional>

// What the end-to-end workload draws and the load client reads back: the
// screen's layout, and a stamp that tells which change a picture shows and
// when it was made.
namespace EndToEndBench {

// The display the benchmark runs on, and the scrolling text area on it: 52
// lines of 16 pixels, each new line drawn at the bottom after the area has
// moved up by one line.
constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
constexpr int textX = 40;
constexpr int textY = 80;
constexpr int textWidth = 1200;
constexpr int lineHeight = 16;
constexpr int textHeight = 52 * lineHeight;

// The small box that moves beside the text, and the square it moves in.
constexpr int boxSize = 48;
constexpr int boxAreaX = 1320;
constexpr int boxAreaY = 120;
constexpr int boxAreaWidth = 560;
constexpr int boxAreaHeight = 740;

// A stamp is a row of blocks at the start of the text area's bottom line, so
// that a scroll is delivered exactly when its stamp is: each block carries
// three bits, one in each of red, green and blue, as 0 or full intensity.
constexpr int stampBlocks = 22;
constexpr int stampBlockWidth = 8;
constexpr int stampX = textX;
constexpr int stampY = textY + textHeight - lineHeight;
constexpr int stampWidth = stampBlocks * stampBlockWidth;
constexpr int stampHeight = lineHeight;

// The change's number (24 bits; it counts the workload's changes from 1) and
// the low 32 bits of CLOCK_MONOTONIC in microseconds when it was made.
struct Stamp {
    std::uint32_t sequence = 0;
    std::uint32_t microseconds = 0;

    bool operator==(const Stamp&) const = default;
};

// Three bits per block: bit 0 red, bit 1 green, bit 2 blue.
using StampBlocks = std::array<std::uint8_t, stampBlocks>;

StampBlocks stampBlocksOf(const Stamp& stamp);
// Nothing when the blocks do not hold a whole stamp (a picture taken while it
// was drawn, or one with no stamp at all): a check byte guards the rest.
std::optional<Stamp> stampFrom(const StampBlocks& blocks);

// CLOCK_MONOTONIC in microseconds: the workload and the load client run on
// the same machine and so share it.
std::uint64_t monotonicMicroseconds();

} // namespace EndToEndBench
