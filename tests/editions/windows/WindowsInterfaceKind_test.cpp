/*
 * Checks how a network interface is sorted into wired, wireless, tunnel, virtual or other from its
 * numeric type, its two texts and whether it has a gateway.
 */
#include "editions/windows/WindowsInterfaceKind.h"

#include <gtest/gtest.h>

using namespace quenmire::windows;

using quenmire::windows::windowsInterfaceKind;
using Kind = quenmire::network::InterfaceAddress::Kind;

TEST(WindowsInterfaceKind, ByTypeAndTexts) {
    struct Case {
        std::uint32_t type;
        const char* friendlyName;
        const char* description;
        bool hasGateway;
        Kind expected;
    };
    // Type 6 alone does not settle the kind. The same Hyper-V texts give virtual_ without a
    // gateway and wired with one, while the TAP adapter stays a tunnel despite its gateway. Types
    // 23, 53 and 131 give a tunnel with no helpful text at all.
    const Case cases[] = {
        {6, "Ethernet", "Intel(R) Ethernet Connection", true, Kind::wired},
        {6, "vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter", false, Kind::virtual_},
        {6, "vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter", true, Kind::wired},
        {6, "Ethernet 3", "VirtualBox Host-Only Ethernet Adapter", false, Kind::virtual_},
        {6, "Office", "WIREGUARD Tunnel", false, Kind::tunnel},
        {6, "Ethernet 2", "TAP-Windows Adapter V9", true, Kind::tunnel},
        {71, "Wi-Fi", "", true, Kind::wireless},
        {23, "Dial-up", "", false, Kind::tunnel},
        {53, "x", "", false, Kind::tunnel},
        {131, "x", "", false, Kind::tunnel},
        {24, "Loopback Pseudo-Interface 1", "", false, Kind::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowsInterfaceKind(c.type, c.friendlyName, c.description, c.hasGateway), c.expected)
            << c.friendlyName << " / " << c.description;
}
