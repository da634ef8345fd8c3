#include "Stamp.h"

#include <time.h>

namespace EndToEndBench {

namespace {

constexpr std::uint32_t sequenceMask = 0xFFFFFF;
// Every block starts inside the 64-bit word, and the blocks cover all of it.
static_assert(3 * (stampBlocks - 1) < 64 && 3 * stampBlocks >= 64);

// CRC-8 (polynomial x^8 + x^2 + x + 1) over the seven bytes of sequence and time.
std::uint8_t checkByte(std::uint64_t payload) {
    std::uint8_t crc = 0;
    for (int byte = 0; byte < 7; ++byte) {
        crc = static_cast<std::uint8_t>(crc ^ ((payload >> (8 * byte)) & 0xFF));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::uint64_t payloadOf(const Stamp& stamp) {
    return (stamp.sequence & sequenceMask) | (std::uint64_t{stamp.microseconds} << 24);
}

} // namespace

StampBlocks stampBlocksOf(const Stamp& stamp) {
    std::uint64_t payload = payloadOf(stamp);
    std::uint64_t word = payload | (std::uint64_t{checkByte(payload)} << 56);
    StampBlocks blocks{};
    // 22 blocks carry 66 bits: the last block's upper two stay 0.
    for (int i = 0; i < stampBlocks; ++i)
        blocks[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((word >> (3 * i)) & 7);
    return blocks;
}

std::optional<Stamp> stampFrom(const StampBlocks& blocks) {
    std::uint64_t word = 0;
    for (int i = 0; i < stampBlocks; ++i) {
        std::uint64_t bits = blocks[static_cast<std::size_t>(i)];
        if (bits > 7) return std::nullopt;
        int shift = 3 * i;
        word |= bits << shift;
        // Bits past the 64th (the last block's upper two) are always 0.
        if (shift + 3 > 64 && (bits >> (64 - shift)) != 0) return std::nullopt;
    }
    std::uint64_t payload = word & 0x00FFFFFFFFFFFFFF;
    if (checkByte(payload) != (word >> 56)) return std::nullopt;
    return Stamp{static_cast<std::uint32_t>(payload & sequenceMask),
                 static_cast<std::uint32_t>(payload >> 24)};
}

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

} // namespace EndToEndBench
