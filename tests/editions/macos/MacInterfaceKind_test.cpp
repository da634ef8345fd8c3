/*
 * Checks how macInterfaceKind sorts a network interface: a known name decides first, and the
 * hardware kind counts only where the name leaves it open.
 */
#include "editions/macos/MacInterfaceKind.h"

#include <gtest/gtest.h>

using namespace quenmire::macos;

using quenmire::macos::macInterfaceKind;
using Kind = quenmire::network::InterfaceAddress::Kind;

TEST(MacInterfaceKind, ByBsdNameThenHardware) {
    struct Case {
        const char* name;
        std::optional<Kind> hardware;
        Kind expected;
    };
    // utun3 and awdl0 show the name overruling the hardware. TAP0 shows that case is ignored.
    // "llw" and "apple0" are other because a known prefix needs a number right after it.
    const Case cases[] = {
        {"en0", Kind::wired, Kind::wired},           {"en1", Kind::wireless, Kind::wireless},
        {"utun3", Kind::wired, Kind::tunnel},        {"TAP0", std::nullopt, Kind::tunnel},
        {"bridge100", std::nullopt, Kind::virtual_}, {"awdl0", Kind::wireless, Kind::virtual_},
        {"llw0", std::nullopt, Kind::virtual_},      {"llw", std::nullopt, Kind::other},
        {"ap1", std::nullopt, Kind::virtual_},       {"apple0", std::nullopt, Kind::other},
        {"lo0", std::nullopt, Kind::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(macInterfaceKind(c.name, c.hardware), c.expected) << c.name;
}
