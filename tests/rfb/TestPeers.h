#pragma once

#include "rfb/PeerAddress.h"

#include <arpa/inet.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace TestSupport {

// A peer from its text form: "192.168.1.7", "2001:db8::1", or "fe80::1%4"
// (the zone as a number). Throws on anything else, so a typo fails the test.
inline quenmire::rfb::PeerAddress peer(const std::string& text) {
    using quenmire::rfb::PeerAddress;
    std::string address = text;
    std::uint32_t zone = 0;
    if (auto percent = text.find('%'); percent != std::string::npos) {
        address = text.substr(0, percent);
        zone = static_cast<std::uint32_t>(std::stoul(text.substr(percent + 1)));
    }
    std::array<std::uint8_t, 4> v4;
    if (inet_pton(AF_INET, address.c_str(), v4.data()) == 1) return *PeerAddress::ipv4(v4);
    std::array<std::uint8_t, 16> v6;
    if (inet_pton(AF_INET6, address.c_str(), v6.data()) == 1) return *PeerAddress::ipv6(v6, zone);
    throw std::invalid_argument("not an address: " + text);
}

} // namespace TestSupport
