/*
 * Checks the two ways a peer is judged to be near: by fixed address blocks, and by sharing an IPv6
 * prefix with one of the computer's own interfaces. The block tests probe the first and last
 * addresses and their neighbours outside. The on-link test varies one property of an interface at
 * a time, so a failing case names the rule that broke.
 */
#include "network/LocalNetwork.h"

#include "PeerAddresses.h"

#include <gtest/gtest.h>

using namespace quenmire::network;
using namespace quenmire::network::LocalNetwork;

using quenmire::network::InterfaceAddress;
using quenmire::network::LocalNetwork::Block;
using TestSupport::addressBytes;
using TestSupport::peerAddress;
namespace LocalNetwork = quenmire::network::LocalNetwork;
using Kind = InterfaceAddress::Kind;

TEST(LocalNetwork, BlocksAndTheirEdges) {
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.255", true},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"::1", true},
        {"::2", false},
        {"::", false},
        {"10.0.0.0", true},
        {"10.255.255.255", true},
        {"11.0.0.0", false},
        {"9.255.255.255", false},
        {"172.16.0.0", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.168.0.0", true},
        {"192.168.255.255", true},
        {"192.169.0.0", false},
        {"192.167.255.255", false},
        {"169.254.0.1", true},
        {"169.254.255.255", true},
        {"169.255.0.0", false},
        {"169.253.255.255", false},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.128.0.1", false},
        {"100.63.255.255", false},
        {"fc00::1", true},
        {"fd12::1", true},
        {"fe00::1", false},
        {"fbff::1", false},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"fe7f::1", false},
        {"2001:db8::1", false},
        {"8.8.8.8", false},
        {"203.0.113.5", false},
        {"::ffff:192.168.1.5", true},
        {"::ffff:8.8.8.8", false}, // judged as the IPv4 address
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalNetwork::contains(peerAddress(c.address)), c.local) << c.address;
    EXPECT_TRUE(LocalNetwork::contains(peerAddress("fe80::1", 4)));
}

TEST(LocalNetwork, BlockDescriptionsAndFamilies) {
    std::vector<std::string> descriptions;
    for (const auto& block : LocalNetwork::blocks())
        descriptions.push_back(block.description());
    // Fixes the order of the blocks as well as their text. A block of a single address is written
    // without its length, as "::1" shows.
    EXPECT_EQ(descriptions,
              (std::vector<std::string>{"127.0.0.0/8", "::1", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                                        "169.254.0.0/16", "100.64.0.0/10", "fc00::/7", "fe80::/10"}));
    EXPECT_EQ((Block{{192, 0, 2, 1}, 32}).description(), "192.0.2.1");
    // Prefix 0 matches any address, but only of its own family: a block of sixteen bytes refuses
    // four, and the reverse, before any bits are compared.
    EXPECT_FALSE((Block{addressBytes("::"), 0}).contains({10, 0, 0, 1}));
    EXPECT_FALSE((Block{{0, 0, 0, 0}, 0}).contains(addressBytes("::1")));
    EXPECT_TRUE((Block{{0, 0, 0, 0}, 0}).contains({203, 0, 113, 5}));
}

TEST(LocalNetwork, OnLinkOnlyThroughOrdinaryUpInterfaces) {
    // Builds an interface that differs from the others only in what the case is about; the default
    // address shares its first 64 bits with 2001:db8:1:2::99.
    auto interface = [](Kind kind, bool up, bool loopback, std::optional<int> prefix,
                        const char* address = "2001:db8:1:2::10") {
        return InterfaceAddress{"if", kind, addressBytes(address), up, loopback, prefix};
    };
    struct Case {
        const char* what;
        InterfaceAddress interface;
        const char* peer;
        bool onLink;
    };
    // Tunnels, virtual interfaces, loopback and interfaces that are down are refused even though
    // the prefix matches. Prefix 0 would take in every IPv6 peer and 129 exceeds the 128 bits of
    // an address, so neither matches. In the /60 cases the fourth group keeps its upper 12 bits:
    // 13 and 1f both become 10 (hex), while 20 stays 20 and is outside. IPv4 on either side is
    // never on link here, even with a valid prefix.
    const Case cases[] = {
        {"wired /64", interface(Kind::wired, true, false, 64), "2001:db8:1:2::99", true},
        {"wireless /64", interface(Kind::wireless, true, false, 64), "2001:db8:1:2:a:b:c:d", true},
        {"other /64", interface(Kind::other, true, false, 64), "2001:db8:1:2::99", true},
        {"outside the /64", interface(Kind::wired, true, false, 64), "2001:db8:1:3::99", false},
        {"tunnel", interface(Kind::tunnel, true, false, 64), "2001:db8:1:2::99", false},
        {"virtual", interface(Kind::virtual_, true, false, 64), "2001:db8:1:2::99", false},
        {"down", interface(Kind::wired, false, false, 64), "2001:db8:1:2::99", false},
        {"loopback", interface(Kind::wired, true, true, 64), "2001:db8:1:2::99", false},
        {"no prefix", interface(Kind::wired, true, false, std::nullopt), "2001:db8:1:2::99", false},
        {"prefix 0", interface(Kind::wired, true, false, 0), "2001:db8:1:2::99", false},
        {"prefix 129", interface(Kind::wired, true, false, 129), "2001:db8:1:2::99", false},
        {"/60 inside", interface(Kind::wired, true, false, 60, "2001:db8:1:13::1"), "2001:db8:1:1f::1", true},
        {"/60 outside", interface(Kind::wired, true, false, 60, "2001:db8:1:13::1"), "2001:db8:1:20::1",
         false},
        {"IPv4 interface", interface(Kind::wired, true, false, 8, "10.0.0.1"), "2001:db8:1:2::99", false},
        {"IPv4 peer", interface(Kind::wired, true, false, 64), "203.0.113.5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalNetwork::onLink(peerAddress(c.peer), {c.interface}), c.onLink) << c.what;

    // Any one interface that matches is enough.
    std::vector<InterfaceAddress> several{interface(Kind::tunnel, true, false, 64),
                                          interface(Kind::wired, true, false, 64)};
    // The tunnel comes first and is refused, so the search must go on to the wired interface.
    EXPECT_TRUE(LocalNetwork::onLink(peerAddress("2001:db8:1:2::99"), several));
    // Without interfaces nothing is on link.
    EXPECT_FALSE(LocalNetwork::onLink(peerAddress("2001:db8:1:2::99"), {}));
}
