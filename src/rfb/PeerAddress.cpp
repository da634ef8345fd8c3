/*
 * Builds peer addresses from raw bytes or a socket address and derives from them a throttle
 * source, a text and a hash. `endpoint` goes through `ipv4` and `ipv6`, where lengths are checked
 * and mapped addresses and zones are normalised. The other methods rely on that: they index the
 * bytes without checking and tell the two families apart by length alone.
 */
#include "rfb/PeerAddress.h"

#include "rfb/BigEndian.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <netinet/in.h>

namespace quenmire::rfb {

std::optional<PeerAddress> PeerAddress::ipv4(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 4) return std::nullopt;
    return PeerAddress({bytes.begin(), bytes.end()}, 0);
}

std::optional<PeerAddress> PeerAddress::ipv6(std::span<const std::uint8_t> bytes, std::uint32_t zone) {
    if (bytes.size() != 16) return std::nullopt;
    bool mapped =
        std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t byte) { return byte == 0; }) &&
        bytes[10] == 0xFF && bytes[11] == 0xFF;
    if (mapped) return PeerAddress({bytes.begin() + 12, bytes.end()}, 0);
    // Only a link-local address (fe80::/10) needs its zone to say which link.
    bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    // Dropping the zone elsewhere keeps one address from comparing unequal to itself because of a
    // differing scope identifier.
    return PeerAddress({bytes.begin(), bytes.end()}, linkLocal ? zone : 0);
}

std::optional<PeerAddress> PeerAddress::endpoint(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        sockaddr_in v4;
        // Copied out rather than read through a cast pointer, which would break the aliasing
        // rules.
        std::memcpy(&v4, &address, sizeof v4);
        std::array<std::uint8_t, 4> raw;
        std::memcpy(raw.data(), &v4.sin_addr, raw.size());
        return ipv4(raw);
    }
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, &address, sizeof v6);
        std::array<std::uint8_t, 16> raw;
        std::memcpy(raw.data(), &v6.sin6_addr, raw.size());
        return ipv6(raw, v6.sin6_scope_id);
    }
    return std::nullopt;
}

ThrottleSource PeerAddress::source() const {
    if (isIPv4()) {
        if (bytes_[0] == 127) return ThrottleSource::ipv4Loopback();
        std::uint32_t address = 0;
        for (std::uint8_t byte : bytes_)
            address = (address << 8) | byte;
        return ThrottleSource::ipv4(address);
    }
    std::uint64_t prefix = 0;
    // Only the first eight bytes count, so every address in a /64 has the same prefix: 2001:db8::1
    // gives 0x20010DB800000000.
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | bytes_[i];
    // Link-local addresses on different links usually share the fe80::/64 prefix, so the zone goes
    // along with it.
    return ThrottleSource::ipv6(prefix, zone_);
}

std::string PeerAddress::description() const {
    if (isIPv4()) {
        std::string text;
        for (std::uint8_t byte : bytes_) {
            if (!text.empty()) text += '.';
            text += std::to_string(byte);
        }
        return text;
    }
    std::array<std::uint16_t, 8> groups{};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i] = BigEndian::read<std::uint16_t>(bytes_, 2 * i);
    }
    std::string text = ipv6Text(groups);
    if (zone_ != 0) text += '%' + std::to_string(zone_);
    return text;
}

std::string PeerAddress::ipv6Text(std::span<const std::uint16_t> groups) {
    // The first longest run of zero groups; a later run wins only when
    // strictly longer.
    std::size_t bestStart = 0, bestLength = 0;
    // No increment in the header: each branch moves `i` itself, and a zero run is skipped whole.
    for (std::size_t i = 0; i < groups.size();) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < groups.size() && groups[i] == 0)
            ++i;
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
    }

    auto join = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i) {
            if (i > from) text += ':';
            char hex[8];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(groups[i]));
            text += hex;
        }
        return text;
    };

    // A lone zero group is written as "0", not shortened.
    if (bestLength < 2) return join(0, groups.size());
    // For 2001:db8::1 the run starts at 2 with length 5, leaving "2001:db8" and "1" around the
    // "::"; eight zero groups leave both sides empty and give "::".
    return join(0, bestStart) + "::" + join(bestStart + bestLength, groups.size());
}

// Mixes the same fields that `==` compares, so equal addresses hash alike; a new field in one
// belongs in both.
std::size_t PeerAddress::hash() const {
    std::size_t seed = std::hash<std::size_t>{}(bytes_.size());
    auto mix = [&seed](std::uint64_t value) {
        seed ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (std::uint8_t byte : bytes_)
        mix(byte);
    mix(zone_);
    return seed;
}

std::string describePeer(const std::optional<PeerAddress>& peer) {
    return peer ? peer->description() : std::string("an unknown address");
}

} // namespace quenmire::rfb
