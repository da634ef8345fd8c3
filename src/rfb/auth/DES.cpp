/*
 * Encrypts 8-byte blocks with DES by spreading bytes into one-bit elements, running sixteen rounds
 * over two 32-bit halves and packing the outcome back into bytes. encryptECB cuts its input into
 * blocks and hands each to encryptBlock, which works out the round keys from the key again for
 * every block. The key schedule, the round function and the block's first and last steps all
 * reorder bits through permute, driven by the tables of DESTables.h.
 */
#include "rfb/auth/DES.h"

#include "rfb/auth/DESTables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quenmire::rfb::DES {

namespace {

// The callers check every length first (VNCAuthResponse does), so a wrong
// one here is a bug in this program, not bad input: stop rather than encrypt
// something else than asked.
[[noreturn]] void requirementBroken(const char* what) {
    std::fprintf(stderr, "DES: %s\n", what);
    std::abort();
}

} // namespace

Bits bits(std::span<const std::uint8_t> bytes) {
    Bits out;
    out.reserve(bytes.size() * 8);
    for (std::uint8_t byte : bytes) {
        for (int shift = 7; shift >= 0; --shift)
            out.push_back(static_cast<std::uint8_t>((byte >> shift) & 1));
    }
    return out;
}

std::vector<std::uint8_t> bytes(const Bits& bits) {
    if (bits.size() % 8 != 0) requirementBroken("a bit count that is not a multiple of 8");
    std::vector<std::uint8_t> out(bits.size() / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // Bit 10, for example, lands in byte 1, shifted left by 7 - 2 = 5. The elements must be 0
        // or 1, since a larger one would spill into neighbouring bits.
        out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (bits[i] << (7 - i % 8)));
    }
    return out;
}

// The output is as long as the table, not the input, so one function can reorder, repeat or drop
// bits: e widens 32 bits to 48, pc2 picks 48 of 56.
Bits permute(const Bits& input, std::span<const std::uint8_t> table) {
    Bits out;
    out.reserve(table.size());
    for (std::uint8_t position : table) {
        if (position < 1 || position > input.size()) requirementBroken("a table position outside the input");
        out.push_back(input[position - 1]);
    }
    return out;
}

Bits leftRotate(const Bits& input, std::size_t count) {
    // Without this the remainder below would divide by zero.
    if (input.empty()) return input;
    Bits out(input);
    std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count % out.size()), out.end());
    return out;
}

Bits xorBits(const Bits& a, const Bits& b) {
    std::size_t length = std::min(a.size(), b.size());
    Bits out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
    return out;
}

std::array<Bits, 16> subkeys(const Bits& key) {
    // pc1 leaves out the eight parity bits of the key; the 56 that remain split into two halves of
    // 28.
    Bits chosen = permute(key, pc1);
    Bits c(chosen.begin(), chosen.begin() + 28);
    Bits d(chosen.begin() + 28, chosen.end());
    std::array<Bits, 16> keys;
    for (std::size_t round = 0; round < 16; ++round) {
        // The rotations add up: each round turns the halves the previous round left, so the keys
        // must be made in order.
        c = leftRotate(c, shifts[round]);
        d = leftRotate(d, shifts[round]);
        Bits joined(c);
        joined.insert(joined.end(), d.begin(), d.end());
        keys[round] = permute(joined, pc2);
    }
    return keys;
}

Bits feistel(const Bits& half, const Bits& roundKey) {
    Bits mixed = xorBits(permute(half, e), roundKey);
    Bits substituted;
    substituted.reserve(32);
    for (std::size_t box = 0; box < 8; ++box) {
        const std::uint8_t* b = &mixed[box * 6];
        // The outer two of the six bits choose the row and the inner four the column: 101101 gives
        // row 3 and column 6, entry 3 * 16 + 6 = 54.
        unsigned row = (b[0] << 1) | b[5];
        unsigned column = (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4];
        std::uint8_t value = sBoxes[box][row * 16 + column];
        for (int shift = 3; shift >= 0; --shift)
            substituted.push_back(static_cast<std::uint8_t>((value >> shift) & 1));
    }
    return permute(substituted, p);
}

std::array<std::uint8_t, 8> encryptBlock(std::span<const std::uint8_t> block,
                                         std::span<const std::uint8_t> key) {
    if (block.size() != 8) requirementBroken("a block that is not 8 bytes");
    if (key.size() != 8) requirementBroken("a key that is not 8 bytes");

    std::array<Bits, 16> roundKeys = subkeys(bits(key));
    Bits permuted = permute(bits(block), ip);
    Bits left(permuted.begin(), permuted.begin() + 32);
    Bits right(permuted.begin() + 32, permuted.end());
    for (const Bits& roundKey : roundKeys) {
        // Computed before the halves move, because it needs the old left half and the old right
        // half together.
        Bits next = xorBits(left, feistel(right, roundKey));
        left = std::move(right);
        right = std::move(next);
    }
    // The halves swap after the last round: R16 comes first.
    Bits preOutput(right);
    preOutput.insert(preOutput.end(), left.begin(), left.end());
    std::vector<std::uint8_t> out = bytes(permute(preOutput, fp));
    std::array<std::uint8_t, 8> result{};
    std::copy(out.begin(), out.end(), result.begin());
    return result;
}

std::vector<std::uint8_t> encryptECB(std::span<const std::uint8_t> input, std::span<const std::uint8_t> key) {
    if (input.size() % 8 != 0) requirementBroken("ECB input that is not a whole number of blocks");
    if (key.size() != 8) requirementBroken("a key that is not 8 bytes");
    std::vector<std::uint8_t> out;
    out.reserve(input.size());
    // Empty input skips the loop and gives an empty result, though the key's length is still
    // checked.
    for (std::size_t offset = 0; offset < input.size(); offset += 8) {
        std::array<std::uint8_t, 8> block = encryptBlock(input.subspan(offset, 8), key);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

} // namespace quenmire::rfb::DES
