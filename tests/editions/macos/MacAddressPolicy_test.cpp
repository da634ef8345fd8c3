/*
 * Checks the address policy that macDefaults builds: its hints for the user, its line about open
 * access and the peers it admits. The interface list comes from a lister that counts its calls, so
 * the test also sees how often it is read.
 */
#include "editions/macos/MacAddressPolicy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace quenmire::macos;

using quenmire::macos::macDefaults;
using quenmire::network::InterfaceAddress;
using quenmire::rfb::PeerAddress;

namespace {

// Gives the 16 bytes of an IPv6 address in network order; text that does not parse fails the test
// and is shown.
std::vector<std::uint8_t> ipv6Bytes(const char* text) {
    std::uint8_t raw[16];
    EXPECT_EQ(inet_pton(AF_INET6, text, raw), 1) << text;
    return {raw, raw + 16};
}

} // namespace

TEST(MacAddressPolicy, TellsThePersonAtTheMacTheDefaultsCommand) {
    int reads = 0;
    auto lister = [&reads] {
        ++reads;
        return std::vector<InterfaceAddress>{
            {"en0", InterfaceAddress::Kind::wired, ipv6Bytes("2001:db8:1:2::10"), true, false, 64}};
    };
    for (bool any : {false, true}) {
        auto policy = macDefaults(any, lister);
        EXPECT_EQ(policy.allowsAnyAddress, any);
        EXPECT_EQ(
            policy.howToAllow,
            "run: defaults write com.quenmirelabs.viewer.server AllowAnyAddress -bool YES, then share again");
        EXPECT_EQ(policy.settingName, "the AllowAnyAddress setting");
        // The line exists only when any address is allowed, whereas the two hints above are the
        // same either way.
        EXPECT_EQ(policy.allowedLine().has_value(), any);
    }
    EXPECT_EQ(
        macDefaults(true).allowedLine().value_or(""),
        "connections from outside the local network are allowed (the AllowAnyAddress setting is on): any "
        "address that reaches this computer may try the password, and sessions are not encrypted");

    // A peer on the prefix of one of the Mac's own links counts as local.
    auto policy = macDefaults(false, lister);
    // The link's prefix is 64 bits long, so 2001:db8:1:2::99 shares it, while 2001:db8:9::1
    // already differs in the third group.
    EXPECT_TRUE(policy.admits(PeerAddress::ipv6(ipv6Bytes("2001:db8:1:2::99"), 0)));
    EXPECT_FALSE(policy.admits(PeerAddress::ipv6(ipv6Bytes("2001:db8:9::1"), 0)));
    EXPECT_EQ(reads, 2);
}
