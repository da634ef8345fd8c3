/*
 * Turns the system's chain of interface entries into a list of InterfaceAddress values. Both
 * list() calls end in fromEntries(), which only reads the chain; the caller that got it from
 * getifaddrs frees it. The kind comes from the name first and from the sysfs map second, and the
 * prefix length is counted from the netmask bit by bit. Socket addresses arrive as generic
 * sockaddr pointers, so each is copied into the struct of its family before its fields are read.
 */
#include "network/InterfaceAddress.h"

#include "rfb/PeerAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <system_error>

namespace quenmire::network {

using rfb::PeerAddress;

namespace {

std::vector<std::uint8_t> addressBytes(const void* address, std::size_t count) {
    const auto* first = static_cast<const std::uint8_t*>(address);
    return std::vector<std::uint8_t>(first, first + count);
}

// Gives an empty string when the file cannot be opened or is empty, so a comparison with an
// expected value simply fails.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool hasDeviceType(const std::filesystem::path& uevent) {
    std::ifstream in(uevent);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("DEVTYPE=")) return true;
    return false;
}

} // namespace

std::vector<InterfaceAddress> InterfaceAddress::list(bool readingHardware) {
    return list(FlagsReader(), readingHardware);
}

std::vector<InterfaceAddress> InterfaceAddress::list(const FlagsReader& readingFlags, bool readingHardware) {
    ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0) return {};
    Hardware hardware = readingHardware ? linuxHardware() : Hardware();
    // The result holds its own copies of the names and address bytes, so the chain can be freed
    // before the list is returned.
    std::vector<InterfaceAddress> result = fromEntries(entries, readingFlags, hardware);
    freeifaddrs(entries);
    return result;
}

std::vector<InterfaceAddress> InterfaceAddress::fromEntries(const ifaddrs* entries,
                                                            const FlagsReader& readingFlags,
                                                            const Hardware& hardware) {
    std::vector<InterfaceAddress> result;
    for (const ifaddrs* entry = entries; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may report an interface without an address, and reading the family would then
        // dereference null.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
        int family = entry->ifa_addr->sa_family;
        std::string name = entry->ifa_name;
        std::vector<std::uint8_t> bytes;
        if (family == AF_INET6) {
            sockaddr_in6 address;
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            if (readingFlags) {
                std::optional<std::int32_t> flags = readingFlags(name, address);
                // An address is dropped only when its flags were read and have this bit; one whose
                // flags are unreadable stays in the list.
                if (flags && (*flags & 0x1000) != 0) continue;
            }
            // As a peer address, so that ::ffff:a.b.c.d becomes a.b.c.d; the
            // zone is not kept.
            bytes = PeerAddress::ipv6(addressBytes(&address.sin6_addr, 16), 0)->bytes();
        } else if (family == AF_INET) {
            sockaddr_in address;
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            bytes = addressBytes(&address.sin_addr, 4);
        } else {
            continue;
        }

        // On Linux the name tells tunnels and container bridges apart;
        // what the hardware says only fills in names the rules leave open.
        Kind kind = Kind::linuxOS(name);
        // A kind told by the name is never overruled: "wlan0" stays wireless whatever the map
        // says, while "lan0", which fits no name rule, takes the map's kind if it has one.
        if (kind == Kind::other) {
            auto found = hardware.find(name);
            if (found != hardware.end()) kind = found->second;
        }
        unsigned flags = entry->ifa_flags;
        result.push_back(InterfaceAddress{
            .name = name,
            .kind = kind,
            .bytes = std::move(bytes),
            .isUp = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0,
            .isLoopback = (flags & IFF_LOOPBACK) != 0,
            .prefixLength = prefixLengthOf(entry->ifa_netmask, family),
        });
    }
    return result;
}

InterfaceAddress::Hardware InterfaceAddress::linuxHardware(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    Hardware hardware;
    std::error_code error;
    // The error_code forms do not throw on file system errors, so a missing or unreadable root
    // gives an empty map and every kind then rests on the name alone.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& folder = it->path();
        std::string name = folder.filename().string();
        // Tested before the wired case, so an interface with both a wireless marker and a device
        // folder counts as wireless.
        if (fs::exists(folder / "wireless", error) || fs::exists(folder / "phy80211", error)) {
            hardware.emplace(name, Kind::wireless);
        } else if (fs::exists(folder / "device", error) && firstLine(folder / "type") == "1" &&
                   !hasDeviceType(folder / "uevent")) {
            // An Ethernet-framed device on a bus, and nothing more special
            // (a modem or a bridge would name its device type).
            hardware.emplace(name, Kind::wired);
        }
        // The loop condition reads this same variable, so an error left by probing one interface
        // must not end the walk over the others.
        error.clear();
    }
    return hardware;
}

// The family is passed in by the caller, which takes it from the interface's address; the mask's
// own family field is not consulted.
std::optional<int> InterfaceAddress::prefixLengthOf(const sockaddr* netmask, int family) {
    if (netmask == nullptr) return std::nullopt;
    if (family == AF_INET) {
        sockaddr_in mask;
        std::memcpy(&mask, netmask, sizeof mask);
        return prefixLengthOf(addressBytes(&mask.sin_addr, 4));
    }
    if (family == AF_INET6) {
        sockaddr_in6 mask;
        std::memcpy(&mask, netmask, sizeof mask);
        return prefixLengthOf(addressBytes(&mask.sin6_addr, 16));
    }
    return std::nullopt;
}

std::optional<int> InterfaceAddress::prefixLengthOf(const std::vector<std::uint8_t>& mask) {
    int ones = 0;
    bool sawZero = false;
    for (std::uint8_t byte : mask) {
        for (int bit = 7; bit >= 0; --bit) {
            bool set = ((byte >> bit) & 1) != 0;
            if (set && sawZero) return std::nullopt;
            if (set)
                ++ones;
            else
                sawZero = true;
        }
    }
    return ones;
}

} // namespace quenmire::network
