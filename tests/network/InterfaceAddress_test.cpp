/*
 * Checks how network interfaces are turned into address records: the kind from the name or the
 * hardware, the prefix length from the netmask, and the up and loopback marks from the flags. Most
 * of it runs on hand-made input, so results don't depend on the machine: FakeEntries links ifaddrs
 * records into a chain for fromEntries, and LinuxHardwareFolder writes a small sysfs-like tree for
 * linuxHardware. The last test reads the real interfaces and relies only on the loopback address.
 */
#include "network/InterfaceAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <list>

using namespace quenmire::network;

using quenmire::network::InterfaceAddress;
using Kind = InterfaceAddress::Kind;

TEST(InterfaceAddressKind, RawValuesAndOrder) {
    // Raw values run from 0 to 4 without a gap, and the neighbours on both sides, -1 and 5, give
    // nullopt instead of a kind.
    for (int raw = 0; raw <= 4; ++raw)
        EXPECT_EQ(Kind::fromRawValue(raw)->rawValue(), raw);
    EXPECT_EQ(Kind::fromRawValue(5), std::nullopt);
    EXPECT_EQ(Kind::fromRawValue(-1), std::nullopt);
    // The comparisons form one chain, wired < wireless < other < virtual < tunnel, so putting a
    // new kind in the middle changes the order that sorting would give.
    EXPECT_LT(Kind(Kind::wired), Kind(Kind::wireless));
    EXPECT_LT(Kind(Kind::wireless), Kind(Kind::other));
    EXPECT_LT(Kind(Kind::other), Kind(Kind::virtual_));
    EXPECT_LT(Kind(Kind::virtual_), Kind(Kind::tunnel));
    EXPECT_EQ(Kind(Kind::virtual_).description(), "virtual");
}

TEST(InterfaceAddressKind, LinuxNames) {
    struct Case {
        const char* name;
        Kind expected;
    };
    // Near misses matter as much as hits: "bond0" is wired but "bondx" is not, "br-1a2b" is
    // virtual but "br0" is other, and "ETH1" shows that case is ignored. A name that matches
    // nothing ends as other.
    const Case cases[] = {
        {"wlp2s0", Kind::wireless},   {"wlan0", Kind::wireless},   {"enp3s0", Kind::wired},
        {"eth0", Kind::wired},        {"ETH1", Kind::wired},       {"bond0", Kind::wired},
        {"em1", Kind::wired},         {"team2", Kind::wired},      {"bondx", Kind::other},
        {"docker0", Kind::virtual_},  {"br-1a2b", Kind::virtual_}, {"virbr0", Kind::virtual_},
        {"veth12ab", Kind::virtual_}, {"cali7f", Kind::virtual_},  {"br0", Kind::other},
        {"tailscale0", Kind::tunnel}, {"wg0", Kind::tunnel},       {"tun0", Kind::tunnel},
        {"zt5u4x", Kind::tunnel},     {"ip6tnl0", Kind::tunnel},   {"nordlynx", Kind::tunnel},
        {"lo", Kind::other},          {"", Kind::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kind::linuxOS(c.name), c.expected) << c.name;
}

TEST(InterfaceAddress, PrefixLengthOfMasks) {
    struct Case {
        std::vector<std::uint8_t> mask;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {{255, 255, 255, 0}, 24},
        {{255, 0, 255, 0}, std::nullopt},
        {{0, 0, 0, 0}, 0},
        {{255, 255, 255, 255}, 32},
        {{255, 255, 255, 254}, 31},
        {{255, 255, 255, 1}, std::nullopt},
        {{}, 0},
        {{255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InterfaceAddress::prefixLengthOf(c.mask), c.expected);
}

TEST(InterfaceAddress, PrefixLengthComesFromTheFamily) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "255.255.240.0", &v4.sin_addr);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "ffff:ffff:ffff:ffff::", &v6.sin6_addr);

    EXPECT_EQ(InterfaceAddress::prefixLengthOf(reinterpret_cast<const sockaddr*>(&v4), AF_INET), 20);
    EXPECT_EQ(InterfaceAddress::prefixLengthOf(reinterpret_cast<const sockaddr*>(&v6), AF_INET6), 64);
    // Without a netmask there is no prefix length, which differs from a length of 0. In the
    // AF_UNIX case the structure still says AF_INET, so the family passed as argument is the one
    // that decides.
    EXPECT_EQ(InterfaceAddress::prefixLengthOf(nullptr, AF_INET), std::nullopt);
    EXPECT_EQ(InterfaceAddress::prefixLengthOf(reinterpret_cast<const sockaddr*>(&v4), AF_UNIX),
              std::nullopt);
}

