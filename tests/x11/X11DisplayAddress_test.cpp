/*
 * Checks how display names split into host and number, and which sockets and port an address leads
 * to.
 */
#include "x11/X11DisplayAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quenmire::x11;

namespace {

using quenmire::x11::X11DisplayAddress;

TEST(X11DisplayAddress, LeadsWhereTheFormsOfDisplayNamesSay) {
    struct Case {
        const char* display;
        std::optional<X11DisplayAddress> address;
    };
    // An empty host and unix give the same local address, and a screen number is checked but not
    // kept: ":12.1" yields 12, while ":1." is refused for its missing digits.
    const std::vector<Case> cases{
        {":0", X11DisplayAddress{"", 0}},
        {":12.1", X11DisplayAddress{"", 12}},
        {"unix:3", X11DisplayAddress{"", 3}},
        {"otherhost:10.0", X11DisplayAddress{"otherhost", 10}},
        {"[::1]:2", X11DisplayAddress{"::1", 2}},
        {"0", std::nullopt},
        {":", std::nullopt},
        {":x", std::nullopt},
        {":1.", std::nullopt},
        {"host::0", std::nullopt},
        {":99999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11DisplayAddress::of(c.display), c.address) << c.display;
}

TEST(X11DisplayAddress, NamesTheAbstractSocketBeforeTheFile) {
    const auto names = X11DisplayAddress{"", 7}.socketNames();
    // The abstract name starts with a null byte, which has to be added as a counted string because
    // a literal would end there.
    EXPECT_EQ(names,
              (std::vector<std::string>{std::string(1, '\0') + "/tmp/.X11-unix/X7", "/tmp/.X11-unix/X7"}));
    EXPECT_EQ((X11DisplayAddress{"h", 7}.tcpPort()), 6007);
}

} // namespace
