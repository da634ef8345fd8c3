/*
 * Checks how a machine's list of interface addresses becomes the one address a viewer is told to
 * connect to, and how that is put into words. The tests follow the data: ServerAddress picks from
 * hand-made entries, ServerAddressReading turns the pick, or the lack of one, into a result,
 * ServerAddressText words that result for display and log, and ServerAddressReport decides when a
 * log line is due. Real interfaces are not read, so the results do not depend on the machine. Only
 * the report carries state from one call to the next, which makes the order of its readings
 * matter.
 */
#include "network/ServerAddress.h"
#include "network/ServerAddressReading.h"
#include "network/ServerAddressReport.h"
#include "network/ServerAddressText.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quenmire::network;
using Kind = InterfaceAddress::Kind;

namespace {

// The bytes of an address as written, IPv4-mapped IPv6 kept at 16 bytes.
std::vector<std::uint8_t> raw(const std::string& text) {
    std::uint8_t bytes[16];
    // The pointer pair selects the vector's range constructor, so just the 4 bytes inet_pton wrote
    // are copied and the unset rest of the buffer stays out. IPv4 has to come out as 4 bytes,
    // since a ServerAddress is built from bytes and an interface name with no separate family.
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return {bytes, bytes + 4};
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return {bytes, bytes + 16};
    // Throwing makes a mistyped address fail its test at once; an empty result could be turned
    // down as unusable and let a "none" case pass for the wrong reason.
    throw std::invalid_argument("not an address: " + text);
}

// The base entry for the helpers below: the flags say up and not loopback, and down() and
// loopback() each change one of them.
InterfaceAddress up(const std::string& name, Kind kind, const std::string& address) {
    return InterfaceAddress{name, kind, raw(address), true, false, std::nullopt};
}

InterfaceAddress down(const std::string& name, Kind kind, const std::string& address) {
    InterfaceAddress entry = up(name, kind, address);
    entry.isUp = false;
    return entry;
}

InterfaceAddress loopback(const std::string& address, const std::string& name = "lo") {
    InterfaceAddress entry = up(name, Kind::other, address);
    entry.isLoopback = true;
    return entry;
}

ServerAddress at(const std::string& address, const std::string& interface) {
    return ServerAddress{raw(address), interface};
}

std::string shown(const std::optional<ServerAddress>& address) {
    return address ? address->description() + " (" + address->interface + ")" : "none";
}

} // namespace

