#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// DES encryption (FIPS 46-3), only as far as VNC Authentication needs it:
// single blocks and ECB, encryption only.
//
// It works one element per bit, the way the standard describes it, because
// clarity is worth more here than speed: one authentication encrypts two
// blocks. Every function is pure and may be called from any thread.
namespace quenmire::rfb::DES {

// One bit per element, each 0 or 1; the first element is bit 1 of the
// standard, the most significant bit of the first byte.
using Bits = std::vector<std::uint8_t>;

// Each 8-byte block of `input` encrypted on its own under `key`, in order:
// no padding, no chaining, no initial vector. `input` must be a multiple of
// 8 bytes and `key` exactly 8; anything else is a programming error and
// stops the program.
std::vector<std::uint8_t> encryptECB(std::span<const std::uint8_t> input, std::span<const std::uint8_t> key);

// One block encrypted under `key`; both exactly 8 bytes, or the program stops.
std::array<std::uint8_t, 8> encryptBlock(std::span<const std::uint8_t> block,
                                         std::span<const std::uint8_t> key);

// The steps of the standard.

// Bytes to bits, most significant first.
Bits bits(std::span<const std::uint8_t> bytes);
// Bits back to bytes, 8 to a byte, most significant first; the count must be
// a multiple of 8.
std::vector<std::uint8_t> bytes(const Bits& bits);
// Output bit i is input bit table[i], positions counted from 1.
Bits permute(const Bits& input, std::span<const std::uint8_t> table);
// The bits rotated left by `count` places.
Bits leftRotate(const Bits& input, std::size_t count);
// Pairwise exclusive or over the shorter length.
Bits xorBits(const Bits& a, const Bits& b);
// The 16 round keys of 48 bits from a 64-bit key.
std::array<Bits, 16> subkeys(const Bits& key);
// The round function f of a 32-bit half and a 48-bit round key.
Bits feistel(const Bits& half, const Bits& roundKey);

} // namespace quenmire::rfb::DES
