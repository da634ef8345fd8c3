/*
 * Builds the receiver's messages as byte vectors for the caller to send. A refusal contains a
 * reply, and a reply contains length-prefixed text: reply(true, "ab") gives the five bytes 0, 0,
 * 2, 'a', 'b'.
 */
#include "network/FileDropWire.h"

#include "rfb/BigEndian.h"

#include <algorithm>

namespace quenmire::network::FileDropWire {

std::vector<std::uint8_t> lengthPrefixed(std::string_view text) {
    // The cut keeps the length within 16 bits, so the cast below loses nothing and the prefix
    // matches the bytes that follow.
    std::size_t length = std::min(text.size(), maxReplyText);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + length);
    rfb::BigEndian::append<std::uint16_t>(bytes, static_cast<std::uint16_t>(length));
    bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    return bytes;
}

std::vector<std::uint8_t> reply(bool ok, std::string_view text) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(ok ? 0 : 1)};
    std::vector<std::uint8_t> body = lengthPrefixed(text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<std::uint8_t> refusal(std::string_view reason, bool greeted) {
    std::vector<std::uint8_t> bytes;
    if (!greeted) bytes.assign(magic.begin(), magic.end());
    bytes.push_back(0);
    std::vector<std::uint8_t> refused = reply(false, reason);
    bytes.insert(bytes.end(), refused.begin(), refused.end());
    return bytes;
}

} // namespace quenmire::network::FileDropWire
