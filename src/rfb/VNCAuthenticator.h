#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quenmire::rfb {

// Answers VNC Authentication challenges for one password, without handing
// the password out.
//
// Threads: any thread may call it, from several connections at once.
class VNCAuthenticator {
  public:
    virtual ~VNCAuthenticator() = default;

    // The 16 bytes that a viewer holding the right password sends back for a
    // 16-byte challenge. An authenticator that cannot compute one returns
    // any other number of bytes (typically none), and every response then
    // counts as wrong.
    virtual std::vector<std::uint8_t> expectedResponse(std::span<const std::uint8_t> challenge) const = 0;
};

} // namespace quenmire::rfb
