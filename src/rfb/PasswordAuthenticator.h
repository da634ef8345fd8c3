#pragma once

#include "rfb/VNCAuthenticator.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quenmire::rfb {

// Answers VNC Authentication challenges for one password. It keeps the
// password's 8-byte key and never the password itself. Immutable once made,
// so any number of sessions on any threads may share one.
class PasswordAuthenticator final : public VNCAuthenticator {
  public:
    explicit PasswordAuthenticator(std::string_view password);

    // The 16 bytes a viewer that knows the password answers to `challenge`;
    // empty when the challenge is not 16 bytes, so that nothing matches.
    std::vector<std::uint8_t> expectedResponse(std::span<const std::uint8_t> challenge) const override;

  private:
    std::vector<std::uint8_t> key_;
};

} // namespace quenmire::rfb
