/*
 * Decides from a peer's address bytes whether it counts as local. `contains` tries them against
 * the fixed blocks, and `onLink` turns each usable interface's address into a block of its own for
 * the same bit comparison in `Block::contains`. Bytes run from the most significant, and their
 * number, 4 or 16, tells IPv4 from IPv6.
 */
#include "network/LocalNetwork.h"

#include <algorithm>

namespace quenmire::network::LocalNetwork {

using rfb::PeerAddress;

bool Block::contains(const std::vector<std::uint8_t>& bytes) const {
    if (bytes.size() != network.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int remaining = prefixLength - 8 * static_cast<int>(i);
        if (remaining <= 0) return true;
        unsigned mask = remaining >= 8 ? 0xFFu : (0xFF00u >> remaining) & 0xFFu;
        if (((bytes[i] ^ network[i]) & mask) != 0) return false;
    }
    return true;
}

std::string Block::description() const {
    std::string text;
    if (network.size() == 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (i) text += '.';
            text += std::to_string(network[i]);
        }
    } else {
        std::vector<std::uint16_t> groups;
        for (std::size_t i = 0; i + 1 < network.size(); i += 2)
            groups.push_back(static_cast<std::uint16_t>(network[i] << 8 | network[i + 1]));
        text = PeerAddress::ipv6Text(groups);
    }
    if (prefixLength != 8 * static_cast<int>(network.size())) text += '/' + std::to_string(prefixLength);
    return text;
}

const std::vector<Block>& blocks() {
    static const std::vector<Block> all{
        {{127, 0, 0, 0}, 8},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},
        {{10, 0, 0, 0}, 8},
        {{172, 16, 0, 0}, 12},
        {{192, 168, 0, 0}, 16},
        {{169, 254, 0, 0}, 16},
        {{100, 64, 0, 0}, 10},
        {{0xfc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10},
    };
    return all;
}

bool contains(const PeerAddress& peer) {
    const auto& bytes = peer.bytes();
    return std::any_of(blocks().begin(), blocks().end(),
                       [&](const Block& block) { return block.contains(bytes); });
}

bool onLink(const PeerAddress& peer, const std::vector<InterfaceAddress>& interfaces) {
    const auto& bytes = peer.bytes();
    if (bytes.size() != 16) return false;
    for (const auto& interface : interfaces) {
        if (!interface.isUp || interface.isLoopback || interface.bytes.size() != 16) continue;
        using Kind = InterfaceAddress::Kind;
        if (interface.kind == Kind::virtual_ || interface.kind == Kind::tunnel) continue;
        // A prefix of 0 would match every IPv6 peer, so a missing or impossible length skips the
        // interface.
        if (!interface.prefixLength || *interface.prefixLength < 1 || *interface.prefixLength > 128) continue;
        Block prefix{interface.bytes, *interface.prefixLength};
        for (std::size_t i = 0; i < 16; ++i) {
            // Clears the host bits: with /60, byte 7 keeps 4 bits (0xF0) and later bytes keep
            // none, as 0xFF00 narrowed to a byte is 0.
            int kept = std::clamp(prefix.prefixLength - 8 * static_cast<int>(i), 0, 8);
            prefix.network[i] &= static_cast<std::uint8_t>(0xFF00u >> kept);
        }
        if (prefix.contains(bytes)) return true;
    }
    return false;
}

} // namespace quenmire::network::LocalNetwork
