/*
 * Builds each message as a vector of bytes with its numbers in big-endian order. Texts of variable
 * length are preceded by the four bytes of `length32`, which refuses a size it cannot express.
 * Where the protocol's minor versions differ, `clientMinor` chooses the layout.
 */
#include "rfb/ServerMessages.h"

#include "rfb/BigEndian.h"
#include "rfb/RFBError.h"
#include "support/Unicode.h"

#include <limits>

namespace quenmire::rfb::ServerMessages {

namespace {

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::vector<std::uint8_t> protocolVersion() {
    constexpr std::string_view version = "RFB 003.008\n";
    return {version.begin(), version.end()};
}

std::vector<std::uint8_t> asciiReason(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    for (char32_t scalar : support::codePoints(utf8)) {
        out.push_back(scalar < 0x80 ? static_cast<std::uint8_t>(scalar) : std::uint8_t{'?'});
    }
    return out;
}

std::vector<std::uint8_t> refusal(std::string_view reason, int clientMinor) {
    // Converted first, because the length must count the bytes sent: a two-byte "é" becomes one
    // "?". For 3.8 the reason "no" gives 0, then 0 0 0 2, then the two letters.
    std::vector<std::uint8_t> text = asciiReason(reason);
    // No security types (3.7 and later), or security type 0: invalid.
    std::vector<std::uint8_t> out(clientMinor > 6 ? 1 : 4, 0);
    append(out, length32(text.size()));
    append(out, text);
    return out;
}

std::vector<std::uint8_t> securityType(std::uint8_t type, int clientMinor) {
    // Type 2 goes out as 0 0 0 2 for 3.3, and as 1 2 (a count, then the type) for later versions.
    if (clientMinor < 7) return {0, 0, 0, type};
    return {1, type};
}

std::vector<std::uint8_t> securityOK() {
    return {0, 0, 0, 0};
}

std::vector<std::uint8_t> authenticationFailed(int clientMinor) {
    std::vector<std::uint8_t> out{0, 0, 0, 1};
    // Only 3.8 has a reason after the result; an older client would take these extra bytes for the
    // start of the next message.
    if (clientMinor > 7) {
        constexpr std::string_view reason = "Authentication failed";
        append(out, length32(reason.size()));
        appendText(out, reason);
    }
    return out;
}

std::vector<std::uint8_t> serverInit(std::uint16_t width, std::uint16_t height, const PixelFormat& format,
                                     std::string_view name) {
    std::vector<std::uint8_t> out;
    BigEndian::append<std::uint16_t>(out, width);
    BigEndian::append<std::uint16_t>(out, height);
    append(out, format.serialized());
    // Counts UTF-8 bytes, not characters.
    append(out, length32(name.size()));
    appendText(out, name);
    return out;
}

std::vector<std::uint8_t> serverCutTextHead(std::size_t length) {
    // Message type 3 and three bytes of padding.
    std::vector<std::uint8_t> out{3, 0, 0, 0};
    append(out, length32(length));
    return out;
}

std::vector<std::uint8_t> length32(std::size_t size) {
    // Checked before the cast, which would otherwise turn 2^32 + 5 into 5 and leave the reader out
    // of step with the stream.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw RFBError::malformed("a message is too long for its 32-bit length (" + std::to_string(size) +
                                  " bytes)");
    }
    return BigEndian::bytes<std::uint32_t>(static_cast<std::uint32_t>(size));
}

} // namespace quenmire::rfb::ServerMessages
