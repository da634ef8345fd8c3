#include "rfb/PasswordAuthenticator.h"

#include "vnc-auth/VNCAuthResponse.h"

namespace RemoteFramebufferServer {

PasswordAuthenticator::PasswordAuthenticator(std::string_view password)
    : key_(VNCAuth::VNCAuthResponse::key(password)) {}

std::vector<std::uint8_t>
PasswordAuthenticator::expectedResponse(std::span<const std::uint8_t> challenge) const {
    return VNCAuth::VNCAuthResponse::response(challenge, key_);
}

} // namespace RemoteFramebufferServer
