#include "tray/StartupIdentity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using quenmire::tray::StartupIdentity;

// The time is what a window manager weighs the request by: only the
// number after the last "_TIME", and only when that is all that follows.
TEST(StartupIdentity, ReadsTheTimeOfTheLaunch) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
        {"xfce4-appfinder-1234-host-0_TIME56789", 56789},
        {"host;1234;567;89_TIME4294967295", 4294967295u},
        {"a_TIME1_TIME2", 2},
        {"launcher-without-time", std::nullopt},
        {"launcher_TIME", std::nullopt},
        {"launcher_TIME12a", std::nullopt},
        {"launcher_TIME-5", std::nullopt},
        {"launcher_TIME4294967296", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, time] : cases)
        EXPECT_EQ(StartupIdentity{text}.time(), time) << text;
    EXPECT_EQ(StartupIdentity::madeAt(77, 4242).time(), 77u);
    EXPECT_EQ(StartupIdentity::checked(StartupIdentity::madeAt(77, 4242).text),
              StartupIdentity::madeAt(77, 4242));
}

} // namespace
