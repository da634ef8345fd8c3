/*
 * Pins how an AddressPolicy is built from an environment map, from a boolean setting or from
 * neither, which peers it then admits, and the exact texts it offers for logs. FakeInterfaces
 * stands behind some of the policies as a counting lister, so a test sees both the answer and
 * whether the interfaces were read to reach it.
 */
#include "network/AddressPolicy.h"

#include "PeerAddresses.h"

#include <gtest/gtest.h>

using namespace quenmire::network;

using quenmire::network::AddressPolicy;
using quenmire::network::InterfaceAddress;
using TestSupport::addressBytes;
using TestSupport::peerAddress;

namespace {

// Starts in lower case and has no full stop because the gate's refusal line puts it after "To let
// other addresses in, ".
const std::string linuxHowToAllow =
    "start quenmire-server again with QUENMIRE_ALLOW_ANY_ADDRESS=1 in its environment";

// One up, wired interface on 2001:db8:1:2::/64; counts how often it is read.
struct FakeInterfaces {
    int reads = 0;
    // The returned function holds a pointer to this object, so the object must outlive every
    // policy given the lister. A read is counted when the function is called, not when it is
    // handed over.
    AddressPolicy::InterfaceLister lister() {
        return [this] {
            ++reads;
            return std::vector<InterfaceAddress>{
                {"enp3s0", InterfaceAddress::Kind::wired, addressBytes("2001:db8:1:2::10"), true, false, 64}};
        };
    }
};

} // namespace

TEST(AddressPolicy, FromEnvironment) {
    struct Case {
        const char* what;
        std::optional<std::string> value;
        bool allowsAnyAddress;
        std::optional<std::string> note;
    };
    // Only the exact value 1 turns the setting on. Unset, empty and 0 are off without a note,
    // while anything else is off with a note quoting the value. Bytes outside ASCII and the line
    // feed are escaped in the quote, so the note stays on one line; the blank after 1 is kept as
    // it is.
    const Case cases[] = {
        {"unset", std::nullopt, false, std::nullopt},
        {"empty", "", false, std::nullopt},
        {"off", "0", false, std::nullopt},
        {"on", "1", true, std::nullopt},
        {"yes", "yes", false,
         "QUENMIRE_ALLOW_ANY_ADDRESS is set to yes, which is not 1: connections are taken from the local "
         "network "
         "alone"},
        {"1 and a blank", "1 ", false,
         "QUENMIRE_ALLOW_ANY_ADDRESS is set to 1 , which is not 1: connections are taken from the local "
         "network "
         "alone"},
        {"non-ASCII", "j\xC3\xA1\n", false,
         "QUENMIRE_ALLOW_ANY_ADDRESS is set to j\\xC3\\xA1\\n, which is not 1: connections are taken from "
         "the local "
         "network alone"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> environment{{"HOME", "/home/x"}};
        // The variable is left out of the map for nullopt, which keeps unset and empty as two
        // separate cases.
        if (c.value) environment["QUENMIRE_ALLOW_ANY_ADDRESS"] = *c.value;
        auto [policy, note] = AddressPolicy::fromEnvironment(environment);
        EXPECT_EQ(policy.allowsAnyAddress, c.allowsAnyAddress) << c.what;
        EXPECT_EQ(note, c.note) << c.what;
        EXPECT_EQ(policy.howToAllow, linuxHowToAllow);
        EXPECT_EQ(policy.settingName, "QUENMIRE_ALLOW_ANY_ADDRESS=1");
    }
    auto on = AddressPolicy::fromEnvironment({{"QUENMIRE_ALLOW_ANY_ADDRESS", "1"}}).policy;
    EXPECT_EQ(
        on.allowedLine(),
        "connections from outside the local network are allowed (QUENMIRE_ALLOW_ANY_ADDRESS=1 is on): any "
        "address that reaches this computer may try the password, and sessions are not encrypted");
}

TEST(AddressPolicy, LocalTestReadsInterfacesOnlyForIPv6OutsideTheBlocks) {
    FakeInterfaces interfaces;
    auto policy = AddressPolicy::fromEnvironment({}, interfaces.lister()).policy;
    struct Case {
        const char* peer;
        bool local;
        int reads;
    };
    // The IPv4 peers and the link-local fe80::1 are settled by fixed address blocks, without a
    // read. The other two need the interface list: 2001:db8:1:2::99 shares the first 64 bits of
    // the fake interface, and 2001:db8:9::1 already differs in the third group.
    const Case cases[] = {
        {"192.168.1.5", true, 0},      {"203.0.113.5", false, 0},   {"fe80::1", true, 0},
        {"2001:db8:1:2::99", true, 1}, {"2001:db8:9::1", false, 1},
    };
    for (const auto& c : cases) {
        // Reset for each peer, so the count belongs to a single admits call. The last peer expects
        // a read of its own, so a list read for an earlier peer must not be reused.
        interfaces.reads = 0;
        EXPECT_EQ(policy.admits(peerAddress(c.peer)), c.local) << c.peer;
        EXPECT_EQ(interfaces.reads, c.reads) << c.peer;
    }
    EXPECT_FALSE(policy.admits(std::nullopt));
}

TEST(AddressPolicy, TrayAndPlainPolicies) {
    FakeInterfaces interfaces;
    for (bool any : {false, true}) {
        auto tray = AddressPolicy::fromSetting(any, interfaces.lister());
        EXPECT_EQ(tray.allowsAnyAddress, any);
        EXPECT_EQ(
            tray.howToAllow,
            "add the line AllowAnyAddress=bool:true to quenmire-tray's settings file, quenmire/settings "
            "in the XDG config folder ($XDG_CONFIG_HOME, else ~/.config), then share again");
        EXPECT_EQ(tray.settingName, "the AllowAnyAddress setting of quenmire-tray's settings file");
        EXPECT_EQ(tray.allowedLine(),
                  any ? std::optional<std::string>(
                            "connections from outside the local network are allowed (the AllowAnyAddress "
                            "setting of quenmire-tray's settings file is on): any address that reaches this "
                            "computer may try the password, and sessions are not encrypted")
                      : std::nullopt);
        // With the setting off, this peer gets in through the fake interface's /64; with it on,
        // the setting is enough.
        EXPECT_TRUE(tray.admits(peerAddress("2001:db8:1:2::99")));
    }

    auto plain = AddressPolicy::localNetworkOnly();
    EXPECT_FALSE(plain.allowsAnyAddress);
    EXPECT_EQ(plain.howToAllow, "turn on the setting of this server that lets them in");
    EXPECT_EQ(plain.settingName, "the setting that lets them in");
    EXPECT_FALSE(plain.admits(peerAddress("2001:db8:1:2::99"))); // blocks only, no interfaces
    EXPECT_TRUE(plain.admits(peerAddress("10.1.2.3")));

    // The third argument is the name that allowedLine puts before "is on"; the second does not
    // appear in that line.
    AddressPolicy open(true, "x", "y");
    EXPECT_TRUE(open.admits(std::nullopt));
    EXPECT_TRUE(open.admits(peerAddress("203.0.113.5")));
    EXPECT_EQ(
        open.allowedLine(),
        "connections from outside the local network are allowed (y is on): any address that reaches this "
        "computer may try the password, and sessions are not encrypted");
}
