/*
 * Turns a password into a DES key and encrypts a challenge with it; the password overload of
 * response goes through key and then the overload that takes a key.
 */
#include "rfb/auth/VNCAuthResponse.h"

#include "rfb/auth/DES.h"

namespace quenmire::rfb::VNCAuthResponse {

namespace {

constexpr std::size_t challengeLength = 16;

std::uint8_t reversedBits(std::uint8_t byte) {
    std::uint8_t out = 0;
    for (int i = 0; i < 8; ++i) {
        // The lowest bit leaves first and ends up highest: 0x61 becomes 0x86.
        out = static_cast<std::uint8_t>((out << 1) | (byte & 1));
        byte = static_cast<std::uint8_t>(byte >> 1);
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> key(std::string_view password) {
    std::vector<std::uint8_t> out(keyBytes, 0);
    for (std::size_t i = 0; i < keyBytes && i < password.size(); ++i) {
        out[i] = reversedBits(static_cast<std::uint8_t>(password[i]));
    }
    return out;
}

std::vector<std::uint8_t> response(std::span<const std::uint8_t> challenge,
                                   std::span<const std::uint8_t> key) {
    // Checked before the call because encryptECB aborts on a key of the wrong length and would
    // accept a challenge of 8 or 24 bytes.
    if (challenge.size() != challengeLength || key.size() != keyBytes) return {};
    return DES::encryptECB(challenge, key);
}

std::vector<std::uint8_t> response(std::span<const std::uint8_t> challenge, std::string_view password) {
    return response(challenge, key(password));
}

} // namespace quenmire::rfb::VNCAuthResponse