// The expected values fit this order: drop what is down, loopback or unable to serve, then prefer
// unpenalized, routable, better kind, IPv4, and last the earlier entry. IPv6, tunnels and bridges
// are penalized; a self-assigned 169.254 address is too, but only when another ordinary interface
// offers IPv6 and its own does not. Among kinds, wired comes before wireless and a bridge before a
// tunnel.
TEST(ServerAddress, ChoosesByPenaltyReachKindAndFamily) {
    // Each list is judged twice, with IPv6 left out and with it offered; `what` is printed on
    // failure to tell which row broke.
    struct Case {
        const char* what;
        std::vector<InterfaceAddress> interfaces;
        std::string withoutIPv6;
        std::string withIPv6;
    };
    const Case cases[] = {
        {"a usable IPv4 address beats tunnels and IPv6",
         {up("tun0", Kind::tunnel, "10.8.0.2"), up("wlan0", Kind::wireless, "2001:db8::5"),
          up("eth0", Kind::wired, "192.168.1.20")},
         "192.168.1.20 (eth0)",
         "192.168.1.20 (eth0)"},
        {"the kind decides before the family among penalized addresses",
         {up("tun0", Kind::tunnel, "10.8.0.2"), up("eth0", Kind::wired, "2001:db8::5")},
         "10.8.0.2 (tun0)",
         "2001:db8::5 (eth0)"},
        {"a lone self-assigned address is shown",
         {up("eth0", Kind::wired, "169.254.10.10")},
         "169.254.10.10 (eth0)",
         "169.254.10.10 (eth0)"},
        {"a self-assigned address gives way to IPv6 on another ordinary interface",
         {up("eth0", Kind::wired, "169.254.10.10"), up("wlan0", Kind::wireless, "2001:db8::5")},
         "169.254.10.10 (eth0)",
         "2001:db8::5 (wlan0)"},
        {"but not when its own interface has IPv6 too",
         {up("eth0", Kind::wired, "169.254.10.10"), up("eth0", Kind::wired, "2001:db8::7"),
          up("wlan0", Kind::wireless, "2001:db8::5")},
         "169.254.10.10 (eth0)",
         "169.254.10.10 (eth0)"},
        {"IPv6 on a docker-like bridge does not count against it",
         {up("docker0", Kind::virtual_, "2001:db8:1::1"), up("eth0", Kind::wired, "169.254.10.10")},
         "169.254.10.10 (eth0)",
         "169.254.10.10 (eth0)"},
        {"a penalized self-assigned address comes after every penalized routable one",
         {up("eth0", Kind::wired, "169.254.10.10"), up("tun0", Kind::tunnel, "10.8.0.2"),
          up("wlan0", Kind::wireless, "2001:db8::5")},
         "169.254.10.10 (eth0)",
         "2001:db8::5 (wlan0)"},
        {"a docker-like bridge only when nothing better exists",
         {up("docker0", Kind::virtual_, "172.17.0.1"), up("wlan0", Kind::wireless, "192.168.1.30")},
         "192.168.1.30 (wlan0)",
         "192.168.1.30 (wlan0)"},
        {"a docker-like bridge alone",
         {up("docker0", Kind::virtual_, "172.17.0.1"), up("tun0", Kind::tunnel, "10.8.0.2")},
         "172.17.0.1 (docker0)",
         "172.17.0.1 (docker0)"},
        {"wired IPv6 beats an IPv4 bridge",
         {up("docker0", Kind::virtual_, "172.17.0.1"), up("eth0", Kind::wired, "2001:db8::5")},
         "172.17.0.1 (docker0)",
         "2001:db8::5 (eth0)"},
        {"wired before wireless, whatever the block",
         {up("wlan0", Kind::wireless, "203.0.113.5"), up("eth0", Kind::wired, "192.168.1.20")},
         "192.168.1.20 (eth0)",
         "192.168.1.20 (eth0)"},
        {"the first of equals: carrier-grade NAT before private",
         {up("eth0", Kind::wired, "100.64.0.1"), up("eth1", Kind::wired, "192.168.1.21")},
         "100.64.0.1 (eth0)",
         "100.64.0.1 (eth0)"},
        {"the first of equals: two private addresses",
         {up("eth1", Kind::wired, "192.168.1.21"), up("eth0", Kind::wired, "192.168.1.20")},
         "192.168.1.21 (eth1)",
         "192.168.1.21 (eth1)"},
        {"down and loopback interfaces are never chosen",
         {down("eth0", Kind::wired, "192.168.1.20"), loopback("127.0.0.1"), loopback("::1"),
          loopback("10.1.1.1", "lo:1"), down("wlan0", Kind::wireless, "2001:db8::5"),
          up("usb0", Kind::other, "10.0.0.1")},
         "10.0.0.1 (usb0)",
         "10.0.0.1 (usb0)"},
        {"addresses that cannot serve",
         {up("eth0", Kind::wired, "fe80::1"), up("eth0", Kind::wired, "::1"),
          up("eth0", Kind::wired, "::ffff:192.168.1.2"), up("eth0", Kind::wired, "::192.168.1.2"),
          up("eth0", Kind::wired, "::"), up("eth0", Kind::wired, "ff02::1"),
          up("eth0", Kind::wired, "febf::1"), up("eth0", Kind::wired, "127.0.0.1"),
          up("eth0", Kind::wired, "0.0.0.0"), up("eth0", Kind::wired, "224.0.0.251"),
          up("eth0", Kind::wired, "239.255.255.250"), up("eth0", Kind::wired, "255.255.255.255"),
          up("eth0", Kind::wired, "192.0.0.8"),
          InterfaceAddress{"eth0", Kind::wired, {10, 0, 0}, true, false, std::nullopt}},
         "none",
         "none"},
        {"global IPv4 next to the blocks that cannot serve",
         {up("eth0", Kind::wired, "192.0.0.8"), up("eth0", Kind::wired, "192.0.2.1")},
         "192.0.2.1 (eth0)",
         "192.0.2.1 (eth0)"},
        {"169 outside 169.254 is routable",
         {up("eth0", Kind::wired, "169.254.3.3"), up("eth1", Kind::wired, "169.1.2.3")},
         "169.1.2.3 (eth1)",
         "169.1.2.3 (eth1)"},
        {"unique-local and site-local IPv6",
         {up("eth0", Kind::wired, "fd00::1"), up("eth1", Kind::wired, "fec0::1")},
         "none",
         "fd00::1 (eth0)"},
        {"an empty list", {}, "none", "none"},
    };
    // chooseIPv4() has to agree with choose() when IPv6 is left out, and current() with choose()
    // when it is offered, so each pair shares one expected value.
    for (const Case& c : cases) {
        EXPECT_EQ(shown(ServerAddress::choose(c.interfaces, false)), c.withoutIPv6) << c.what;
        EXPECT_EQ(shown(ServerAddress::chooseIPv4(c.interfaces)), c.withoutIPv6) << c.what;
        EXPECT_EQ(shown(ServerAddress::choose(c.interfaces, true)), c.withIPv6) << c.what;
        EXPECT_EQ(shown(ServerAddress::current(c.interfaces)), c.withIPv6) << c.what;
    }
}

