#include "network/PortInUseError.h"

#include <gtest/gtest.h>

using namespace quenmire::network;

using quenmire::network::PortInUseError;
using quenmire::network::PortOwner;

TEST(PortInUseError, Descriptions) {
    struct Case {
        PortInUseError error;
        const char* expected;
    };
    const Case cases[] = {
        {PortInUseError(5910), "port 5910 is already in use by another program"},
        {PortInUseError(5910, PortOwner{4242, "sshd", {}}),
         "port 5910 is already in use by sshd (process 4242)"},
        {PortInUseError(5900, PortOwner{77, "", {}}), "port 5900 is already in use by process 77"},
        {PortInUseError(5900, PortOwner{77, std::nullopt, {"TermService"}}),
         "port 5900 is already in use by process 77; service \"TermService\""},
        {PortInUseError(5900, PortOwner{812, std::nullopt, {"A", "B"}}),
         "port 5900 is already in use by process 812; services \"A\", \"B\""},
        {PortInUseError(5900, PortOwner{9, "svchost.exe", {"A", "B", "C"}}),
         "port 5900 is already in use by svchost.exe (process 9; services \"A\", \"B\", \"C\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.expected);
        EXPECT_STREQ(c.error.what(), c.expected);
    }
}

TEST(PortInUseError, IsCopyComparesNamesWithoutCase) {
    struct Case {
        std::optional<std::string> processName;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"Quenmire-Server", "quenmire-server", true},
        {"quenmire-server", "quenmire-server", true},
        {"sshd", "quenmire-server", false},
        {std::nullopt, "quenmire-server", false},
        {"", "", false},
        {"sshd", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ((PortOwner{1, c.processName, {}}.isCopy(c.name)), c.expected) << c.name;
}
