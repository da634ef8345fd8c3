#include "network/ServerAddress.h"

#include "rfb/PeerAddress.h"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

namespace quenmire::network {

using rfb::PeerAddress;

namespace {

// How an address can be reached; the order is the order of preference. An
// address that cannot serve at all has no reach.
enum class Reach { routable, linkLocal };

std::optional<Reach> reach(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() == 16) {
        if (bytes[0] == 0xFF) return std::nullopt; // multicast
        if (bytes[0] == 0xFE) {
            if (bytes[1] >= 0x80 && bytes[1] <= 0xBF) return std::nullopt; // fe80::/10
            return Reach::routable;
        }
        // Unspecified, loopback, IPv4-mapped and IPv4-compatible forms.
        if (std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t byte) { return byte == 0; }))
            return std::nullopt;
        return Reach::routable;
    }
    if (bytes.size() == 4) {
        if (bytes[0] == 0 || bytes[0] == 127 || bytes[0] >= 224) return std::nullopt;
        if (bytes[0] == 169 && bytes[1] == 254) return Reach::linkLocal;
        if (bytes[0] == 192 && bytes[1] == 0 && bytes[2] == 0) return std::nullopt;
        return Reach::routable;
    }
    return std::nullopt;
}

// Wired, wireless and other interfaces lead to the network people are on;
// virtual bridges and tunnels lead elsewhere.
bool isOrdinary(InterfaceAddress::Kind kind) {
    return kind < InterfaceAddress::Kind::virtual_;
}

} // namespace

std::string ServerAddress::description() const {
    if (bytes.size() == 16) {
        std::array<std::uint16_t, 8> groups{};
        for (std::size_t i = 0; i < groups.size(); ++i)
            groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        return PeerAddress::ipv6Text(groups);
    }
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += '.';
        text += std::to_string(bytes[i]);
    }
    return text;
}

std::optional<ServerAddress> ServerAddress::choose(const std::vector<InterfaceAddress>& interfaces,
                                                   bool ipv6) {
    // Ordinary interfaces with a usable IPv6 address, whatever `ipv6` says.
    std::set<std::string> withIPv6;
    for (const InterfaceAddress& entry : interfaces) {
        if (entry.isUp && !entry.isLoopback && isOrdinary(entry.kind) && entry.bytes.size() == 16 &&
            reach(entry.bytes))
            withIPv6.insert(entry.name);
    }

    // penalty, reach, kind, family: the smallest wins.
    using Key = std::tuple<int, Reach, InterfaceAddress::Kind, int>;
    std::optional<Key> best;
    const InterfaceAddress* chosen = nullptr;
    for (const InterfaceAddress& entry : interfaces) {
        if (!entry.isUp || entry.isLoopback) continue;
        const bool isIPv4 = entry.bytes.size() == 4;
        if (!isIPv4 && !ipv6) continue;
        std::optional<Reach> entryReach = reach(entry.bytes);
        if (!entryReach) continue;

        int penalty = 0;
        if (!isIPv4 || !isOrdinary(entry.kind)) {
            penalty = 1;
        } else if (*entryReach == Reach::linkLocal && ipv6 && !withIPv6.empty() &&
                   !withIPv6.contains(entry.name)) {
            // A self-assigned address where the network hands out IPv6
            // elsewhere: that IPv6 address is the better one to show.
            penalty = 1;
        }
        Key key{penalty, *entryReach, entry.kind, isIPv4 ? 0 : 1};
        if (!best || key < *best) {
            best = key;
            chosen = &entry;
        }
    }
    if (!chosen) return std::nullopt;
    return ServerAddress{chosen->bytes, chosen->name};
}

std::optional<ServerAddress> ServerAddress::chooseIPv4(const std::vector<InterfaceAddress>& interfaces) {
    return choose(interfaces, false);
}

std::optional<ServerAddress> ServerAddress::current(const std::vector<InterfaceAddress>& interfaces) {
    return choose(interfaces, true);
}

} // namespace quenmire::network