// A chain of getifaddrs entries built by hand; the entries point into
// storage that lives as long as the chain.
class FakeEntries {
  public:
    // Appends one IPv4 or IPv6 entry. A null address or netmask stays a null pointer in the entry,
    // as getifaddrs may report it, while the storage behind it is left zeroed.
    void add(const char* name, const char* address, const char* netmask, unsigned flags) {
        Entry& entry = entries_.emplace_back();
        entry.name = name;
        // Points into the string held by this same Entry, so the name must not be changed or the
        // Entry moved afterwards.
        entry.entry.ifa_name = entry.name.data();
        entry.entry.ifa_flags = flags;
        fill(address, entry.address);
        fill(netmask, entry.netmask);
        entry.entry.ifa_addr = address ? reinterpret_cast<sockaddr*>(&entry.address) : nullptr;
        entry.entry.ifa_netmask = netmask ? reinterpret_cast<sockaddr*>(&entry.netmask) : nullptr;
        // Links the previous entry to the new one. The size check matters because stepping back
        // two from the end of a one-entry list would pass its beginning; the newest entry keeps
        // the null ifa_next that ends the chain.
        if (entries_.size() > 1) std::prev(entries_.end(), 2)->entry.ifa_next = &entry.entry;
    }
    // Appends a link-layer entry such as Linux reports beside the IP ones. Only the family is
    // filled in, since it alone has to make fromEntries pass over the entry.
    void addPacket(const char* name) {
        Entry& entry = entries_.emplace_back();
        entry.name = name;
        entry.entry.ifa_name = entry.name.data();
        entry.address.ss_family = AF_PACKET;
        entry.entry.ifa_addr = reinterpret_cast<sockaddr*>(&entry.address);
        if (entries_.size() > 1) std::prev(entries_.end(), 2)->entry.ifa_next = &entry.entry;
    }
    // The pointer is valid only while this object lives; an empty chain is null, just as a reader
    // of ifaddrs expects.
    const ifaddrs* first() const { return entries_.empty() ? nullptr : &entries_.front().entry; }

  private:
    struct Entry {
        ifaddrs entry{};
        std::string name;
        sockaddr_storage address{};
        sockaddr_storage netmask{};
    };
    static void fill(const char* text, sockaddr_storage& storage) {
        if (text == nullptr) return;
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
        } else {
            ASSERT_EQ(inet_pton(AF_INET, text, &v4->sin_addr), 1) << text;
            v4->sin_family = AF_INET;
        }
    }
    // A list, because ifa_name, ifa_addr, ifa_netmask and ifa_next point into its elements; a
    // vector would move them when it grows and leave those pointers dangling.
    std::list<Entry> entries_;
};

TEST(InterfaceAddress, EntriesBecomeAddresses) {
    // An address counts as up only with both flags: wg0 below has IFF_UP alone and is expected as
    // not up.
    constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;
    FakeEntries entries;
    entries.add("lo", "127.0.0.1", "255.0.0.0", upRunning | IFF_LOOPBACK);
    entries.addPacket("eth0");
    entries.add("eth0", "192.168.1.20", "255.255.255.0", upRunning);
    entries.add("eth0", "2001:db8::5", "ffff:ffff:ffff:ffff::", upRunning);
    // The mapped address is expected as its four IPv4 bytes, and the null netmask as no prefix
    // length.
    entries.add("wg0", "::ffff:10.8.0.2", nullptr, IFF_UP);
    // This mask has a gap, so the address is kept but its prefix length is lost.
    entries.add("lan7", "10.0.0.9", "255.0.255.0", upRunning);
    // ffc0 is ten one bits, 8 in the first byte and 2 in the second, hence the prefix length 10
    // below.
    entries.add("vpn-x", "fe80::1", "ffc0::", 0);
    entries.add("noaddress", nullptr, nullptr, upRunning);

    // The map calls wg0 wired, yet a tunnel is expected: a name known as a tunnel outweighs the
    // hardware entry. For lan7 the entry is taken over.
    InterfaceAddress::Hardware hardware{{"lan7", Kind::wired}, {"wg0", Kind::wired}};
    auto addresses = InterfaceAddress::fromEntries(entries.first(), {}, hardware);

    // Results keep the order of the chain. The packet entry of eth0 and the entry without an
    // address leave no trace, and one interface may appear once for each of its addresses.
    std::vector<InterfaceAddress> expected{
        {"lo", Kind::other, {127, 0, 0, 1}, true, true, 8},
        {"eth0", Kind::wired, {192, 168, 1, 20}, true, false, 24},
        {"eth0", Kind::wired, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, true, false, 64},
        {"wg0", Kind::tunnel, {10, 8, 0, 2}, false, false, std::nullopt},
        {"lan7", Kind::wired, {10, 0, 0, 9}, true, false, std::nullopt},
        {"vpn-x", Kind::other, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false, false, 10},
    };
    EXPECT_EQ(addresses, expected);
}

