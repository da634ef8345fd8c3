#pragma once

#include "rfb/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quenmire::rfb {

// The bytes of the messages a session writes during the handshake and of
// ServerCutText, each built whole so that it goes out in one write. The
// `clientMinor` arguments are the minor version the session speaks (3, 7 or
// 8). Pure functions; any thread may call them.
namespace ServerMessages {

// "RFB 003.008\n": the server always announces 3.8.
std::vector<std::uint8_t> protocolVersion();

// A reason as RFB refusals carry it: one byte per Unicode scalar, the
// scalar itself below 0x80 and "?" for anything else.
std::vector<std::uint8_t> asciiReason(std::string_view utf8);

// No security types (3.7, 3.8) or the invalid type 0 (3.3), then the length
// and the ASCII form of `reason`.
std::vector<std::uint8_t> refusal(std::string_view reason, int clientMinor);

// The one security type offered: for 3.3 the type itself as 4 bytes, for
// 3.7 and 3.8 a list of one.
std::vector<std::uint8_t> securityType(std::uint8_t type, int clientMinor);

// SecurityResult OK.
std::vector<std::uint8_t> securityOK();

// SecurityResult failed; for 3.8 with the reason "Authentication failed".
std::vector<std::uint8_t> authenticationFailed(int clientMinor);

// ServerInit: the size, the pixel format and the desktop name (UTF-8).
std::vector<std::uint8_t> serverInit(std::uint16_t width, std::uint16_t height, const PixelFormat& format,
                                     std::string_view name);

// The head of a ServerCutText carrying `length` Latin-1 bytes, which follow
// it in the same write.
std::vector<std::uint8_t> serverCutTextHead(std::size_t length);

// `size` as the 4-byte big-endian length before a run of bytes; throws
// RFBError::malformed when it does not fit in 32 bits.
std::vector<std::uint8_t> length32(std::size_t size);

} // namespace ServerMessages

} // namespace quenmire::rfb
