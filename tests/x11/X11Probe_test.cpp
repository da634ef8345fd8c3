/*
 * Probes real, silent, missing and remote displays and compares the whole X11ProbeOutcome each
 * time, so both the kind of outcome and the owner it carries are checked. Where an X server
 * answers, the accept callback is given the owner's user id and its result decides between
 * Answered and Declined. In the other cases the callback fails the test if it is asked at all.
 */
#include "XvfbDisplay.h"

#include "x11/X11Probe.h"

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace quenmire::x11;
using namespace quenmire::desktop;
using LinuxTests::XvfbDisplay;

TEST(X11Probe, ReportsTheXServersOwnerAndWhatAcceptMadeOfIt) {
    XvfbDisplay xvfb({.width = 64, .height = 48});
    std::optional<std::uint32_t> offered;
    const auto accepting =
        X11Probe::probe(xvfb.name(), xvfb.authority(), [&](std::optional<std::uint32_t> owner) {
            offered = owner;
            return true;
        });
    EXPECT_EQ(offered, getuid());
    EXPECT_EQ(accepting, (X11ProbeOutcome{X11ProbeOutcome::Answered{getuid()}}));

    const auto declining = X11Probe::probe(xvfb.name(), xvfb.authority(), [](auto) { return false; });
    EXPECT_EQ(declining, (X11ProbeOutcome{X11ProbeOutcome::Declined{getuid()}}));

    // A server that refuses the cookie still answers; opening it is what fails.
    auto wrong = xvfb.authority();
    // Flipping all the bits of one byte makes a different cookie whatever that byte was, while the
    // length and the rest stay as they were.
    wrong.data[0] ^= 0xff;
    EXPECT_EQ(X11Probe::probe(xvfb.name(), wrong, [](auto) { return true; }),
              (X11ProbeOutcome{X11ProbeOutcome::Answered{getuid()}}));
}

TEST(X11Probe, TellsAnEmptyDisplayFromASilentOne) {
    LinuxTests::SilentDisplay silent;
    const std::string empty = ':' + std::to_string(LinuxTests::unusedDisplayNumber());
    auto never = [](auto) -> bool {
        ADD_FAILURE() << "accept asked without an X server";
        return false;
    };
    EXPECT_EQ(X11Probe::probe(empty, std::nullopt, never), (X11ProbeOutcome{X11ProbeOutcome::Unreachable{}}));
    EXPECT_EQ(X11Probe::probe(silent.name(), std::nullopt, never, 0.2),
              (X11ProbeOutcome{X11ProbeOutcome::Silent{}}));
    EXPECT_EQ(X11Probe::probe("not a display", std::nullopt, never),
              (X11ProbeOutcome{X11ProbeOutcome::Unreachable{}}));
}

// A display on another host: something at its TCP port answers the setup
// (here a fake server on loopback that accepts and says success).
TEST(X11ProbeConcurrency, CallsADisplayOnAnotherHostRemoteWithNoOwner) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int number = 0;
    // Display n listens at TCP port 6000 + n, so number 50 tries port 6050. The loop stops at the
    // first port that binds and leaves its number behind for the display name below.
    for (number = 50; number < 400; ++number) {
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    }
    ASSERT_EQ(listen(listener, 4), 0);
    std::jthread server([listener] {
        const int peer = accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        const unsigned char success[8] = {1, 0, 11, 0, 0, 0, 0, 0};
        [[maybe_unused]] const auto wrote = write(peer, success, sizeof success);
        close(peer);
    });
    auto never = [](auto) -> bool {
        ADD_FAILURE() << "accept asked for a remote display";
        return false;
    };
    EXPECT_EQ(X11Probe::probe("127.0.0.1:" + std::to_string(number), std::nullopt, never),
              (X11ProbeOutcome{X11ProbeOutcome::Remote{}}));
    // The thread still uses the listener's descriptor in accept(), so it has to end before the
    // descriptor is closed.
    server.join();
    close(listener);
}

} // namespace
