#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// VNC Authentication (RFB security type 2): the key made from a password and
// the DES answer to a challenge. Pure functions; any thread may call them.
namespace quenmire::rfb::VNCAuthResponse {

// How many of a password's bytes the key holds.
inline constexpr std::size_t keyBytes = 8;

// The 8-byte key of a password: its first 8 UTF-8 bytes (cut at a byte, so a
// character that crosses the eighth byte is cut in the middle), zero-padded
// to 8, with the order of the bits within each byte reversed. Passwords that
// share their first 8 bytes share a key.
std::vector<std::uint8_t> key(std::string_view password);

// The 16-byte answer to a 16-byte challenge under an 8-byte key: both halves
// of the challenge encrypted with DES under the key. Empty when either length
// is wrong, so that no answer can match it.
std::vector<std::uint8_t> response(std::span<const std::uint8_t> challenge,
                                   std::span<const std::uint8_t> key);

// The same with the key made from `password`.
std::vector<std::uint8_t> response(std::span<const std::uint8_t> challenge, std::string_view password);

} // namespace quenmire::rfb::VNCAuthResponse
