#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace quenmire::rfb {

// The key under which wrong passwords and handshake slots are counted for a
// peer: coarser than its address where one party can easily hold many
// addresses (an IPv6 /64, the whole IPv4 loopback block). An immutable value.
struct ThrottleSource {
    // One IPv4 address outside 127.0.0.0/8, first byte in the top bits.
    struct IPv4 {
        std::uint32_t address = 0;
        bool operator==(const IPv4&) const = default;
    };
    // One IPv6 /64: the first 8 address bytes read big-endian, and the zone of
    // the address it was taken from.
    struct IPv6 {
        std::uint64_t prefix = 0;
        std::uint32_t zone = 0;
        bool operator==(const IPv6&) const = default;
    };
    // All of 127.0.0.0/8 as one source.
    struct IPv4Loopback {
        bool operator==(const IPv4Loopback&) const = default;
    };
    // A connection whose peer address is not known.
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };

    std::variant<IPv4, IPv6, IPv4Loopback, Unknown> value = Unknown{};

    static ThrottleSource ipv4(std::uint32_t address) { return {IPv4{address}}; }
    static ThrottleSource ipv6(std::uint64_t prefix, std::uint32_t zone) { return {IPv6{prefix, zone}}; }
    static ThrottleSource ipv4Loopback() { return {IPv4Loopback{}}; }
    static ThrottleSource unknown() { return {Unknown{}}; }

    // As log lines name it: "10.0.0.1", "2001:db8:1:2::/64", "fe80::/64%4",
    // "127.0.0.0/8", "an unknown address".
    std::string description() const;

    std::size_t hash() const;

    bool operator==(const ThrottleSource&) const = default;
};

} // namespace quenmire::rfb

template <> struct std::hash<quenmire::rfb::ThrottleSource> {
    std::size_t operator()(const quenmire::rfb::ThrottleSource& source) const noexcept {
        return source.hash();
    }
};