TEST(ServerAddress, Descriptions) {
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((ServerAddress{{192, 168, 1, 20}, "eth0"}.description()), "192.168.1.20");
    EXPECT_EQ(at("2001:db8::5", "eth0").description(), "2001:db8::5");
    // Only the longest run of zero groups shrinks to "::". Here that is the run of three near the
    // end, while the single zero in third place stays written as 0.
    EXPECT_EQ(at("2001:db8:0:1:0:0:0:1", "eth0").description(), "2001:db8:0:1::1");
    // The groups are fe80, 0, 0, 0, 1, 0, 0, 1: the run of three is shortened and the run of two
    // is written out, because a second "::" would make the text ambiguous.
    EXPECT_EQ(at("fe80::1:0:0:1", "eth0").description(), "fe80::1:0:0:1");
    EXPECT_EQ(at("::", "eth0").description(), "::");
    EXPECT_EQ((ServerAddress{{}, "eth0"}.description()), "");
    EXPECT_TRUE(at("10.0.0.1", "eth0").isIPv4());
    EXPECT_FALSE(at("fd00::1", "eth0").isIPv4());
    // The reading test below passes this constant on as the listener's setting and expects an IPv6
    // address back, so it relies on the value being true.
    EXPECT_TRUE(ServerAddress::listenerTakesIPv6);
}

TEST(ServerAddressReading, FromTheInterfaces) {
    // The link-local fe80::1 cannot serve, so 2001:db8::5 is the one candidate here.
    const std::vector<InterfaceAddress> ipv6Only = {up("eth0", Kind::wired, "2001:db8::5"),
                                                    up("eth0", Kind::wired, "fe80::1")};
    const std::vector<InterfaceAddress> nothing = {loopback("127.0.0.1"), up("eth0", Kind::wired, "fe80::1")};
    // IPv6 stands first, so getting the IPv4 address back cannot be a matter of list order.
    const std::vector<InterfaceAddress> both = {up("eth0", Kind::wired, "2001:db8::5"),
                                                up("eth0", Kind::wired, "192.168.1.20")};

    // `ipv6Only` needs both halves: no IPv4 address to give, and an IPv6 address that would have
    // served had IPv6 been offered.
    EXPECT_EQ(ServerAddressReading::from(ipv6Only, false), ServerAddressReading::ipv6Only());
    EXPECT_EQ(ServerAddressReading::from(ipv6Only, true),
              ServerAddressReading::address(at("2001:db8::5", "eth0")));
    // As the listener reads them: IPv6 offered, so never `ipv6Only`.
    EXPECT_EQ(ServerAddressReading::from(ipv6Only, ServerAddress::listenerTakesIPv6),
              ServerAddressReading::address(at("2001:db8::5", "eth0")));
    // Having some IPv6 address is not enough for `ipv6Only`: fe80::1 could not serve in either
    // mode, so both calls give `noAddress`.
    EXPECT_EQ(ServerAddressReading::from(nothing, false), ServerAddressReading::noAddress());
    EXPECT_EQ(ServerAddressReading::from(nothing, true), ServerAddressReading::noAddress());
    EXPECT_EQ(ServerAddressReading::from({}, ServerAddress::listenerTakesIPv6),
              ServerAddressReading::noAddress());
    EXPECT_EQ(ServerAddressReading::from(both, false),
              ServerAddressReading::address(at("192.168.1.20", "eth0")));

    EXPECT_EQ(ServerAddressReading::address(at("10.0.0.1", "eth0")).address(), at("10.0.0.1", "eth0"));
    EXPECT_EQ(ServerAddressReading::ipv6Only().address(), std::nullopt);
    // The interface is part of equality, so the same address on another interface is a different
    // reading.
    EXPECT_NE(ServerAddressReading::address(at("10.0.0.1", "eth0")),
              ServerAddressReading::address(at("10.0.0.1", "eth1")));
    EXPECT_EQ(ServerAddressReading::address(at("10.0.0.1", "eth0")).description(),
              "address(10.0.0.1 (eth0))");
    EXPECT_EQ(ServerAddressReading::ipv6Only().description(), "ipv6Only");
    EXPECT_EQ(ServerAddressReading::noAddress().description(), "noAddress");
}

