#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;
struct sockaddr;
struct sockaddr_in6;

namespace quenmire::network {

// One address of one network interface of this computer, with what the
// admission rules and the choice of the shown address need to judge it.
//
// A plain value; the static functions keep nothing between calls and may be
// called from any thread.
struct InterfaceAddress {
    // What kind of interface an address sits on. The order of the cases is
    // the order of preference for the address shown to users, so `<`
    // compares by it: wired < wireless < other < virtual < tunnel.
    class Kind {
      public:
        // `virtual` is a C++ keyword, hence the trailing underscore.
        enum Value : int { wired = 0, wireless = 1, other = 2, virtual_ = 3, tunnel = 4 };

        constexpr Kind(Value value) : value_(value) {}

        // No kind for a value outside 0 to 4.
        static std::optional<Kind> fromRawValue(int rawValue);
        constexpr int rawValue() const { return value_; }
        constexpr Value value() const { return value_; }
        // The case's name, for logs and test output.
        std::string description() const;

        // The kind an interface's name tells on this system (eth0, wlp2s0,
        // docker0, wg0...); other where the name does not tell.
        static Kind linuxOS(std::string_view name);

        auto operator<=>(const Kind&) const = default;

      private:
        Value value_;
    };

    // Reads the flag word of one IPv6 address; none when it cannot be read.
    using FlagsReader =
        std::function<std::optional<std::int32_t>(const std::string& name, const sockaddr_in6& address)>;
    // Hardware kinds by interface name, as the platform reports them.
    using Hardware = std::map<std::string, Kind>;

    std::string name;
    Kind kind = Kind::other;
    // 4 bytes (IPv4) or 16 (IPv6), network order; an IPv4-mapped IPv6
    // address is kept as its 4 IPv4 bytes. The IPv6 zone is not kept.
    std::vector<std::uint8_t> bytes;
    // Up and running.
    bool isUp = false;
    bool isLoopback = false;
    // Leading one bits of the netmask; none when the mask is missing or not
    // contiguous.
    std::optional<int> prefixLength;

    bool operator==(const InterfaceAddress&) const = default;

    // Every address of every interface, in the order the system gives them;
    // an empty list when they cannot be read. With `readingHardware`, kinds
    // that the name leaves open are taken from /sys/class/net.
    static std::vector<InterfaceAddress> list(bool readingHardware = true);
    // The same with a reader of IPv6 address flags: an address whose flags
    // have bit 0x1000 set is left out. Linux has no such flags to read, so
    // production passes none.
    static std::vector<InterfaceAddress> list(const FlagsReader& readingFlags, bool readingHardware);

    // The list built from a chain of getifaddrs entries.
    static std::vector<InterfaceAddress> fromEntries(const ifaddrs* entries, const FlagsReader& readingFlags,
                                                     const Hardware& hardware);

    // Hardware kinds read from a sysfs network-class folder: wireless where
    // the interface has wireless extensions, wired for a plain Ethernet
    // device; names it cannot tell are absent.
    static Hardware linuxHardware(const std::filesystem::path& root = "/sys/class/net");

    // The prefix length of a netmask of the given address family (AF_INET or
    // AF_INET6); none without a netmask or for another family. (The
    // field has the plain name, hence "Of".)
    static std::optional<int> prefixLengthOf(const sockaddr* netmask, int family);
    // Leading one bits of a mask; none when a one bit follows a zero bit.
    static std::optional<int> prefixLengthOf(const std::vector<std::uint8_t>& mask);
};

} // namespace quenmire::network