TEST(InterfaceAddress, FlagsReaderLeavesOutFlaggedIPv6Addresses) {
    FakeEntries entries;
    entries.add("en0", "2001:db8::1", nullptr, IFF_UP | IFF_RUNNING);
    entries.add("en0", "2001:db8::2", nullptr, IFF_UP | IFF_RUNNING);
    entries.add("en0", "2001:db8::3", nullptr, IFF_UP | IFF_RUNNING);
    entries.add("en0", "10.0.0.1", nullptr, IFF_UP | IFF_RUNNING);
    int asked = 0;
    // Answers by the last address byte. The values for 1 and 2 differ only in bit 0x1000, and only
    // address 1 is dropped, so that bit decides. No answer, as for address 3, keeps the address.
    auto reader = [&](const std::string& name, const sockaddr_in6& address) -> std::optional<std::int32_t> {
        ++asked;
        EXPECT_EQ(name, "en0");
        switch (address.sin6_addr.s6_addr[15]) {
        case 1:
            return 0x1000 | 0x20;
        case 2:
            return 0x20;
        default:
            return std::nullopt;
        }
    };
    auto addresses = InterfaceAddress::fromEntries(entries.first(), reader, {});
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[0].bytes.back(), 2);
    EXPECT_EQ(addresses[1].bytes.back(), 3);
    EXPECT_EQ(addresses[2].bytes.size(), 4u);
    EXPECT_EQ(asked, 3); // IPv4 addresses have no flags to ask for
}

class LinuxHardwareFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/quenmire-sysnet-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Writes one interface as linuxHardware is to find it: the files type and uevent, and the
    // folders device and wireless, whose mere presence carries the meaning.
    void interface(const std::string& name, const std::string& type, bool device, bool wireless,
                   const std::string& uevent = "INTERFACE=x\n") {
        auto folder = root / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "type") << type << "\n";
        std::ofstream(folder / "uevent") << uevent;
        if (device) std::filesystem::create_directories(folder / "device");
        if (wireless) std::filesystem::create_directories(folder / "wireless");
    }

    std::filesystem::path root;
};

TEST_F(LinuxHardwareFolder, TellsWirelessAndPlainEthernet) {
    interface("lan0", "1", true, false);
    interface("radio0", "1", true, true);
    interface("br0", "1", false, false, "DEVTYPE=bridge\nINTERFACE=br0\n");
    // Has a device and type 1 just like lan0, so its DEVTYPE line is what keeps it out of the
    // result.
    interface("wwan0", "1", true, false, "DEVTYPE=wwan\n");
    interface("lo", "772", false, false);
    interface("sit0", "776", false, false);

    InterfaceAddress::Hardware expected{{"lan0", Kind::wired}, {"radio0", Kind::wireless}};
    EXPECT_EQ(InterfaceAddress::linuxHardware(root), expected);
    // A missing root gives an empty map and no exception.
    EXPECT_TRUE(InterfaceAddress::linuxHardware(root / "missing").empty());
}

TEST(InterfaceAddress, ListsTheLoopbackOfThisComputer) {
    auto addresses = InterfaceAddress::list(false);
    bool sawLoopback = false;
    for (const auto& address : addresses) {
        EXPECT_TRUE(address.bytes.size() == 4 || address.bytes.size() == 16) << address.name;
        if (address.bytes == std::vector<std::uint8_t>{127, 0, 0, 1}) {
            sawLoopback = true;
            EXPECT_TRUE(address.isLoopback);
            EXPECT_EQ(address.prefixLength, 8);
        }
    }
    EXPECT_TRUE(sawLoopback);
}