TEST(ServerAddressText, Lines) {
    const auto reachable = ServerAddressReading::address(at("192.168.1.20", "eth0"));
    const auto ipv6 = ServerAddressReading::address(at("2001:db8::5", "wlan0"));
    const auto ipv6Only = ServerAddressReading::ipv6Only();
    const auto none = ServerAddressReading::noAddress();

    EXPECT_EQ(ServerAddressText::connectLine(reachable), "or connect to 192.168.1.20");
    EXPECT_EQ(ServerAddressText::connectLine(ipv6), "or connect to 2001:db8::5");
    EXPECT_EQ(ServerAddressText::connectLine(none), "No network address yet");
    EXPECT_EQ(ServerAddressText::connectLine(ipv6Only),
              "No IPv4 address: this computer has IPv6 addresses only");
    // A plain optional is accepted as well. When empty it reads like `noAddress`, as it has no way
    // to express `ipv6Only`.
    EXPECT_EQ(ServerAddressText::connectLine(std::optional(at("10.0.0.1", "eth0"))),
              "or connect to 10.0.0.1");
    EXPECT_EQ(ServerAddressText::connectLine(std::optional<ServerAddress>()), "No network address yet");

    EXPECT_EQ(ServerAddressText::notSharingLine, "Not sharing: no viewer can connect to this computer now");
    EXPECT_EQ(ServerAddressText::nameAndLine("Quenmire Server (lab)", reachable, true),
              "Quenmire Server (lab)\nor connect to 192.168.1.20");
    // With sharing off the reading must not show through: even a reachable address gives way to
    // the line that nobody can connect.
    for (const auto& reading : {reachable, ipv6Only, none})
        EXPECT_EQ(ServerAddressText::nameAndLine("Quenmire Server (lab)", reading, false),
                  "Quenmire Server (lab)\nNot sharing: no viewer can connect to this computer now");

    struct Case {
        ServerAddressReading reading;
        bool changed;
        std::string line;
    };
    // `changed` selects the wording: false is for a first reading and says "yet" when there is no
    // address, true is for a later one and says "now".
    const Case cases[] = {
        {reachable, false,
         "reachable at 192.168.1.20 (eth0) -- a viewer that does not list this server can connect to that "
         "address"},
        {reachable, true, "the network changed: now reachable at 192.168.1.20 (eth0)"},
        {ipv6, true, "the network changed: now reachable at 2001:db8::5 (wlan0)"},
        {none, false, "no network address yet -- no viewer can reach this machine until it is on a network"},
        {none, true,
         "the network changed: no network address now -- no viewer can reach this machine until it is on a "
         "network"},
        {ipv6Only, false,
         "no IPv4 network address -- this network gives this machine IPv6 addresses only, and this server "
         "takes "
         "IPv4 connections alone: no viewer can reach it here"},
        {ipv6Only, true,
         "the network changed: no IPv4 network address now -- this network gives this machine IPv6 addresses "
         "only, and this server takes IPv4 connections alone: no viewer can reach it here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerAddressText::logLine(c.reading, c.changed), c.line) << c.reading.description();
}

TEST(ServerAddressReport, LogsTheFirstReadingAndEachChange) {
    const auto a = ServerAddressReading::address(at("192.168.1.20", "eth0"));
    const auto b = ServerAddressReading::address(at("10.0.0.7", "wlan0"));
    ServerAddressReport report;
    EXPECT_EQ(report.last, std::nullopt);
    std::vector<std::optional<std::string>> lines;
    // Each reading is compared with the one before it. The sequence a, a, b, b, none therefore
    // gives a line, nothing, a line, nothing, a line, and only the first of these lacks "the
    // network changed".
    for (const auto& reading : {a, a, b, b, ServerAddressReading::noAddress()})
        lines.push_back(report.line(reading));
    EXPECT_EQ(lines, (std::vector<std::optional<std::string>>{
                         "reachable at 192.168.1.20 (eth0) -- a viewer that does not list this server can "
                         "connect to that address",
                         std::nullopt,
                         "the network changed: now reachable at 10.0.0.7 (wlan0)",
                         std::nullopt,
                         "the network changed: no network address now -- no viewer can reach this machine "
                         "until it is on a network",
                     }));
    EXPECT_EQ(report.last, ServerAddressReading::noAddress());

    // A first reading gives a line whatever it is.
    ServerAddressReport fresh;
    // An empty `last` differs from a stored `noAddress`; if the two were treated alike, a machine
    // starting without a network would log nothing.
    EXPECT_EQ(fresh.line(ServerAddressReading::noAddress()),
              "no network address yet -- no viewer can reach this machine until it is on a network");
}
