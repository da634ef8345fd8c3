/*
 * Derives the key from the password once, at construction, and computes each challenge's expected
 * response from that key alone.
 */
#include "rfb/PasswordAuthenticator.h"

#include "rfb/auth/VNCAuthResponse.h"

namespace quenmire::rfb {

PasswordAuthenticator::PasswordAuthenticator(std::string_view password)
    : key_(rfb::VNCAuthResponse::key(password)) {}

std::vector<std::uint8_t>
PasswordAuthenticator::expectedResponse(std::span<const std::uint8_t> challenge) const {
    return rfb::VNCAuthResponse::response(challenge, key_);
}

} // namespace quenmire::rfb
