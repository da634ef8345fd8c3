#pragma once

#include "rfb/ThrottleSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace quenmire::rfb {

// The address of a connection's peer: 4 bytes (IPv4) or 16 bytes (IPv6) in
// network order, and for a link-local IPv6 address (fe80::/10) the zone it
// came in on. No other length is ever built, an IPv4-mapped IPv6 address is
// kept as its IPv4 address, and every other address has zone 0, so equal
// peers always compare equal. An immutable value.
class PeerAddress {
  public:
    // 4 bytes give the address with zone 0; any other count gives none.
    static std::optional<PeerAddress> ipv4(std::span<const std::uint8_t> bytes);
    // 16 bytes give the address; the zone is kept for fe80::/10 only, and
    // ::ffff:a.b.c.d becomes a.b.c.d. Any other count gives none.
    static std::optional<PeerAddress> ipv6(std::span<const std::uint8_t> bytes, std::uint32_t zone);
    // The remote address of an accepted socket: AF_INET as IPv4, AF_INET6
    // through ipv6() with the scope identifier as zone; any other family
    // gives none.
    static std::optional<PeerAddress> endpoint(const sockaddr_storage& address);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::uint32_t zone() const { return zone_; }
    bool isIPv4() const { return bytes_.size() == 4; }

    // The key its wrong passwords and handshakes are counted under.
    ThrottleSource source() const;

    // As people write it: "192.168.1.20", "2001:db8::1", "fe80::1%4".
    std::string description() const;

    // The text of eight 16-bit IPv6 groups: lower-case hexadecimal, with the
    // first of the longest runs of two or more zero groups written "::".
    static std::string ipv6Text(std::span<const std::uint16_t> groups);

    std::size_t hash() const;

    bool operator==(const PeerAddress&) const = default;

  private:
    PeerAddress(std::vector<std::uint8_t> bytes, std::uint32_t zone)
        : bytes_(std::move(bytes)), zone_(zone) {}

    std::vector<std::uint8_t> bytes_;
    std::uint32_t zone_ = 0;
};

// A peer as log lines name it: its description, or "an unknown address".
std::string describePeer(const std::optional<PeerAddress>& peer);

} // namespace quenmire::rfb

template <> struct std::hash<quenmire::rfb::PeerAddress> {
    std::size_t operator()(const quenmire::rfb::PeerAddress& address) const noexcept {
        return address.hash();
    }
};
