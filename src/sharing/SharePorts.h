#pragma once

#include <cstdint>

// The ports both programs share on unless told otherwise.
namespace quenmire::sharing::SharePorts {

inline constexpr std::uint16_t rfb = 5900;
inline constexpr std::uint16_t fileDrop = 5910;

} // namespace quenmire::sharing::SharePorts
