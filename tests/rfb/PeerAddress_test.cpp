/*
 * Checks how a peer's address is built from raw bytes, text or a socket address, how it is
 * printed, and which throttle source it falls under. The first step normalises: IPv4-mapped IPv6
 * addresses become IPv4, and a zone survives only on link-local ones. The source is then derived
 * from that normal form, so two spellings of one peer count together, while equal link-local
 * prefixes on different zones stay apart.
 */
#include "rfb/PeerAddress.h"
#include "rfb/ThrottleSource.h"

#include "TestPeers.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <unordered_set>

namespace {

using namespace quenmire::rfb;
using TestSupport::peer;

// Builds the address from its 16 bytes and a separate zone, so a case can pair any address with
// any zone, even one that will be dropped.
std::optional<PeerAddress> v6(const char* text, std::uint32_t zone) {
    std::array<std::uint8_t, 16> bytes;
    // inet_pton returns 1 only on success; throwing keeps a mistyped literal from being tested as
    // unset bytes.
    if (inet_pton(AF_INET6, text, bytes.data()) != 1) throw std::invalid_argument(text);
    return PeerAddress::ipv6(bytes, zone);
}

TEST(PeerAddress, IPv6AddressesKeepTheirZoneOnlyWhenLinkLocal) {
    struct Case {
        const char* address;
        std::uint32_t zone;
        std::size_t byteCount;
        std::uint32_t keptZone;
        const char* description;
    };
    // The mapped address in the first case shrinks to 4 bytes and loses zone 7. A link-local
    // address with zone 0 prints without a % suffix, because zero means that no zone is given.
    const Case cases[] = {
        {"::ffff:192.168.1.5", 7, 4, 0, "192.168.1.5"},
        {"fe80::1", 4, 16, 4, "fe80::1%4"},
        {"2001:db8::1", 4, 16, 0, "2001:db8::1"},
        // The two edges of fe80::/10.
        {"febf::", 4, 16, 4, "febf::%4"},
        {"fec0::", 4, 16, 0, "fec0::"},
        {"fe80::1", 0, 16, 0, "fe80::1"},
        {"::1", 3, 16, 0, "::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::optional<PeerAddress> address = v6(c.address, c.zone);
        // Stops this test before the dereferences below if no address was made.
        ASSERT_TRUE(address);
        EXPECT_EQ(address->bytes().size(), c.byteCount);
        EXPECT_EQ(address->isIPv4(), c.byteCount == 4);
        EXPECT_EQ(address->zone(), c.keptZone);
        EXPECT_EQ(address->description(), c.description);
    }
}

// Each factory takes its own length only: 16 bytes are no IPv4 address, and 4 bytes are not
// widened into an IPv6 one.
TEST(PeerAddress, OnlyFourOrSixteenBytesMakeAnAddress) {
    EXPECT_FALSE(PeerAddress::ipv4(std::vector<std::uint8_t>(3, 1)));
    EXPECT_FALSE(PeerAddress::ipv4(std::vector<std::uint8_t>(16, 1)));
    EXPECT_FALSE(PeerAddress::ipv6(std::vector<std::uint8_t>(4, 1), 0));
    EXPECT_FALSE(PeerAddress::ipv6(std::vector<std::uint8_t>(15, 1), 0));
    EXPECT_EQ(PeerAddress::ipv4(std::vector<std::uint8_t>{10, 0, 0, 1})->description(), "10.0.0.1");
}

TEST(PeerAddress, SourcesGroupWhatOneCounterpartCanHold) {
    struct Case {
        const char* address;
        ThrottleSource source;
        const char* description;
    };
    const Case cases[] = {
        {"10.0.0.1", ThrottleSource::ipv4(0x0A000001), "10.0.0.1"},
        {"192.168.1.20", ThrottleSource::ipv4(0xC0A80114), "192.168.1.20"},
        {"127.0.0.1", ThrottleSource::ipv4Loopback(), "127.0.0.0/8"},
        {"127.200.1.1", ThrottleSource::ipv4Loopback(), "127.0.0.0/8"},
        {"fe80::1%4", ThrottleSource::ipv6(0xFE80000000000000, 4), "fe80::/64%4"},
        {"2001:db8:1:2:3:4:5:6", ThrottleSource::ipv6(0x20010DB800010002, 0), "2001:db8:1:2::/64"},
        {"::1", ThrottleSource::ipv6(0, 0), "::/64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(peer(c.address).source(), c.source);
        EXPECT_EQ(peer(c.address).source().description(), c.description);
    }
    EXPECT_EQ(ThrottleSource::unknown().description(), "an unknown address");
}

TEST(PeerAddress, PeersShareASourceOnlyWithinOneNetworkAndZone) {
    std::unordered_set<ThrottleSource> sources;
    for (const char* address : {"2001:db8::1", "2001:db8::ffff:2", "fe80::1%4", "fe80::2%4", "fe80::1%5",
                                "127.0.0.1", "127.9.9.9", "10.0.0.1", "::ffff:10.0.0.1"}) {
        sources.insert(peer(address).source());
    }
    // 2001:db8::/64, fe80::/64%4, fe80::/64%5, 127.0.0.0/8 and 10.0.0.1.
    EXPECT_EQ(sources.size(), 5u);
    EXPECT_NE(peer("10.0.0.1").source(), peer("::a00:1").source());
}

TEST(PeerAddress, IPv6TextShortensTheFirstLongestRunOfZeros) {
    struct Case {
        std::array<std::uint16_t, 8> groups;
        const char* text;
    };
    // The run of three zeros beats the earlier run of two; of two equal runs the first is
    // shortened; a single zero group is written out as 0.
    const Case cases[] = {
        {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
        {{1, 0, 0, 2, 0, 0, 3, 4}, "1::2:0:0:3:4"},
        {{1, 0, 2, 3, 4, 5, 6, 7}, "1:0:2:3:4:5:6:7"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{0xfe80, 0, 0, 0, 0, 0, 0, 0}, "fe80::"},
        {{0x2001, 0x0DB8, 0, 0, 0, 0, 0, 0xABCD}, "2001:db8::abcd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PeerAddress::ipv6Text(c.groups), c.text);
}

TEST(PeerAddress, ComesFromAnAcceptedSocketsAddress) {
    sockaddr_storage storage{};
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    // The port takes no part in the address: the result below equals one made from text alone.
    v4.sin_port = htons(5900);
    inet_pton(AF_INET, "192.168.1.20", &v4.sin_addr);
    std::memcpy(&storage, &v4, sizeof v4);
    EXPECT_EQ(PeerAddress::endpoint(storage), peer("192.168.1.20"));

    sockaddr_in6 v6address{};
    v6address.sin6_family = AF_INET6;
    v6address.sin6_scope_id = 4;
    inet_pton(AF_INET6, "fe80::1", &v6address.sin6_addr);
    // Clears what the IPv4 address left behind before another family's structure is copied in.
    storage = {};
    std::memcpy(&storage, &v6address, sizeof v6address);
    EXPECT_EQ(PeerAddress::endpoint(storage), peer("fe80::1%4"));

    // A dual-stack listener sees IPv4 peers as mapped addresses.
    inet_pton(AF_INET6, "::ffff:10.1.2.3", &v6address.sin6_addr);
    // The scope id is still 4 from the step above, so this also shows that a mapped address drops
    // its zone.
    std::memcpy(&storage, &v6address, sizeof v6address);
    EXPECT_EQ(PeerAddress::endpoint(storage), peer("10.1.2.3"));

    // A Unix-domain socket has no IP address to give, so the result must be empty.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    storage = {};
    std::memcpy(&storage, &local, sizeof local);
    EXPECT_FALSE(PeerAddress::endpoint(storage));
}

} // namespace
