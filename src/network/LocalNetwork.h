#pragma once

#include "network/InterfaceAddress.h"
#include "rfb/PeerAddress.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::network {

// The address blocks that count as this computer's local network, and the
// test for an IPv6 peer on the on-link prefix of one of its interfaces.
// Pure functions over constants; any thread.
namespace LocalNetwork {

// One address block: a network and the number of its leading bits that
// count.
struct Block {
    std::vector<std::uint8_t> network; // 4 or 16 bytes
    int prefixLength = 0;

    bool operator==(const Block&) const = default;

    // Whether `bytes` lie in the block; an IPv4 address never lies in an
    // IPv6 block, nor the reverse.
    bool contains(const std::vector<std::uint8_t>& bytes) const;
    // "10.0.0.0/8", "fc00::/7", or "::1" for a whole-address block.
    std::string description() const;
};

// Loopback, private, link-local, shared (carrier-grade NAT) and unique-local
// blocks, IPv4 and IPv6, in a fixed order.
const std::vector<Block>& blocks();

// What a refused viewer is told about reaching the server from elsewhere.
inline constexpr std::string_view reach =
    "LAN only, not encrypted. To reach it from elsewhere, use a VPN or an SSH tunnel.";

// Whether the peer lies in one of `blocks()`; its zone plays no part.
bool contains(const rfb::PeerAddress& peer);

// Whether an IPv6 peer lies in the prefix of an up, non-loopback interface
// of an ordinary kind (wired, wireless or other: tunnels and virtual
// bridges lead elsewhere).
bool onLink(const rfb::PeerAddress& peer, const std::vector<InterfaceAddress>& interfaces);

} // namespace LocalNetwork

} // namespace quenmire::network
