/*
 * Probes displays that answer, stay silent or do not exist, and checks which outcome each gives.
 * The accept callback is handed the server's owner and decides between Answered and Declined;
 * where no server answers, it must not be called at all.
 */
#include "XvfbDisplay.h"

#include "linux/X11Probe.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace RemoteFramebufferServer;
using LinuxTests::XvfbDisplay;

TEST(X11Probe, ReportsTheXServersOwnerAndWhatAcceptMadeOfIt) {
    XvfbDisplay xvfb({.width = 64, .height = 48});
    std::optional<std::uint32_t> offered;
    const auto accepting = X11Probe::probe(xvfb.name(), xvfb.authority(), [&](std::optional<std::uint32_t> owner) {
        offered = owner;
        return true;
    });
    // The test starts Xvfb itself, so the server's owner is the test's own user.
    EXPECT_EQ(offered, getuid());
    EXPECT_EQ(accepting, (X11ProbeOutcome{X11ProbeOutcome::Answered{getuid()}}));

    const auto declining = X11Probe::probe(xvfb.name(), xvfb.authority(), [](auto) { return false; });
    EXPECT_EQ(declining, (X11ProbeOutcome{X11ProbeOutcome::Declined{getuid()}}));

    // A server that refuses the cookie still answers; opening it is what fails.
    auto wrong = xvfb.authority();
    // Flipping every bit of the first byte makes sure that the cookie differs.
    wrong.data[0] ^= 0xff;
    EXPECT_EQ(X11Probe::probe(xvfb.name(), wrong, [](auto) { return true; }),
              (X11ProbeOutcome{X11ProbeOutcome::Answered{getuid()}}));
}

TEST(X11Probe, TellsAnEmptyDisplayFromASilentOne) {
    LinuxTests::SilentDisplay silent;
    const std::string empty = ":" + std::to_string(LinuxTests::unusedDisplayNumber());
    auto never = [](auto) -> bool {
        ADD_FAILURE() << "accept asked without an X server";
        return false;
    };
    EXPECT_EQ(X11Probe::probe(empty, std::nullopt, never), (X11ProbeOutcome{X11ProbeOutcome::Unreachable{}}));
    // The socket exists but nothing replies, so the probe ends only by its time limit, set to 0.2
    // here to keep the test short.
    EXPECT_EQ(X11Probe::probe(silent.name(), std::nullopt, never, 0.2), (X11ProbeOutcome{X11ProbeOutcome::Silent{}}));
    EXPECT_EQ(X11Probe::probe("not a display", std::nullopt, never), (X11ProbeOutcome{X11ProbeOutcome::Unreachable{}}));
}

} // namespace
