#pragma once

#include "rfb/PeerAddress.h"

#include <arpa/inet.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

// The address written as people write it ("192.168.1.5", "fe80::1"), made
// the way a listener makes it from an accepted socket address.
inline quenmire::rfb::PeerAddress peerAddress(const std::string& text, std::uint32_t zone = 0) {
    std::uint8_t raw[16];
    if (inet_pton(AF_INET, text.c_str(), raw) == 1) {
        return *quenmire::rfb::PeerAddress::ipv4(std::vector<std::uint8_t>(raw, raw + 4));
    }
    if (inet_pton(AF_INET6, text.c_str(), raw) == 1) {
        return *quenmire::rfb::PeerAddress::ipv6(std::vector<std::uint8_t>(raw, raw + 16), zone);
    }
    throw std::invalid_argument("not an address: " + text);
}

inline std::vector<std::uint8_t> addressBytes(const std::string& text) {
    return peerAddress(text).bytes();
}

} // namespace TestSupport
